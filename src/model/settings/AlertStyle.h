#pragma once
// The alert styles a new user picks in the initial settings wizard (and with
// `quillbarrow-cli alert-style`): balloons, the sounds of one of the shipped sound themes,
// e-mail. Applying a style rewrites the Scheduled and Manual alert defaults as a whole;
// the Silent values and every Dialog value stay as they are.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/settings/Settings.h"

namespace qb {

// One sound theme: a folder below the program's "Media" folder with one file per event.
struct TSoundTheme {
    std::string Folder;  // "Male Voice"
    std::string Start, Finish, Warning, Error, DiskSpan;
};

// The shipped themes: "Male Voice", "Ambient".
const std::vector<TSoundTheme>& SoundThemes();
// The theme of that folder name (compared without regard to case); null when none.
const TSoundTheme* FindSoundTheme(const std::string& name);

// The name an alert setting stores for a theme's file, relative to the resources folder
// with "/" as the default sounds are: "Media/Ambient/Error.wav".
std::string SoundThemeFileSetting(const TSoundTheme& theme, const std::string& file);
// The five files of a theme as the preview plays them (Start, Finish, Warning, Error,
// DiskSpan), as paths below ProgramFolder().
std::vector<std::string> SoundThemePreviewFiles(const TSoundTheme& theme);
// The file a sound setting names: a relative name ("Media/Male Voice/MaleError.wav", also
// with "\") below ProgramFolder(), an absolute path as it is; empty for a blank name.
std::string SoundSettingPath(const std::string& setting);
// The captions of the preview window, in the same order.
std::vector<std::string> SoundThemePreviewCaptions();

// The e-mail part of a style: the application's e-mail options.
struct TAlertStyleEmail {
    std::string SmtpServer;
    std::int32_t SmtpServerPort = 25;
    bool SmtpServerAuthUse = false;
    std::string SmtpServerAuthUser;
    std::string SmtpServerAuthPassword;
    std::string To;
    std::string From;
    std::string Subject;
    bool operator==(const TAlertStyleEmail&) const = default;
};

struct TAlertStyle {
    bool Balloons = false;
    bool Sound = false;
    std::string Theme = "Male Voice";  // a SoundThemes() folder; empty: no theme chosen
    bool Email = false;
    TAlertStyleEmail EmailSettings;
};

// What the wizard shows first: balloons as "EventsScheduledStartBalloon", sound when both
// the Scheduled Start and Finish sounds are on, the theme "Male Voice", e-mail as
// "EventsScheduledFinishEmailUse", and the stored e-mail options.
TAlertStyle CurrentAlertStyle(const TTaskDefaults& defaults);

// Why the style cannot be applied, or empty: with e-mail on, the SMTP server and the
// "To" address must not be blank. `field` (when not null) gets "server" or "to".
std::string AlertStyleProblem(const TAlertStyle& style, std::string* field = nullptr);

// Rewrites the Scheduled and Manual alert defaults (and, with e-mail, the e-mail options)
// for `style`.
void ApplyAlertStyle(TTaskDefaults& defaults, const TAlertStyle& style);

}  // namespace qb
