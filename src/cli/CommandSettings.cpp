// Settings commands: print and change the options, export and restore the settings tree.

#include <cstdio>
#include <string>

#include "cli/CliCommand.h"
#include "cli/SecretInput.h"
#include "cli/SettingsCommands.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsMaintenance.h"
#include "model/settings/SettingsOptionText.h"
#include "platform/SettingsStore.h"

namespace qb::cli {

// Accepts --secret, --set K=V and --set=K=V in any order. With no arguments it only prints the
// options; otherwise it applies every change and then prints the options as stored.
int CmdOptions(const Args& args) {
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::string> secrets;  // read from standard input, in this order
    for (size_t i = 0; i < args.size(); ++i) {
        std::string assignment;
        if (args[i] == "--secret") {
            // --secret takes only the option path; its value is read later from standard input.
            if (i + 1 >= args.size()) return UsageError("--secret needs 'Key\\Value'");
            if (!IsSecretOption(args[i + 1]))
                return UsageError("--secret takes a password option, not " + args[i + 1]);
            secrets.push_back(args[++i]);
            continue;
        }
        if (args[i] == "--set") {
            if (i + 1 >= args.size()) return UsageError("--set needs 'Key\\Value=data'");
            assignment = args[++i];
        } else if (args[i].rfind("--set=", 0) == 0) {
            // 6 is the length of "--set=".
            assignment = args[i].substr(6);
        } else {
            return UsageError("options: unknown argument " + args[i]);
        }
        size_t eq = assignment.find('=');
        // Splitting at the first '=' lets the value contain '=' but not the path.
        if (eq == std::string::npos) return UsageError("--set needs 'Key\\Value=data'");
        const std::string path = assignment.substr(0, eq), value = assignment.substr(eq + 1);
        // Emptying a password reveals nothing; setting one here would.
        if (IsSecretOption(path) && !value.empty())
            return Fail(SecretOnCommandLineRefusal(path, "options"));
        changes.emplace_back(path, value);
    }
    // Secret lines are read only after the whole command line has been checked, so a usage error
    // consumes no input.
    for (const std::string& path : secrets) {
        std::string value, error;
        if (!ReadSecretLine(path, value, error)) return Fail(error);
        changes.emplace_back(path, value);
    }
    // Settings are opened only after all arguments and secrets are in hand.
    if (!OpenSettings()) return kExitFailure;
    LoadSettings();
    if (!changes.empty()) {
        // All or nothing: validate every change on a copy before publishing any.
        TOptions changed = *Options();
        for (const auto& [path, text] : changes) {
            std::string error;
            if (!SetOptionFromText(changed, path, text, &error)) return Fail(error);
        }
        // The checked copy replaces the options in one step. TellRunningCopy is called only after
        // a successful save.
        UpdateOptions([&](TOptions& o) { o = changed; });
        std::string error;
        if (!SaveSettings(&error)) return Fail("cannot save the options: " + error);
        TellRunningCopy();
    }
    // Printed in every case; after a change, the values shown are the new ones.
    for (const TOptionInfo& option : ListOptions(*Options())) {
        std::printf("%s = %s\n", option.Path().c_str(), option.Value.c_str());
    }
    return kExitOk;
}

// An empty error string from the backup means success.
int CmdExport(const Args& args) {
    if (args.size() != 1) return UsageError("export needs one FILE");
    if (!OpenSettings()) return kExitFailure;
    std::string error = BackupSettingsToFile(args[0]);
    return error.empty() ? kExitOk : Fail(error);
}

// TellRunningCopy is called only after a successful restore.
int CmdImport(const Args& args) {
    if (args.size() != 1) return UsageError("import needs one FILE");
    if (!OpenSettings()) return kExitFailure;
    std::string error = RestoreSettingsFromFile(args[0]);
    if (!error.empty()) return Fail(error);
    TellRunningCopy();
    return kExitOk;
}

}  // namespace qb::cli
