// quillbarrow-cli: the headless front end of the engine.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Version.h"
#include "cli/CliCommand.h"
#include "cli/CommandHelp.h"

namespace {

using namespace qb::cli;

// The generated texts (manual pages, completion scripts) the build installs.
int PrintGenerated(const std::string& what, const std::string& text) {
    if (text.empty()) return UsageError("nothing to print for " + what);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Args args(argv + 1, argv + argc);
    size_t i = 0;
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        const std::string& opt = args[i];
        if (opt == "--help" || opt == "-h") {
            PrintProgramHelp();
            return kExitOk;
        }
        if (opt == "--version") {
            std::printf("quillbarrow-cli %s\n", QB_VERSION);
            return kExitOk;
        }
        if (opt == "--print-man-page" || opt == "--print-completion") {
            if (i + 1 >= args.size()) return UsageError(opt + " needs a name");
            return PrintGenerated(args[i + 1], opt == "--print-man-page"
                                                   ? ManPage(args[i + 1])
                                                   : CompletionScript(args[i + 1]));
        }
        if (opt == "--config-dir" || opt.rfind("--config-dir=", 0) == 0) {
            std::string dir;
            if (opt == "--config-dir") {
                if (i + 1 >= args.size()) return UsageError("--config-dir needs a folder");
                dir = args[++i];
            } else {
                dir = opt.substr(13);
            }
            if (dir.empty()) return UsageError("--config-dir needs a folder");
            ::setenv("QUILLBARROW_HOME", dir.c_str(), 1);
            ++i;
            continue;
        }
        return UsageError("unknown option " + opt + " (see --help)");
    }
    if (i >= args.size()) {
        PrintProgramHelp();
        return kExitUsage;
    }
    const CliCommand* command = FindCommand(args[i]);
    if (!command) return UsageError("unknown command '" + args[i] + "' (see --help)");
    const Args rest(args.begin() + i + 1, args.end());
    // Help and unknown options are answered before the command opens anything, so that
    // neither can be taken for a file or task name.
    const CommandHelp* help = FindCommandHelp(command->name);
    if (AsksForHelp(help, rest)) {
        PrintCommandHelp(*command);
        return kExitOk;
    }
    if (const auto unknown = UnknownOption(help, rest))
        return UsageError(std::string(command->name) + ": unknown option " + *unknown +
                          " (see quillbarrow-cli " + command->name + " --help)");
    return command->run(rest);
}
