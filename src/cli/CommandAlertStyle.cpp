// `alert-style [none | balloons | sound:THEME | email]...`: the alert style of the initial
// settings wizard. Without arguments it prints the current style.

#include <cstdio>
#include <string>

#include "cli/PrefsCommands.h"
#include "model/settings/AlertStyle.h"
#include "model/settings/Settings.h"

namespace qb::cli {

namespace {

// Prints one on/off line for each of balloons, sound and email, and the recipient and server line
// only when email is on.
void PrintStyle(const TAlertStyle& style) {
    std::printf("balloons: %s\nsound: %s\nemail: %s\n", style.Balloons ? "on" : "off",
                style.Sound ? "on" : "off", style.Email ? "on" : "off");
    if (style.Email)
        std::printf("email to: %s via %s:%d\n", style.EmailSettings.To.c_str(),
                    style.EmailSettings.SmtpServer.c_str(), style.EmailSettings.SmtpServerPort);
}

// Builds the list for error messages as quoted folder names joined by ", ", for example "a", "b".
std::string ThemeNames() {
    std::string names;
    for (const TSoundTheme& theme : SoundThemes())
        names += (names.empty() ? "\"" : ", \"") + theme.Folder + "\"";
    return names;
}

}  // namespace

// With no arguments, prints the stored style and changes nothing.
int CmdAlertStyle(const Args& args) {
    if (!OpenSettings()) return kExitFailure;
    LoadSettings();
    TAlertStyle style = CurrentAlertStyle(Options()->TaskDefaults);
    if (args.empty()) {
        PrintStyle(style);
        return kExitOk;
    }
    // The words replace the whole style instead of adding to it: `alert-style balloons` also turns
    // sound and email off, and `none` on its own clears all three.
    style.Balloons = style.Sound = style.Email = false;
    for (const std::string& word : args) {
        if (word == "none") continue;
        if (word == "balloons") {
            style.Balloons = true;
        } else if (word == "email") {
            style.Email = true;
        } else if (word.rfind("sound:", 0) == 0) {
            const TSoundTheme* theme = FindSoundTheme(word.substr(6));
            if (!theme)
                return UsageError("unknown sound theme \"" + word.substr(6) +
                                  "\" (themes: " + ThemeNames() + ")");
            style.Sound = true;
            style.Theme = theme->Folder;
        } else {
            return UsageError("alert-style: \"" + word +
                              "\" is not none, balloons, sound:THEME or email");
        }
    }
    // Checked before anything is changed, so a style that cannot be used leaves the stored options
    // as they were.
    std::string problem = AlertStyleProblem(style);
    if (!problem.empty())
        return Fail(problem +
                    " Set the e-mail options first ('Tasks Defaults\\EmailSmtpServer', "
                    "'Tasks Defaults\\EmailTo').");
    UpdateOptions([&](TOptions& o) { ApplyAlertStyle(o.TaskDefaults, style); });
    std::string error;
    // The running copy is told only after the save has succeeded.
    if (!SaveSettings(&error)) return Fail("cannot save the alert settings: " + error);
    TellRunningCopy();
    // Reads the options back after the change, so the output shows the stored style.
    PrintStyle(CurrentAlertStyle(Options()->TaskDefaults));
    return kExitOk;
}

}  // namespace qb::cli
