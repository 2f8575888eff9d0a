// `autostart on|off|status`: the entry that starts the desktop program with the session.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/PrefsCommands.h"
#include "common/Utils.h"
#include "platform/AutostartEntry.h"

namespace qb::cli {

namespace {

// The session starts the desktop program, not this one: the `quillbarrow` beside it.
std::string DesktopProgramFile() {
    const std::string self = ProgramFile();
    return self.substr(0, self.rfind('/') + 1) + "quillbarrow";
}

}  // namespace

int CmdAutostart(const Args& args) {
    if (args.size() != 1) return UsageError("autostart needs on, off or status");
    std::string error;
    if (args[0] == "status") {
        std::printf("%s\n", IsSystemStartupEntryEnabled() ? "on" : "off");
        return kExitOk;
    }
    if (args[0] == "on") {
        const std::string program = DesktopProgramFile();
        if (::access(program.c_str(), X_OK) != 0)
            return Fail("the desktop program " + program + " is not there to be started");
        if (!WriteSystemStartupEntry(program, &error)) return Fail(error);
        std::printf("%s\n", SystemStartupEntryPath().c_str());
        return kExitOk;
    }
    if (args[0] == "off") return DisableSystemStartupEntry(&error) ? kExitOk : Fail(error);
    return UsageError("autostart: \"" + args[0] + "\" is not on, off or status");
}

}  // namespace qb::cli
