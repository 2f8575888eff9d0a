// `test-email [--to ADDRESS]`: the test message of the e-mail settings, sent with the
// stored e-mail options; exit 0 only when the server accepted it.

#include <cstdio>
#include <string>

#include "cli/PrefsCommands.h"
#include "common/Text.h"
#include "common/Utils.h"
#include "engine/log/TestEmail.h"
#include "model/settings/Settings.h"
#include "model/task/TaskSettingGroups.h"

namespace qb::cli {

// A trailing "--to" with no value fails the first test and then the "--to=" test, so it ends as an
// unknown-argument usage error. Example: {"--to", "a@b"} reads "a@b" at i=1 and ends the loop. A
// later --to replaces an earlier one.
int CmdTestEmail(const Args& args) {
    std::string to;
    bool toGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--to" && i + 1 < args.size()) {
            to = args[++i];
            toGiven = true;
        } else if (args[i].rfind("--to=", 0) == 0) {
            to = args[i].substr(5);
            toGiven = true;
        } else {
            return UsageError("test-email: unknown argument " + args[i]);
        }
    }
    if (!OpenSettings()) return kExitFailure;
    LoadSettings();
    const auto options = Options();
    const TEmailSettings settings = EmailSettingsOf(options->TaskDefaults);
    // toGiven tells "--to=" (given but empty) apart from no option. An empty given value is not
    // replaced by settings.To; it reaches the Trim check and fails.
    if (!toGiven) to = settings.To;
    // Both checks come before any send. A missing recipient is a usage error, while a missing
    // server goes through Fail.
    if (Trim(to).empty())
        return UsageError("no recipient: give --to ADDRESS or set 'Tasks Defaults\\EmailTo'");
    if (Trim(settings.SmtpServer).empty())
        return Fail("no SMTP server: set 'Tasks Defaults\\EmailSmtpServer' first");
    std::string error;
    // SendTestEmailNow fills `error`, which is printed after the fixed failure text.
    if (!SendTestEmailNow(settings, to, &error)) return Fail(TestEmailFailedText() + " " + error);
    std::printf("%s\n", TestEmailSentText().c_str());
    return kExitOk;
}

}  // namespace qb::cli
