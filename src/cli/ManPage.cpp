// The manual pages, written in roff from the texts --help prints (and, for the desktop
// program, from the switch list /HELP prints), so that the pages cannot tell another
// story than the programs. The build runs `quillbarrow-cli --print-man-page NAME`.

#include <cctype>
#include <sstream>

#include "Version.h"
#include "cli/CommandHelp.h"
#include "host/ProgramCommandLine.h"

namespace qb::cli {

namespace {

// Text as roff reads it: a backslash or a minus would be taken as markup, and a line
// that starts with "." or "'" as a request.
std::string Roff(const std::string& text) {
    // Example: "--help" becomes "\-\-help", and "a\b" becomes "a\eb". Only the first character of
    // the whole text is checked for "." or "'", and the zero-width "\&" placed before it stops
    // roff reading a request.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// The text is escaped before the font markup is added, so the \fB and \fR escapes themselves are
// not rewritten.
std::string Bold(const std::string& text) {
    return "\\fB" + Roff(text) + "\\fR";
}

// The .TH line holds the program in capitals, section 1, an empty date field, the product and
// version as footer, and "User Commands" as header. The NAME line follows the usual "name \-
// summary" form that whatis-style indexers read.
void Header(std::ostringstream& page, const std::string& program, const std::string& summary) {
    std::string upper = program;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    page << ".TH " << Roff(upper) << " 1 \"\" \"" << QB_PRODUCT_NAME << " " << QB_VERSION
         << "\" \"User Commands\"\n"
         << ".SH NAME\n"
         << Roff(program) << " \\- " << Roff(summary) << "\n";
}

// Options without text are skipped here too, matching the completion word lists. An operand, when
// present, follows the bold name in italics.
void Options(std::ostringstream& page, const std::vector<OptionHelp>& options) {
    for (const OptionHelp& option : options) {
        if (!option.text) continue;
        page << ".TP\n" << Bold(option.name);
        if (option.operand) page << " \\fI" << Roff(option.operand) << "\\fR";
        page << "\n" << Roff(option.text) << "\n";
    }
}

// The same fixed ENVIRONMENT section is written into both pages.
void Environment(std::ostringstream& page) {
    page << ".SH ENVIRONMENT\n"
         << ".TP\n.B QUILLBARROW_HOME\n"
         << Roff(
                "keep the settings database, logs, state and temporary folders below this "
                "folder instead of the XDG base folders")
         << "\n"
         << ".TP\n.B XDG_CONFIG_HOME\n"
         << Roff(
                "the settings database is $XDG_CONFIG_HOME/quillbarrow/settings.db "
                "(default ~/.config)")
         << "\n"
         << ".TP\n.B XDG_STATE_HOME\n"
         << Roff("the log file is kept in $XDG_STATE_HOME/quillbarrow/ (default ~/.local/state)")
         << "\n";
}

std::string CliPage() {
    std::ostringstream page;
    Header(page, "quillbarrow-cli",
           "manage and run " QB_PRODUCT_NAME " backup tasks without a display");
    // The synopsis shows the global --config-dir form and the per-command --help form on separate
    // lines, split with .br.
    page << ".SH SYNOPSIS\n"
         << Bold("quillbarrow-cli") << " [" << Bold("--config-dir")
         << " \\fIDIR\\fR] \\fICOMMAND\\fR ["
         << "\\fIARGS\\fR...]\n"
         << ".br\n"
         << Bold("quillbarrow-cli") << " \\fICOMMAND\\fR " << Bold("--help") << "\n"
         << ".SH DESCRIPTION\n"
         << Roff("quillbarrow-cli is the command-line front end of " QB_PRODUCT_NAME
                 ", a backup and synchronisation tool. It creates, changes and runs the same "
                 "tasks the desktop program shows, exports and imports the settings, and runs "
                 "the scheduler without a display as a daemon.")
         << "\n"
         << ".SH OPTIONS\n";
    // The global options come from ProgramOptions, not from the command table.
    Options(page, ProgramOptions());
    page << ".SH COMMANDS\n";
    // Each command gets a subsection with its bold synopsis and summary. When a help entry exists,
    // its options and examples follow; without one, only the synopsis and summary are written.
    for (const CliCommand& command : Commands()) {
        page << ".SS " << Roff(command.name) << "\n"
             << Bold(std::string("quillbarrow-cli ") + command.name) << " "
             << Roff(command.synopsis) << "\n.PP\n"
             << Roff(command.summary) << "\n";
        const CommandHelp* help = FindCommandHelp(command.name);
        if (!help) continue;
        Options(page, help->options);
        if (help->examples.empty()) continue;
        // "Example:" or "Examples:" depending on the count. The .RS/.nf pair indents the examples
        // and turns off filling so each stays on its own line, and .fi/.RE restore both
        // afterwards.
        page << ".PP\n"
             << (help->examples.size() == 1 ? "Example:" : "Examples:") << "\n"
             << ".RS\n.nf\n";
        for (const char* example : help->examples)
            page << Roff(std::string("quillbarrow-cli ") + example) << "\n";
        page << ".fi\n.RE\n";
    }
    // These exit codes are fixed text written here; nothing in this function reads them from the
    // code.
    page << ".SH EXIT STATUS\n"
         << ".TP\n.B 0\nsuccess\n"
         << ".TP\n.B 1\n"
         << Roff("failure; the reason is printed on standard error") << "\n"
         << ".TP\n.B 64\n"
         << Roff("the command line is not understood (usage error)") << "\n"
         << ".PP\n"
         << Roff("run and restore: 0 finished, 1 finished with errors, 2 aborted, 3 not started.")
         << "\n";
    Environment(page);
    page << ".SH SEE ALSO\n" << Bold("quillbarrow") << "(1)\n";
    return page.str();
}

// The desktop program's switches, one ".TP" item per "  /SWITCH  text" line of its /HELP
// text; deeper-indented lines continue the text above them.
void Switches(std::ostringstream& page) {
    // The first line of the /HELP text is the heading, and blank lines are skipped. A line whose
    // first non-space character is "/" starts an item, and the switch name ends at the first
    // double space. Example: "  /EXIT  end the program" gives the bold "/EXIT" and the text "end
    // the program". Without a double space, gap is npos, so the whole rest of the line becomes the
    // bold name. Any other line is written as more text of the item above.
    std::istringstream usage(CommandLineUsage());
    std::string line;
    bool first = true;
    while (std::getline(usage, line)) {
        if (first) {  // the heading line
            page << Roff(line) << "\n";
            first = false;
            continue;
        }
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        if (line[start] == '/') {
            const std::size_t gap = line.find("  ", start);
            page << ".TP\n" << Bold(line.substr(start, gap - start)) << "\n";
            if (gap != std::string::npos) {
                const std::size_t text = line.find_first_not_of(' ', gap);
                if (text != std::string::npos) page << Roff(line.substr(text)) << "\n";
            }
        } else {
            page << Roff(line.substr(start)) << "\n";
        }
    }
}

// The desktop page writes its one option, --headless, by hand. Its switches come from the desktop
// program's own /HELP text through Switches.
std::string DesktopPage() {
    std::ostringstream page;
    Header(page, "quillbarrow", "back up, synchronise and move folders on demand and on schedule");
    page << ".SH SYNOPSIS\n"
         << Bold("quillbarrow") << " [" << Bold("--headless") << "] [\\fISWITCH\\fR...]\n"
         << ".SH DESCRIPTION\n"
         << Roff("quillbarrow is the desktop program of " QB_PRODUCT_NAME
                 ": a main window with the task list and a notification-area icon. While it "
                 "runs it starts tasks by their schedule rules, folder changes, removable "
                 "disks and hot keys. One copy runs per user: a second start hands its "
                 "switches to the running copy and ends.")
         << "\n.PP\n"
         << Roff(
                "Tasks can also be created, changed and run from a terminal with "
                "quillbarrow-cli(1).")
         << "\n"
         << ".SH OPTIONS\n"
         << ".TP\n"
         << Bold("--headless") << "\n"
         << Roff(
                "run without windows, as quillbarrow-cli daemon does; the program does this "
                "by itself when no display is available")
         << "\n"
         << ".SH SWITCHES\n";
    Switches(page);
    Environment(page);
    page << ".SH SEE ALSO\n" << Bold("quillbarrow-cli") << "(1)\n";
    return page.str();
}

}  // namespace

// Any other name gives an empty string, and the caller decides what that means.
std::string ManPage(const std::string& program) {
    if (program == "quillbarrow-cli") return CliPage();
    if (program == "quillbarrow") return DesktopPage();
    return {};
}

}  // namespace qb::cli
