// The alert styles of the initial wizard: what each choice writes into the Scheduled and
// Manual alert defaults, what it leaves (Silent, dialogs, unchosen parts), what the
// wizard shows first, and the two checks of the e-mail page.

#include <gtest/gtest.h>

#include <string>

#include "model/settings/AlertStyle.h"

namespace qb {
namespace {

constexpr TAlertEvent kThemed[] = {TAlertEvent::Start, TAlertEvent::Finish, TAlertEvent::Warning,
                                   TAlertEvent::Error, TAlertEvent::DiskSpan};

TAlertStyle Style(bool balloons, bool sound, const std::string& theme, bool email) {
    TAlertStyle style;
    style.Balloons = balloons;
    style.Sound = sound;
    style.Theme = theme;
    style.Email = email;
    style.EmailSettings = {"smtp.example.org", 587,      true, "ann", "pw", "ops@example.org",
                           "qb@example.org",   "Backups"};
    return style;
}

TEST(AlertStyleTest, AmbientSoundsForScheduledAndManualOnly) {
    TTaskDefaults defaults;
    defaults.Events.Of(TRunKind::Silent, TAlertEvent::Error).SoundFile = "own.wav";
    defaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).Dialog = true;
    ApplyAlertStyle(defaults, Style(false, true, "Ambient", false));

    for (TRunKind kind : {TRunKind::Scheduled, TRunKind::Manual}) {
        const TSoundTheme& ambient = *FindSoundTheme("Ambient");
        const std::string files[] = {ambient.Start, ambient.Finish, ambient.Warning, ambient.Error,
                                     ambient.DiskSpan};
        for (std::size_t i = 0; i < std::size(kThemed); ++i) {
            const TEventAlert& a = defaults.Events.Of(kind, kThemed[i]);
            EXPECT_TRUE(a.Sound);
            EXPECT_EQ(a.SoundFile, "Media/Ambient/" + files[i]);
            EXPECT_FALSE(a.Balloon);
            EXPECT_FALSE(a.EmailUse);
        }
        EXPECT_TRUE(defaults.Events.Of(kind, TAlertEvent::File).Sound);
        EXPECT_EQ(defaults.Events.Of(kind, TAlertEvent::File).SoundFile, "");
    }
    EXPECT_EQ(defaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).SoundFile,
              "Media/Ambient/Error.wav");
    EXPECT_TRUE(defaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).Dialog);
    EXPECT_EQ(defaults.Events.Of(TRunKind::Silent, TAlertEvent::Error).SoundFile, "own.wav");
    TEventAlert silentBefore = TTaskDefaults{}.Events.Of(TRunKind::Silent, TAlertEvent::Error);
    silentBefore.SoundFile = "own.wav";
    EXPECT_EQ(defaults.Events.Of(TRunKind::Silent, TAlertEvent::Error), silentBefore);
}

TEST(AlertStyleTest, BalloonsSpareFilesAndTheManualStart) {
    TTaskDefaults defaults;
    ApplyAlertStyle(defaults, Style(true, false, "", false));
    const TAlertSettings& e = defaults.Events;
    for (TAlertEvent event : kThemed) {
        EXPECT_TRUE(e.Of(TRunKind::Scheduled, event).Balloon);
        EXPECT_EQ(e.Of(TRunKind::Manual, event).Balloon, event != TAlertEvent::Start);
        // No sound chosen: sounds off, their files kept.
        EXPECT_FALSE(e.Of(TRunKind::Scheduled, event).Sound);
        EXPECT_EQ(e.Of(TRunKind::Scheduled, event).SoundFile,
                  TTaskDefaults{}.Events.Of(TRunKind::Scheduled, event).SoundFile);
    }
    EXPECT_FALSE(e.Of(TRunKind::Scheduled, TAlertEvent::File).Balloon);
    EXPECT_FALSE(e.Of(TRunKind::Manual, TAlertEvent::File).Balloon);
}

TEST(AlertStyleTest, EmailTakesThePageAndAddressesEveryEvent) {
    TTaskDefaults defaults;
    defaults.Events.Of(TRunKind::Scheduled, TAlertEvent::Finish).EmailSendLog = false;
    ApplyAlertStyle(defaults, Style(false, false, "", true));
    EXPECT_EQ(defaults.EmailSmtpServer, "smtp.example.org");
    EXPECT_EQ(defaults.EmailSmtpServerPort, 587);
    EXPECT_EQ(defaults.EmailTo, "ops@example.org");
    EXPECT_EQ(defaults.EmailSubject, "Backups");
    for (TRunKind kind : {TRunKind::Scheduled, TRunKind::Manual}) {
        for (TAlertEvent event : kThemed) {
            EXPECT_TRUE(defaults.Events.Of(kind, event).EmailUse);
            EXPECT_EQ(defaults.Events.Of(kind, event).Email, "ops@example.org");
        }
        EXPECT_FALSE(defaults.Events.Of(kind, TAlertEvent::File).EmailUse);
        EXPECT_TRUE(defaults.Events.Of(kind, TAlertEvent::Finish).EmailSendLog);
    }
    EXPECT_FALSE(defaults.Events.Of(TRunKind::Silent, TAlertEvent::Finish).EmailUse);

    // Switched off again: the uses go, the addresses and the options stay.
    ApplyAlertStyle(defaults, Style(false, false, "", false));
    EXPECT_FALSE(defaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).EmailUse);
    EXPECT_EQ(defaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).Email, "ops@example.org");
    EXPECT_EQ(defaults.EmailSmtpServer, "smtp.example.org");
}

TEST(AlertStyleTest, FirstShownStyleComesFromTheScheduledValues) {
    TTaskDefaults defaults;
    TAlertStyle shown = CurrentAlertStyle(defaults);
    EXPECT_TRUE(shown.Balloons);
    EXPECT_TRUE(shown.Sound);
    EXPECT_EQ(shown.Theme, "Male Voice");
    EXPECT_FALSE(shown.Email);
    EXPECT_EQ(shown.EmailSettings.SmtpServerPort, 25);

    defaults.Events.Of(TRunKind::Scheduled, TAlertEvent::Finish).Sound = false;
    defaults.Events.Of(TRunKind::Scheduled, TAlertEvent::Finish).EmailUse = true;
    shown = CurrentAlertStyle(defaults);
    EXPECT_FALSE(shown.Sound);
    EXPECT_TRUE(shown.Email);
}

TEST(AlertStyleTest, EmailPageChecksServerThenRecipient) {
    struct Case {
        std::string server, to, field;
    };
    const Case cases[] = {{"  ", "", "server"}, {"smtp", " \t", "to"}, {"smtp", "a@b", ""}};
    for (const Case& c : cases) {
        TAlertStyle style = Style(false, false, "", true);
        style.EmailSettings.SmtpServer = c.server;
        style.EmailSettings.To = c.to;
        std::string field;
        const std::string problem = AlertStyleProblem(style, &field);
        EXPECT_EQ(field, c.field) << c.server << "|" << c.to;
        EXPECT_EQ(problem.empty(), c.field.empty());
        style.Email = false;
        EXPECT_EQ(AlertStyleProblem(style), "");
    }
}

}  // namespace
}  // namespace qb
