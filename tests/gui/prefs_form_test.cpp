// The preferences dialog on its own (offscreen): the remembered sub-page, the password
// rules, the autostart entry, the language, hardware profiles as comma text, Cancel, the
// definition pages, the log sample and the test e-mail against a real SMTP server.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QInputDialog>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include "FakeHotKeyRegistrar.h"
#include "GuiTestSupport.h"
#include "SmtpTestServer.h"
#include "app/DialogHooks.h"
#include "app/preferences/InstallPreferencesDialogs.h"
#include "app/preferences/PrefsForm.h"
#include "common/LanguageFile.h"
#include "platform/AutostartEntry.h"

using namespace qb;
using namespace qb::test;

namespace {

// Searches all descendants by object name and warns with that name when none is found, so a
// missing control is named in the test output.
template <class W>
W* Find(QWidget* in, const char* name) {
    W* w = in->findChild<W*>(QString::fromUtf8(name));
    if (!w) qWarning("no control %s", name);
    return w;
}

// OK accepts the dialog and applies its fields to the options, as the checks after each ClickOk
// show.
void ClickOk(TPrefsForm& form) {
    Find<QPushButton>(&form, "OkButton")->click();
}

}  // namespace

class PrefsFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiSandbox> sandbox_;

  private slots:
    // Each test gets a fresh sandbox. cleanup drops it and discards any loaded language, so a
    // language chosen by one test does not carry into the next.
    void init() { sandbox_ = std::make_unique<GuiSandbox>(); }
    void cleanup() {
        sandbox_.reset();
        DiscardLanguage();
    }

    // The sub-page is remembered only when the dialog is confirmed. The first dialog stores
    // LogSettings; the second moves to CpuPerformance but is rejected. The third, opened with -1
    // for page and sub-page, returns to TaskDefaults/LogSettings.
    void taskDefaultsShownTwiceOpensTheLastSubPage() {
        {
            // The arguments are parent, page and sub-page; -1 leaves the choice to the dialog.
            TPrefsForm form(nullptr, TPrefsForm::TaskDefaults, -1);
            auto* tree = Find<QTreeWidget>(&form, "TaskDefaultsTree");
            tree->setCurrentItem(tree->topLevelItem(TPrefsForm::LogSettings));
            ClickOk(form);
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        {
            TPrefsForm form(nullptr, TPrefsForm::TaskDefaults, -1);
            QCOMPARE(form.CurrentSubPage(), int(TPrefsForm::LogSettings));
            auto* tree = Find<QTreeWidget>(&form, "TaskDefaultsTree");
            tree->setCurrentItem(tree->topLevelItem(TPrefsForm::CpuPerformance));
            form.reject();  // only a confirmed dialog is remembered
        }
        TPrefsForm form(nullptr, -1, -1);
        QCOMPARE(form.CurrentPage(), int(TPrefsForm::TaskDefaults));
        QCOMPARE(form.CurrentSubPage(), int(TPrefsForm::LogSettings));
    }

    void mismatchingPasswordsKeepTheDialogAndThePassword() {
        UpdateOptions([](TOptions& o) { o.TaskDefaults.Password = "old"; });
        TPrefsForm form(nullptr, TPrefsForm::Startup, -1);
        form.show();
        auto* current = Find<QLineEdit>(&form, "CurrentPasswordEdit");
        auto* change = Find<QCheckBox>(&form, "ChangePasswordCheck");
        auto* fresh = Find<QLineEdit>(&form, "NewPasswordEdit");
        auto* confirm = Find<QLineEdit>(&form, "ConfirmPasswordEdit");
        // The change box enables only after the stored password has been typed into the current
        // field. The new-password field then enables only once the box is checked.
        QVERIFY(!change->isEnabled());
        current->setText(QStringLiteral("old"));
        QVERIFY(change->isEnabled());
        QVERIFY(!fresh->isEnabled());
        change->setChecked(true);
        QVERIFY(fresh->isEnabled());
        fresh->setText(QStringLiteral("new one"));
        // The confirmation differs by one character, a zero for the letter o.
        confirm->setText(QStringLiteral("new 0ne"));

        QString shown;
        // Armed before the click, because the mismatch box is modal and would block ClickOk.
        WhenModalShows([&](QWidget* box) {
            shown = BoxText(box);
            Answer(box, QMessageBox::Ok);
        });
        ClickOk(form);
        QVERIFY2(shown.contains(QStringLiteral("passwords entries do not match")),
                 qPrintable(shown));
        // After the box the dialog stays open on TaskDefaults/TaskPassword with focus in the
        // new-password field, and the stored password is untouched.
        QVERIFY(form.isVisible());
        QCOMPARE(form.CurrentPage(), int(TPrefsForm::TaskDefaults));
        QCOMPARE(form.CurrentSubPage(), int(TPrefsForm::TaskPassword));
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(fresh));
        QCOMPARE(Options()->TaskDefaults.Password, std::string("old"));

        // Once the two entries match, OK closes the dialog and stores the new password.
        confirm->setText(QStringLiteral("new one"));
        ClickOk(form);
        QVERIFY(!form.isVisible());
        QCOMPARE(Options()->TaskDefaults.Password, std::string("new one"));
    }

    void wrongCurrentPasswordLeavesThePassword() {
        UpdateOptions([](TOptions& o) { o.TaskDefaults.Password = "old"; });
        // Opened straight on the password sub-page; a wrong current password leaves the stored one
        // unchanged even after OK.
        TPrefsForm form(nullptr, TPrefsForm::TaskDefaults, TPrefsForm::TaskPassword);
        Find<QLineEdit>(&form, "CurrentPasswordEdit")->setText(QStringLiteral("guess"));
        Find<QLineEdit>(&form, "NewPasswordEdit")->setText(QStringLiteral("x"));
        ClickOk(form);
        QCOMPARE(Options()->TaskDefaults.Password, std::string("old"));
    }

    void autostartCheckBoxWritesAndRemovesTheEntry() {
        const QString entry = QString::fromStdString(SystemStartupEntryPath());
        // Two passes share the sandbox: the first finds the box unchecked and creates the entry,
        // the second finds it checked and removes it.
        for (bool on : {true, false}) {
            TPrefsForm form(nullptr, TPrefsForm::Startup, -1);
            auto* box = Find<QCheckBox>(&form, "RunAtStartupCheck");
            QCOMPARE(box->isChecked(), !on);
            box->setChecked(on);
            ClickOk(form);
            QCOMPARE(QFile::exists(entry), on);
            QCOMPARE(IsSystemStartupEntryEnabled(), on);
        }
    }

    void okShowsTheTrayIconAndRegistersTheHotKey() {
        FakeHotKeyRegistrar registrar;
        std::vector<bool> trayShown;
        // The static tray hook is replaced for this test and cleared after the first OK, so other
        // tests do not call into these locals.
        TPrefsForm::TrayIconSetter() = [&](bool visible) { trayShown.push_back(visible); };
        TPrefsForm form(nullptr, TPrefsForm::Startup, -1);
        Find<QCheckBox>(&form, "HideTrayIconCheck")->setChecked(true);
        Find<QCheckBox>(&form, "HotKeyUseCheck")->setChecked(true);
        Find<QKeySequenceEdit>(&form, "HotKeyEdit")
            ->setKeySequence(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
        ClickOk(form);
        TPrefsForm::TrayIconSetter() = nullptr;
        // With the hide box checked, OK calls the tray setter once, with false.
        QCOMPARE(trayShown, std::vector<bool>{false});
        // The stored key packs two modifier bits, 0x4000 and 0x8000, above the character 'B'
        // (0x42), giving 0xC042.
        QCOMPARE(Options()->Startup.StartupHotKey, std::uint16_t(0x4000 | 0x8000 | 'B'));
        // The fake registrar now holds the show-window id with 'B' and both modifier flags.
        QVERIFY(registrar.Registered.count(kShowWindowHotKeyId));
        QCOMPARE(registrar.Registered[kShowWindowHotKeyId],
                 (FakeHotKeyRegistrar::Chord{'B', kHotKeyCtrl | kHotKeyAlt}));

        // Reset clears the key: nothing stays registered.
        TPrefsForm again(nullptr, TPrefsForm::Startup, -1);
        // The next dialog reads the stored key back; Reset clears it, and OK then stores 0 and
        // unregisters the id.
        QCOMPARE(Find<QKeySequenceEdit>(&again, "HotKeyEdit")->keySequence(),
                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
        Find<QPushButton>(&again, "HotKeyResetButton")->click();
        ClickOk(again);
        QCOMPARE(Options()->Startup.StartupHotKey, std::uint16_t(0));
        QVERIFY(!registrar.Registered.count(kShowWindowHotKeyId));
    }

    void installingSetsEveryHookOfThisFamily() {
        // Starting from empty hooks ensures each check sees only what InstallPreferencesDialogs
        // set.
        Dialogs() = DialogHooks{};
        InstallPreferencesDialogs();
        QVERIFY(Dialogs().ShowPreferences);
        QVERIFY(Dialogs().RunInitialWizard);
        QVERIFY(Dialogs().RunSettingsMaintenanceWizard);
        QVERIFY(Dialogs().RunTaskImportWizard);
        QVERIFY(!Dialogs().EditTaskProperties);  // another family's
    }

    void englishDefaultClearsTheLanguage() {
        QFile german(sandbox_->Path(QStringLiteral("resources/german.lng")));
        QVERIFY(german.open(QIODevice::WriteOnly));
        // A single-section file is enough for the dialog to list the language. The option names it
        // in upper case while the file name is lower case.
        german.write("[Misc]\nstrError=Fehler\n");
        german.close();
        UpdateOptions([](TOptions& o) { o.Language = "GERMAN.LNG"; });

        TPrefsForm form(nullptr, TPrefsForm::Language, -1);
        auto* list = Find<QListWidget>(&form, "LanguageList");
        // The list holds the English default plus the one file, and the stored option selects
        // "German".
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("English (Default)"));
        QCOMPARE(list->currentItem()->text(), QStringLiteral("German"));
        // Choosing row 0 stores an empty language and unloads the current one.
        list->setCurrentRow(0);
        ClickOk(form);
        QCOMPARE(Options()->Language, std::string());
        QVERIFY(!CurrentLanguage());

        TPrefsForm again(nullptr, TPrefsForm::Language, -1);
        Find<QListWidget>(&again, "LanguageList")->setCurrentRow(1);
        ClickOk(again);
        // Choosing the file again stores its name as "German.lng", not the earlier upper-case
        // text, and loads it.
        QCOMPARE(Options()->Language, std::string("German.lng"));
        QVERIFY(CurrentLanguage());
    }

    void twoHardwareProfilesAreStoredAsCommaText() {
        // The profile provider is a static hook, so it is saved here and restored after the first
        // dialog.
        auto saved = TPrefsForm::HardwareProfileNames();
        TPrefsForm::HardwareProfileNames() = [] {
            return std::vector<std::string>{"Docked", "Undocked", "Travel"};
        };
        {
            TPrefsForm form(nullptr, TPrefsForm::TaskDefaults, TPrefsForm::HardwareProfile);
            auto* list = Find<QListWidget>(&form, "HardwareProfileList");
            // The first two of three profiles are checked; they are stored in list order, joined
            // by commas with no spaces.
            list->item(0)->setCheckState(Qt::Checked);
            list->item(1)->setCheckState(Qt::Checked);
            ClickOk(form);
        }
        TPrefsForm::HardwareProfileNames() = saved;
        QCOMPARE(Options()->TaskDefaults.HardwareSkipList, std::string("Docked,Undocked"));

        // Linux has none: the page says so and keeps the stored list.
        TPrefsForm form(nullptr, TPrefsForm::TaskDefaults, TPrefsForm::HardwareProfile);
        // With the restored provider the page shows its no-profiles label, and OK keeps the stored
        // list as it was.
        QVERIFY(form.findChild<QLabel*>(QStringLiteral("NoHardwareProfilesLabel")));
        ClickOk(form);
        QCOMPARE(Options()->TaskDefaults.HardwareSkipList, std::string("Docked,Undocked"));
    }

    void cancelChangesNothing() {
        // A full copy of the options, compared with == after Cancel.
        const TOptions before = *Options();
        TPrefsForm form(nullptr, TPrefsForm::Startup, -1);
        Find<QCheckBox>(&form, "RunMinimizedCheck")->setChecked(true);
        Find<QSpinBox>(&form, "SchedulePauseMin")->setValue(42);
        Find<QLineEdit>(&form, "TrustedCertificatesFile")->setText(QStringLiteral("/etc/ca.pem"));
        Find<QLineEdit>(&form, "SmtpServerEdit")->setText(QStringLiteral("smtp.example.org"));
        Find<QCheckBox>(&form, "StartBalloonCheck")->setChecked(false);
        Find<QPushButton>(&form, "CancelButton")->click();
        QVERIFY(*Options() == before);
        // Cancel leaves no autostart entry behind either.
        QVERIFY(!IsSystemStartupEntryEnabled());

        // The same changes confirmed reach the options.
        TPrefsForm confirmed(nullptr, TPrefsForm::Startup, -1);
        Find<QSpinBox>(&confirmed, "SchedulePauseMin")->setValue(42);
        Find<QLineEdit>(&confirmed, "TrustedCertificatesFile")
            ->setText(QStringLiteral("/etc/ca.pem"));
        Find<QCheckBox>(&confirmed, "StartBalloonCheck")->setChecked(false);
        ClickOk(confirmed);
        QCOMPARE(Options()->Performance.SchedulePauseMin, 42);
        QCOMPARE(Options()->Performance.TrustedCertificatesFile, std::string("/etc/ca.pem"));
        // Unchecking the start balloon clears it for the Scheduled/Start alert, while the
        // Manual/Finish alert keeps its balloon.
        QVERIFY(
            !Options()->TaskDefaults.Events.Of(TRunKind::Scheduled, TAlertEvent::Start).Balloon);
        QVERIFY(Options()->TaskDefaults.Events.Of(TRunKind::Manual, TAlertEvent::Finish).Balloon);
    }

    void definitionsAddDeleteAndRestoreStayAfterCancel() {
        // Opened on the compressors page at entry 0 and shown, so the modal input dialog can
        // appear over it.
        TPrefsForm form(nullptr, TPrefsForm::Compressors, 0);
        form.show();
        WhenModalShows([](QWidget* w) {
            // qobject_cast checks that the modal widget really is the input dialog before it is
            // filled.
            auto* input = qobject_cast<QInputDialog*>(w);
            QVERIFY(input);
            QCOMPARE(input->windowTitle(), QStringLiteral("New Compressor"));
            input->setTextValue(QStringLiteral("Mine"));
            input->accept();
        });
        Find<QPushButton>(&form, "CompressorAddButton")->click();
        // Add takes effect at once, before OK.
        QVERIFY(ExternalCompressors()->FindByName("Mine"));
        Find<QLineEdit>(&form, "CompressorAddFiles")->setText(QStringLiteral("mine a %%A %%f"));

        // Edits of the fields go with OK only; Delete of "ACE" at once.
        auto* selector = Find<QComboBox>(&form, "CompressorSelector");
        selector->setCurrentIndex(selector->findText(QStringLiteral("ACE")));
        QString question;
        WhenModalShows([&](QWidget* box) {
            question = BoxText(box);
            Answer(box, QMessageBox::Yes);
        });
        // Delete asks with the compressor's name in quotes and removes "ACE" at once.
        Find<QPushButton>(&form, "CompressorDeleteButton")->click();
        QCOMPARE(question,
                 QStringLiteral("Are you sure you want to delete \"ACE\" archivator from list?"));
        QVERIFY(!ExternalCompressors()->FindByName("ACE"));

        selector->setCurrentIndex(selector->findText(QStringLiteral("ZIP")));
        Find<QLineEdit>(&form, "CompressorAddFiles")->setText(QStringLiteral("edited"));
        WhenModalShows([](QWidget* box) { Answer(box, QMessageBox::Yes); });
        // After Yes, Restore brings back the predefined "ACE" and resets ZIP's commands to the
        // predefined text, dropping the typed "edited", while the added "Mine" stays.
        Find<QPushButton>(&form, "CompressorRestoreButton")->click();
        QVERIFY(ExternalCompressors()->FindByName("ACE"));
        QVERIFY(ExternalCompressors()->FindByName("Mine"));
        QCOMPARE(ExternalCompressors()->FindByName("ZIP")->Commands().AddFiles,
                 TExternalCompressors::Predefined().FindByName("ZIP")->Commands().AddFiles);
        // The screenshot is saved for viewing only and nothing checks it.
        form.grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/prefs_compressors.png"));
        // After reject, "Mine" still exists and keeps the command typed before the selector moved
        // away from it.
        form.reject();
        QVERIFY(ExternalCompressors()->FindByName("Mine"));
        QCOMPARE(ExternalCompressors()->FindByName("Mine")->Commands().AddFiles,
                 std::string("mine a %%A %%f"));
    }

    void logSampleShowsTheColoursAtOnce() {
        TPrefsForm form(nullptr, TPrefsForm::LogDisplay, -1);
        auto* sample = Find<QTableWidget>(&form, "LogSample");
        // The sample has 10 rows; row 4 has a warning's background in column 3 and row 5 an
        // error's.
        QCOMPARE(sample->rowCount(), 10);
        QCOMPARE(sample->item(4, 3)->background().color(), QColor(255, 202, 202));  // a warning
        QCOMPARE(sample->item(5, 3)->background().color(), QColor(255, 117, 117));  // an error
        QVERIFY(!sample->showGrid());
        Find<QCheckBox>(&form, "LogGridCheck")->setChecked(true);
        // The grid box changes the sample at once, before OK; OK then stores LogGrid.
        QVERIFY(sample->showGrid());
        form.grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/prefs_log_display.png"));
        // ShowPage switches the open dialog to another page and sub-page for the second
        // screenshot.
        form.ShowPage(TPrefsForm::TaskDefaults, TPrefsForm::EventAlerts);
        form.grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/prefs_event_alerts.png"));
        ClickOk(form);
        QVERIFY(Options()->LogDisplay.LogGrid);
    }

    void testEmailGoesOutWithTheFieldsOverStartTls() {
        SmtpServerOptions serverOptions;
        // The login is given as user:password, and the server demands authentication after
        // STARTTLS.
        serverOptions.login = "ann:s3cret";
        serverOptions.requireAuth = true;
        serverOptions.startTls = true;
        SmtpTestServer server(serverOptions);
        // Port 0 means the server did not start; the test is skipped with the server's error.
        if (server.Port() == 0)
            QSKIP(
                qPrintable("no SMTP test server: " + QString::fromStdString(server.StartError())));
        // The server's CA file becomes the trusted certificates, so the TLS handshake can verify
        // it.
        UpdateOptions(
            [&](TOptions& o) { o.Performance.TrustedCertificatesFile = server.CaFile(); });

        TPrefsForm form(nullptr, TPrefsForm::TaskDefaults, TPrefsForm::EmailSettings);
        form.show();
        Find<QLineEdit>(&form, "SmtpServerEdit")->setText(QStringLiteral("127.0.0.1"));
        Find<QSpinBox>(&form, "SmtpPortSpin")->setValue(server.Port());
        Find<QCheckBox>(&form, "SmtpAuthCheck")->setChecked(true);
        Find<QLineEdit>(&form, "SmtpUserEdit")->setText(QStringLiteral("ann"));
        Find<QLineEdit>(&form, "SmtpPasswordEdit")->setText(QStringLiteral("s3cret"));
        Find<QLineEdit>(&form, "EmailToEdit")->setText(QStringLiteral("ops@example.org"));
        Find<QLineEdit>(&form, "EmailFromEdit")->setText(QStringLiteral("qb@example.org"));
        Find<QLineEdit>(&form, "EmailSubjectEdit")->setText(QStringLiteral("Typed subject"));
        auto* send = Find<QPushButton>(&form, "SendTestEmailButton");
        send->click();
        // The send button is disabled while the mail goes out in the background; AnswerNextBox
        // then waits for the result box, answers it and returns its text.
        QVERIFY(!send->isEnabled());  // the window goes on while the mail travels
        QString shown = AnswerNextBox(QMessageBox::Ok);
        QVERIFY2(shown.contains(QStringLiteral("successfully sent")), qPrintable(shown));
        QVERIFY(send->isEnabled());
        const auto mails = server.Received();
        // Exactly one mail arrived, over TLS, logged in as "ann", with the typed subject in its
        // headers.
        QCOMPARE(mails.size(), std::size_t(1));
        QVERIFY(mails[0].tls);
        QCOMPARE(mails[0].login, std::string("ann"));
        QVERIFY(mails[0].data.find("Subject: Typed subject") != std::string::npos);

        // A wrong password: the error box, and still one mail.
        Find<QLineEdit>(&form, "SmtpPasswordEdit")->setText(QStringLiteral("wrong"));
        // A wrong password gets an error box starting "Email can't be sent!", and the server still
        // holds only the one earlier mail.
        send->click();
        shown = AnswerNextBox(QMessageBox::Ok);
        QVERIFY2(shown.startsWith(QStringLiteral("Email can't be sent!")), qPrintable(shown));
        QCOMPARE(server.Received().size(), std::size_t(1));
        // Rejecting keeps the typed mail settings out of the options.
        form.reject();
    }
};

// QTEST_MAIN creates the application object and runs every private slot; the .moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(PrefsFormTest)
#include "prefs_form_test.moc"
