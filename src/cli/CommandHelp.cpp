// `--help`, `-h` and `help COMMAND`, and the check that refuses an option a command does
// not know before the command touches anything.

#include "cli/CommandHelp.h"

#include <cstdio>
#include <cstring>

#include "Version.h"

namespace qb::cli {

namespace {

bool IsHelpFlag(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// "-x" and "--xyz" are options; "-" (standard input) and "-5" (a number) are not.
bool LooksLikeOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// The option `arg` names, and whether its operand is the next argument (not "--opt=x").
const OptionHelp* MatchOption(const std::vector<OptionHelp>& options, const std::string& arg,
                              bool& operandFollows) {
    // Tries the rows in order and returns the first match. A match is either the exact name, whose
    // operand (if it takes one) is the next argument, or "name=value" in one word for an option
    // that takes an operand. "--to=me" matches --to with nothing following, while "--json=1"
    // matches nothing because --json takes no operand.
    for (const OptionHelp& option : options) {
        const std::size_t length = std::strlen(option.name);
        if (arg == option.name) {
            operandFollows = option.operand != nullptr;
            return &option;
        }
        // Requiring '=' right after the name keeps "--tox" from matching --to.
        if (option.operand && arg.size() > length && arg.compare(0, length, option.name) == 0 &&
            arg[length] == '=') {
            operandFollows = false;
            return &option;
        }
    }
    return nullptr;
}

std::string OptionHead(const OptionHelp& option) {
    std::string head = option.name;
    if (option.operand) head += std::string(" ") + option.operand;
    return head;
}

// Rows without text are left out of the help, though MatchOption still accepts them; each head is
// indented 2 and its text 6.
void PrintOptionLines(const std::vector<OptionHelp>& options) {
    for (const OptionHelp& option : options) {
        if (!option.text) continue;
        std::printf("  %s\n%s", OptionHead(option).c_str(), WrapText(option.text, 6).c_str());
    }
}

}  // namespace

const CommandHelp* FindCommandHelp(const std::string& command) {
    for (const CommandHelp& help : CommandHelpTable())
        if (command == help.command) return &help;
    return nullptr;
}

const CliCommand* FindCommand(const std::string& name) {
    for (const CliCommand& command : Commands())
        if (name == command.name) return &command;
    return nullptr;
}

// Walks the arguments in order and skips the word after an option that takes an operand, so in
// `test-email --to -h` the -h is the address. Without a help row, every argument is looked at.
bool AsksForHelp(const CommandHelp* help, const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (IsHelpFlag(args[i])) return true;
        bool operandFollows = false;
        if (help && MatchOption(help->options, args[i], operandFollows) && operandFollows) ++i;
    }
    return false;
}

// Skips "-", numbers such as "-5", the help flags, and the word after an option that takes an
// operand; it does not check that such an operand is present. For example, `run Documents --jsn`
// returns "--jsn".
std::optional<std::string> UnknownOption(const CommandHelp* help, const Args& args) {
    if (!help) return std::nullopt;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!LooksLikeOption(args[i]) || IsHelpFlag(args[i])) continue;
        bool operandFollows = false;
        if (!MatchOption(help->options, args[i], operandFollows)) return args[i];
        if (operandFollows) ++i;
    }
    return std::nullopt;
}

// Splits on single spaces, so runs of spaces give empty words that are dropped. A word moves to a
// new line when indent + line + 1 + word would pass the width: with indent 6 and a 70-column line,
// a 5-letter word gives 82 > 79 and starts a new line. A word longer than the width stays whole on
// its own line. Empty text gives an empty string; otherwise every line ends in a newline.
std::string WrapText(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

void PrintProgramHelp() {
    std::printf("Usage: quillbarrow-cli [--config-dir DIR] COMMAND [ARGS...]\n\n");
    std::printf("%s\n",
                WrapText("Manages the tasks and settings of " QB_PRODUCT_NAME
                         " without a display, runs tasks in the foreground and the scheduler "
                         "as a service. \"quillbarrow-cli COMMAND --help\" tells more about "
                         "each command.",
                         0)
                    .c_str());
    std::printf("Options:\n");
    PrintOptionLines(ProgramOptions());
    std::printf("\nCommands:\n");
    // The head is wrapped with indent 4 and its first 4 spaces are cut, because "  " already leads
    // the first line; the summary follows on lines indented 8.
    for (const CliCommand& c : Commands()) {
        const std::string head = std::string(c.name) + (c.synopsis[0] ? " " : "") + c.synopsis;
        // Continued lines of a long synopsis sit deeper than the command names.
        std::printf("  %s%s", WrapText(head, 4).substr(4).c_str(), WrapText(c.summary, 8).c_str());
    }
    std::printf(
        "\n"
        "Exit codes:\n"
        "  0   success\n"
        "  1   failure (the reason is printed on standard error)\n"
        "  64  usage error\n"
        "  `run` and `restore` have codes of their own (see their help).\n");
}

// "Usage: " is 7 columns wide, so wrapping the usage with indent 7 and cutting those 7 spaces from
// the first line lines the continuations up under the text. -h and --help are listed for every
// command, whether or not it has a help row.
void PrintCommandHelp(const CliCommand& command) {
    const std::string usage = std::string("quillbarrow-cli ") + command.name +
                              (command.synopsis[0] ? " " : "") + command.synopsis;
    std::printf("Usage: %s\n%s\n", WrapText(usage, 7).substr(7).c_str(),
                WrapText(command.summary, 0).c_str());
    const CommandHelp* help = FindCommandHelp(command.name);
    std::printf("Options:\n");
    if (help) PrintOptionLines(help->options);
    std::printf("  -h, --help\n      show this help and exit\n");
    if (help && !help->examples.empty()) {
        std::printf("\nExamples:\n");
        for (const char* example : help->examples) std::printf("  quillbarrow-cli %s\n", example);
    }
}

// With no argument it prints the whole program's help; more than one argument, or a name missing
// from Commands(), is a usage error.
int CmdHelp(const Args& args) {
    if (args.empty()) {
        PrintProgramHelp();
        return kExitOk;
    }
    if (args.size() != 1) return UsageError("help takes one COMMAND");
    const CliCommand* command = FindCommand(args[0]);
    if (!command) return UsageError("unknown command '" + args[0] + "' (see --help)");
    PrintCommandHelp(*command);
    return kExitOk;
}

}  // namespace qb::cli
