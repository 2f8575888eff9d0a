// Settings commands: print and change the options, export and restore the settings tree.

#include <cstdio>
#include <string>

#include "cli/CliCommand.h"
#include "cli/SettingsCommands.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsMaintenance.h"
#include "model/settings/SettingsOptionText.h"
#include "platform/SettingsStore.h"

namespace qb::cli {

int CmdOptions(const Args& args) {
    std::vector<std::pair<std::string, std::string>> changes;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string assignment;
        if (args[i] == "--set") {
            if (i + 1 >= args.size()) return UsageError("--set needs 'Key\\Value=data'");
            assignment = args[++i];
        } else if (args[i].rfind("--set=", 0) == 0) {
            assignment = args[i].substr(6);
        } else {
            return UsageError("options: unknown argument " + args[i]);
        }
        size_t eq = assignment.find('=');
        if (eq == std::string::npos) return UsageError("--set needs 'Key\\Value=data'");
        changes.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
    }
    if (!OpenSettings()) return kExitFailure;
    LoadSettings();
    if (!changes.empty()) {
        // All or nothing: validate every change on a copy before publishing any.
        TOptions changed = *Options();
        for (const auto& [path, text] : changes) {
            std::string error;
            if (!SetOptionFromText(changed, path, text, &error)) return Fail(error);
        }
        UpdateOptions([&](TOptions& o) { o = changed; });
        std::string error;
        if (!SaveSettings(&error)) return Fail("cannot save the options: " + error);
        TellRunningCopy();
    }
    for (const TOptionInfo& option : ListOptions(*Options())) {
        std::printf("%s = %s\n", option.Path().c_str(), option.Value.c_str());
    }
    return kExitOk;
}

int CmdExport(const Args& args) {
    if (args.size() != 1) return UsageError("export needs one FILE");
    if (!OpenSettings()) return kExitFailure;
    std::string error = BackupSettingsToFile(args[0]);
    return error.empty() ? kExitOk : Fail(error);
}

int CmdImport(const Args& args) {
    if (args.size() != 1) return UsageError("import needs one FILE");
    if (!OpenSettings()) return kExitFailure;
    std::string error = RestoreSettingsFromFile(args[0]);
    if (!error.empty()) return Fail(error);
    TellRunningCopy();
    return kExitOk;
}

}  // namespace qb::cli
