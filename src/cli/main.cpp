// quillbarrow-cli: the headless front end of the engine.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Version.h"
#include "cli/CliCommand.h"

namespace {

using namespace qb::cli;

void PrintHelp() {
    std::printf(
        "Usage: quillbarrow-cli [--config-dir DIR] COMMAND [ARGS...]\n"
        "\n"
        "Manages the tasks and settings of " QB_PRODUCT_NAME
        " without a display.\n"
        "\n"
        "Options:\n"
        "  --config-dir DIR  keep settings, logs and state below DIR (same as QUILLBARROW_HOME)\n"
        "  --help            show this help and exit\n"
        "  --version         show the version and exit\n"
        "\n"
        "Commands:\n");
    for (const CliCommand& c : Commands()) {
        std::string head = std::string(c.name) + (c.synopsis[0] ? " " : "") + c.synopsis;
        std::printf("  %s\n      %s\n", head.c_str(), c.summary);
    }
    std::printf(
        "\n"
        "Exit codes:\n"
        "  0   success\n"
        "  1   failure (the reason is printed on standard error)\n"
        "  64  usage error\n");
}

}  // namespace

int main(int argc, char** argv) {
    Args args(argv + 1, argv + argc);
    size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        const std::string& opt = args[i];
        if (opt == "--help") {
            PrintHelp();
            return kExitOk;
        }
        if (opt == "--version") {
            std::printf("quillbarrow-cli %s\n", QB_VERSION);
            return kExitOk;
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
        PrintHelp();
        return kExitUsage;
    }
    const std::string name = args[i];
    for (const CliCommand& c : Commands()) {
        if (name == c.name) return c.run(Args(args.begin() + i + 1, args.end()));
    }
    return UsageError("unknown command '" + name + "' (see --help)");
}
