#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/SettingsCommands.h"
#include "platform/SettingsStore.h"

namespace qb::cli {

const std::vector<CliCommand>& Commands() {
    static const std::vector<CliCommand> commands = {
        {"options", "[--set 'Key\\Value=data']...",
         "print every option as Key\\Value = data; --set changes one and saves", CmdOptions},
        {"export", "FILE", "write the whole settings tree to a REGEDIT4 file", CmdExport},
        {"import", "FILE",
         "merge a REGEDIT4 file into the settings (all of it or, on an error, nothing)",
         CmdImport},
    };
    return commands;
}

int Fail(const std::string& message, int code) {
    std::fprintf(stderr, "quillbarrow-cli: %s\n", message.c_str());
    return code;
}

int UsageError(const std::string& message) { return Fail(message, kExitUsage); }

bool OpenSettings() {
    SettingsStore& store = SettingsStore::Instance();
    if (!store.OpenProblem().empty()) std::fprintf(stderr, "%s\n", store.OpenProblem().c_str());
    if (!store.IsOpen()) {
        Fail("cannot open the settings at " + store.Path() + ": " + store.LastError());
        return false;
    }
    return true;
}

}  // namespace qb::cli
