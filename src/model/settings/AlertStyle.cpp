/*
 * Turns the few choices of an alert style (balloons, one shipped sound theme, e-mail) into the
 * per-event alert defaults, and reads such a style back out of them for display. CurrentAlertStyle
 * derives a style from the stored defaults, AlertStyleProblem checks one, and ApplyAlertStyle
 * writes it into the Scheduled and Manual entries. Sound files are stored as names relative to the
 * program folder; SoundSettingPath turns such a name into a full path, and SoundThemePreviewFiles
 * builds full paths directly for the preview.
 */
#include "model/settings/AlertStyle.h"

#include <strings.h>

#include "common/Utils.h"
#include "common/language.h"

namespace qb {

namespace {

// Strips spaces, tabs and line ends from both ends: " ab " gives first 1 and last 2, so substr(1,
// 2) is "ab"; an all-blank string gives empty.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The theme's file for an event, or empty for the events a theme has no sound for.
std::string ThemeFileOf(const TSoundTheme& theme, TAlertEvent event) {
    switch (event) {
        case TAlertEvent::Start:
            return theme.Start;
        case TAlertEvent::Finish:
            return theme.Finish;
        case TAlertEvent::Warning:
            return theme.Warning;
        case TAlertEvent::Error:
            return theme.Error;
        case TAlertEvent::DiskSpan:
            return theme.DiskSpan;
        case TAlertEvent::File:
            break;
    }
    return {};
}

constexpr TAlertEvent kAllEvents[] = {TAlertEvent::Start,    TAlertEvent::File,
                                      TAlertEvent::DiskSpan, TAlertEvent::Error,
                                      TAlertEvent::Warning,  TAlertEvent::Finish};

}  // namespace

const std::vector<TSoundTheme>& SoundThemes() {
    // Field order is Folder, Start, Finish, Warning, Error, DiskSpan, as in TSoundTheme, which
    // differs from the order of TAlertEvent.
    static const std::vector<TSoundTheme> themes = {
        {"Male Voice", "MaleTaskStarted.wav", "MaleTaskFinished.wav", "MaleWarning.wav",
         "MaleError.wav", "MaleNewDisk.wav"},
        {"Ambient", "TaskStarted.wav", "TaskFinished.wav", "Warning.wav", "Error.wav",
         "NewDisk.wav"},
    };
    return themes;
}

const TSoundTheme* FindSoundTheme(const std::string& name) {
    for (const TSoundTheme& theme : SoundThemes())
        if (::strcasecmp(theme.Folder.c_str(), name.c_str()) == 0) return &theme;
    return nullptr;
}

std::string SoundThemeFileSetting(const TSoundTheme& theme, const std::string& file) {
    return "Media/" + theme.Folder + "/" + file;
}

std::vector<std::string> SoundThemePreviewFiles(const TSoundTheme& theme) {
    std::vector<std::string> files;
    // This order matches SoundThemePreviewCaptions, so file i plays under caption i.
    for (const std::string& file :
         {theme.Start, theme.Finish, theme.Warning, theme.Error, theme.DiskSpan})
        files.push_back(ProgramFolder() + "Media/" + theme.Folder + "/" + file);
    return files;
}

std::string SoundSettingPath(const std::string& setting) {
    std::string name = Trimmed(setting);
    // A leading '/' marks an absolute path, returned trimmed but otherwise unchanged; only
    // relative names have backslashes turned into '/', e.g. Media\Ambient\Error.wav becomes
    // ProgramFolder() + "Media/Ambient/Error.wav".
    if (name.empty() || name[0] == '/') return name;
    for (char& c : name)
        if (c == '\\') c = '/';
    return ProgramFolder() + name;
}

std::vector<std::string> SoundThemePreviewCaptions() {
    return {GetLangString("Task started", "strSoundThemeTaskStarted"),
            GetLangString("Task finished", "strSoundThemeTaskFinished"),
            GetLangString("Warning", "strSoundThemeWarning"),
            GetLangString("Error", "strSoundThemeError"),
            GetLangString("Insert another disk", "strSoundThemeDiskSpan")};
}

TAlertStyle CurrentAlertStyle(const TTaskDefaults& defaults) {
    const TAlertSettings& events = defaults.Events;
    TAlertStyle style;
    // Balloons and e-mail are each read from a single Scheduled entry; Manual values and the other
    // events are not consulted.
    style.Balloons = events.Of(TRunKind::Scheduled, TAlertEvent::Start).Balloon;
    style.Sound = events.Of(TRunKind::Scheduled, TAlertEvent::Start).Sound &&
                  events.Of(TRunKind::Scheduled, TAlertEvent::Finish).Sound;
    // The stored sound files are not matched against the themes; the theme shown is always "Male
    // Voice".
    style.Theme = "Male Voice";
    style.Email = events.Of(TRunKind::Scheduled, TAlertEvent::Finish).EmailUse;
    style.EmailSettings = {defaults.EmailSmtpServer,
                           defaults.EmailSmtpServerPort,
                           defaults.EmailSmtpServerAuthUse,
                           defaults.EmailSmtpServerAuthUser,
                           defaults.EmailSmtpServerAuthPassword,
                           defaults.EmailTo,
                           defaults.EmailFrom,
                           defaults.EmailSubject};
    return style;
}

std::string AlertStyleProblem(const TAlertStyle& style, std::string* field) {
    // With e-mail off the function returns at once, so the theme check below runs only when e-mail
    // is on. Checks go in the order server, To, theme, and only the first problem found is
    // reported.
    if (!style.Email) return {};
    if (Trimmed(style.EmailSettings.SmtpServer).empty()) {
        if (field) *field = "server";
        return GetLangString("The SMTP server address should not be empty.",
                             "strWizardSmtpServerEmpty");
    }
    if (Trimmed(style.EmailSettings.To).empty()) {
        if (field) *field = "to";
        return GetLangString("The email \"To\" field should not be empty.",
                             "strWizardEmailToEmpty");
    }
    // An empty theme passes; this message is a literal string, not looked up with GetLangString.
    if (style.Sound && !style.Theme.empty() && !FindSoundTheme(style.Theme)) {
        if (field) *field = "theme";
        return "unknown sound theme \"" + style.Theme + "\"";
    }
    return {};
}

void ApplyAlertStyle(TTaskDefaults& defaults, const TAlertStyle& style) {
    TAlertSettings& events = defaults.Events;
    // An unknown theme name also gives null here, which the loop treats exactly like sound off.
    const TSoundTheme* theme = style.Sound ? FindSoundTheme(style.Theme) : nullptr;
    // The options are copied before the loop because each alert's Email address is taken from
    // defaults.EmailTo there.
    if (style.Email) {
        const TAlertStyleEmail& e = style.EmailSettings;
        defaults.EmailSmtpServer = e.SmtpServer;
        defaults.EmailSmtpServerPort = e.SmtpServerPort;
        defaults.EmailSmtpServerAuthUse = e.SmtpServerAuthUse;
        defaults.EmailSmtpServerAuthUser = e.SmtpServerAuthUser;
        defaults.EmailSmtpServerAuthPassword = e.SmtpServerAuthPassword;
        defaults.EmailTo = e.To;
        defaults.EmailFrom = e.From;
        defaults.EmailSubject = e.Subject;
    }
    for (TRunKind kind : {TRunKind::Scheduled, TRunKind::Manual}) {
        for (TAlertEvent event : kAllEvents) {
            TEventAlert& alert = events.Of(kind, event);
            // No balloon for every file, nor for a run the user started and watches.
            const bool quietBalloon = event == TAlertEvent::File ||
                                      (kind == TRunKind::Manual && event == TAlertEvent::Start);
            // With Balloons on, Scheduled Start gets a balloon and Manual Start does not; File
            // never does.
            alert.Balloon = style.Balloons && !quietBalloon;

            if (theme) {
                alert.Sound = true;
                alert.SoundFile = event == TAlertEvent::File
                                      ? std::string()
                                      : SoundThemeFileSetting(*theme, ThemeFileOf(*theme, event));
            } else {
                // SoundFile keeps its stored value when sound is off.
                alert.Sound = false;
            }

            if (event == TAlertEvent::File) continue;  // a file never sends mail
            // With e-mail off only EmailUse is cleared; the stored address and EmailSendLog keep
            // their values.
            alert.EmailUse = style.Email;
            if (style.Email) alert.Email = defaults.EmailTo;
            if (event == TAlertEvent::Finish && style.Email) alert.EmailSendLog = true;
        }
    }
}

}  // namespace qb
