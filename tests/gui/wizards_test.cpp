// The three wizards on their own (offscreen): settings backup and restore (a good file, a
// damaged one, the file checks), the initialisation wizard with and without e-mail, the
// sound theme preview, and the import of three tasks of which one collides.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "GuiTestSupport.h"
#include "app/wizards/InitialWizard.h"
#include "app/wizards/SettingsMaintenanceWizard.h"
#include "app/wizards/SoundThemePreview.h"
#include "app/wizards/TaskImportWizard.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SettingsMaintenance.h"
#include "platform/AutostartEntry.h"

using namespace qb;
using namespace qb::test;

namespace {

// Looks up a child control by object name through findChild, which searches the whole widget tree
// below `in`. When nothing matches it logs the name with qWarning and returns null, so a renamed
// control shows up by name in the test log.
template <class W>
W* Find(QWidget* in, const char* name) {
    W* w = in->findChild<W*>(QString::fromUtf8(name));
    if (!w) qWarning("no control %s", name);
    return w;
}

// Goes forward until `wizard` shows `id` (the action pages move on by themselves).
bool ReachPage(QWizard& wizard, int id) {
    // Polls every 10 ms through QTest::qWait, which keeps the event loop running so the action
    // pages can do their work and advance. It gives up after 10000 ms and reports whether the page
    // was reached.
    QElapsedTimer elapsed;
    elapsed.start();
    while (wizard.currentId() != id && elapsed.elapsed() < 10000) QTest::qWait(10);
    return wizard.currentId() == id;
}

// Renders the widget with grab() and writes it as `<name>.png` into the test build directory. The
// result of save() is ignored, so a screenshot that cannot be written does not fail the test.
void SaveScreenshot(QWidget& widget, const QString& name) {
    widget.grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/") + name + QStringLiteral(".png"));
}

}  // namespace

// Every test slot gets a fresh GuiSandbox, created in init and destroyed in cleanup. Settings,
// tasks and files written by one test therefore never reach the next one.
class WizardsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiSandbox> sandbox_;

  private slots:
    // QtTest calls init before each test function and cleanup after it, including after a failed
    // check.
    void init() { sandbox_ = std::make_unique<GuiSandbox>(); }
    void cleanup() { sandbox_.reset(); }

    void backupThenRestoreBringsTheSettingsBack() {
        // The task "Photos" and the pause of 17 are the values the restore at the end must bring
        // back.
        TMainData data;
        TTask& task = data.AddTask(TMainData::NewTask());
        task.Name = "Photos";
        UpdateOptions([](TOptions& o) { o.Performance.SchedulePauseMin = 17; });
        const QString file = sandbox_->Path(QStringLiteral("backup.reg"));

        TMaintenanceForm backup(nullptr, data);
        backup.show();
        // RestoreRadio is left untouched, so this next leads to the backup options page, as the
        // later currentId check confirms.
        backup.next();
        Find<QLineEdit>(&backup, "BackupFileEdit")->setText(QStringLiteral("   "));
        QString refused;
        // The handler must be registered before next, because the message box is modal and would
        // otherwise block the call. It records the text and answers Ok.
        WhenModalShows([&](QWidget* box) {
            refused = BoxText(box);
            Answer(box, QMessageBox::Ok);
        });
        backup.next();
        QCOMPARE(refused, QStringLiteral("Please enter valid file name!"));
        QCOMPARE(backup.currentId(), int(TMaintenanceForm::BackupOptions));
        Find<QLineEdit>(&backup, "BackupFileEdit")->setText(file);
        backup.next();
        // The backup page works on its own and moves forward by itself, so the test waits for
        // BackupDone instead of calling next.
        QVERIFY(ReachPage(backup, TMaintenanceForm::BackupDone));
        QCOMPARE(Find<QLabel>(&backup, "BackupResultLabel")->text(),
                 QStringLiteral("Backup succesfully finished!"));
        QVERIFY(Find<QPushButton>(&backup, "OpenFolderButton")->isVisibleTo(&backup));
        SaveScreenshot(backup, QStringLiteral("maintenance_backup_done"));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readLine().startsWith("REGEDIT4"));
        written.close();

        // Backing up over it asks first; No stays on the page.
        TMaintenanceForm again(nullptr, data);
        // This is a second wizard over the same file name. Answering No to the overwrite question
        // must leave it on BackupOptions.
        again.show();
        again.next();
        Find<QLineEdit>(&again, "BackupFileEdit")->setText(file);
        QString question;
        WhenModalShows([&](QWidget* box) {
            question = BoxText(box);
            Answer(box, QMessageBox::No);
        });
        again.next();
        QCOMPARE(
            question,
            QStringLiteral("File \"%1\" already exists. Do you want to overwrite it?").arg(file));
        QCOMPARE(again.currentId(), int(TMaintenanceForm::BackupOptions));

        // Everything changed afterwards comes back with the restore.
        UpdateOptions([](TOptions& o) { o.Performance.SchedulePauseMin = 3; });
        data.Tasks.clear();
        std::string error;
        QVERIFY(SaveSettings(&error) && data.SaveAll(&error));
        TMaintenanceForm restore(nullptr, data);
        restore.show();
        // Restore is chosen before the first next, so the wizard goes to RestoreOptions instead of
        // the backup branch.
        Find<QRadioButton>(&restore, "RestoreRadio")->setChecked(true);
        restore.next();
        Find<QLineEdit>(&restore, "RestoreFileEdit")->setText(file);
        restore.next();
        QVERIFY(ReachPage(restore, TMaintenanceForm::RestoreDone));
        QCOMPARE(Find<QLabel>(&restore, "RestoreResultLabel")->text(),
                 QStringLiteral("Restore succesfully finished!"));
        // A pause of 17 and exactly one "Photos" task show that both the options and the tasks
        // were restored.
        QCOMPARE(Options()->Performance.SchedulePauseMin, 17);
        QCOMPARE(data.FindByName("Photos").size(), std::size_t(1));
    }

    void restoreOfADamagedOrMissingFileChangesNothing() {
        TMainData data;
        // A pause of 9 is saved as the baseline that the failed restore must not disturb.
        UpdateOptions([](TOptions& o) { o.Performance.SchedulePauseMin = 9; });
        std::string error;
        QVERIFY(SaveSettings(&error));
        const QString damaged = sandbox_->Path(QStringLiteral("damaged.reg"));
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brindlemoor\\Quillbarrow\\1.0\\"
            "Global Performance]\r\n\"SchedulePauseMin\"=dword:00000001\r\n"
            "\"TempDirCustom\"=broken\r\n");
        out.close();

        TMaintenanceForm wizard(nullptr, data);
        wizard.show();
        Find<QRadioButton>(&wizard, "RestoreRadio")->setChecked(true);
        wizard.next();
        // A file that does not exist is tried first. The wizard reports it in a message box and
        // stays on RestoreOptions.
        Find<QLineEdit>(&wizard, "RestoreFileEdit")
            ->setText(sandbox_->Path(QStringLiteral("absent.reg")));
        QString notFound;
        WhenModalShows([&](QWidget* box) {
            notFound = BoxText(box);
            Answer(box, QMessageBox::Ok);
        });
        wizard.next();
        QVERIFY2(notFound.endsWith(QStringLiteral("absent.reg\" not found!")),
                 qPrintable(notFound));
        QCOMPARE(wizard.currentId(), int(TMaintenanceForm::RestoreOptions));

        Find<QLineEdit>(&wizard, "RestoreFileEdit")->setText(damaged);
        wizard.next();
        // The damaged file still gets as far as RestoreDone. The failure is reported in the result
        // label rather than in a message box.
        QVERIFY(ReachPage(wizard, TMaintenanceForm::RestoreDone));
        const QString result = Find<QLabel>(&wizard, "RestoreResultLabel")->text();
        QVERIFY2(result.startsWith(QStringLiteral("Restore failed!")), qPrintable(result));
        QVERIFY2(result.contains(QStringLiteral("line 5")), qPrintable(result));
        SaveScreenshot(wizard, QStringLiteral("maintenance_restore_failed"));
        LoadSettings();
        QCOMPARE(Options()->Performance.SchedulePauseMin, 9);
    }

    // There are two rows. The first has no e-mail, autostart on and the stale warning kept; the
    // second has e-mail, autostart off and the warning turned off.
    void initialWizard_data() {
        QTest::addColumn<bool>("email");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<bool>("staleWarning");
        QTest::newRow("balloons and Ambient sounds") << false << true << true;
        QTest::newRow("with e-mail") << true << false << false;
    }
    void initialWizard() {
        QFETCH(bool, email);
        QFETCH(bool, autostart);
        QFETCH(bool, staleWarning);
        // A custom sound is set for the Silent/Error event beforehand. Choosing a theme must leave
        // it as is, while Manual/Error takes the theme's file.
        UpdateOptions([](TOptions& o) {
            o.TaskDefaults.Events.Of(TRunKind::Silent, TAlertEvent::Error).SoundFile = "own.wav";
        });
        TInitialWizard wizard(nullptr);
        wizard.show();
        Find<QCheckBox>(&wizard, "BalloonsCheck")->setChecked(true);
        Find<QCheckBox>(&wizard, "SoundCheck")->setChecked(true);
        auto* theme = Find<QComboBox>(&wizard, "ThemeCombo");
        theme->setCurrentIndex(theme->findText(QStringLiteral("Ambient")));
        Find<QCheckBox>(&wizard, "EmailCheck")->setChecked(email);
        auto* stale = Find<QCheckBox>(&wizard, "StaleWarningCheck");
        // StaleWarningCheck starts checked; the row then decides whether it stays on.
        QVERIFY2(stale->isChecked(), "the wizard suggests the warning about stale backups");
        stale->setChecked(staleWarning);
        // The e-mail page is shown only when EmailCheck is set; otherwise the wizard goes straight
        // to StartupPage.
        wizard.next();
        QCOMPARE(wizard.currentId(),
                 int(email ? TInitialWizard::EmailPage : TInitialWizard::StartupPage));
        if (email) {
            // A server of one space and an empty To field still pass the page. They are only
            // checked when the wizard is accepted at the end.
            Find<QLineEdit>(&wizard, "SmtpServerEdit")->setText(QStringLiteral(" "));
            Find<QLineEdit>(&wizard, "EmailToEdit")->setText(QString());
            wizard.next();
        }
        Find<QCheckBox>(&wizard, "AutostartCheck")->setChecked(autostart);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TInitialWizard::NextStepsPage));
        Find<QCheckBox>(&wizard, "ImportTasksCheck")->setChecked(true);
        SaveScreenshot(wizard, QStringLiteral("initial_wizard_next_steps"));

        if (email) {
            // The two checks, in order: each goes back to the e-mail page and its field.
            for (const char* field : {"SmtpServerEdit", "EmailToEdit"}) {
                QString shown;
                WhenModalShows([&](QWidget* box) {
                    shown = BoxText(box);
                    Answer(box, QMessageBox::Ok);
                });
                wizard.accept();
                QVERIFY(wizard.isVisible());
                QCOMPARE(wizard.currentId(), int(TInitialWizard::EmailPage));
                auto* edit = Find<QLineEdit>(&wizard, field);
                QCOMPARE(wizard.focusWidget(), static_cast<QWidget*>(edit));
                QCOMPARE(shown,
                         QString::fromUtf8(std::string(field) == "SmtpServerEdit"
                                               ? "The SMTP server address should not be empty."
                                               : "The email \"To\" field should not be empty."));
                edit->setText(std::string(field) == "SmtpServerEdit"
                                  ? QStringLiteral("smtp.example.org")
                                  : QStringLiteral("ops@example.org"));
                wizard.next();
                wizard.next();
            }
            // In the e-mail row autostart is off, so the refused accepts must not have turned on
            // the system startup entry.
            QVERIFY(!IsSystemStartupEntryEnabled() || autostart);
        }
        // Once both fields are valid, accept closes the wizard.
        wizard.accept();
        QVERIFY(!wizard.isVisible());
        QVERIFY(wizard.WantsTaskImport());
        QVERIFY(!wizard.WantsNewTask());

        const TAlertSettings& events = Options()->TaskDefaults.Events;
        // With the Ambient theme, Manual/Error gets "Media/Ambient/Error.wav" while Silent/Error
        // keeps "own.wav". Balloons are on for Scheduled/Start but off for Manual/Start. E-mail on
        // Scheduled/Error follows the row.
        QCOMPARE(events.Of(TRunKind::Manual, TAlertEvent::Error).SoundFile,
                 std::string("Media/Ambient/Error.wav"));
        QCOMPARE(events.Of(TRunKind::Silent, TAlertEvent::Error).SoundFile, std::string("own.wav"));
        QVERIFY(events.Of(TRunKind::Scheduled, TAlertEvent::Start).Balloon);
        QVERIFY(!events.Of(TRunKind::Manual, TAlertEvent::Start).Balloon);
        QCOMPARE(events.Of(TRunKind::Scheduled, TAlertEvent::Error).EmailUse, email);
        if (email) {
            QCOMPARE(Options()->TaskDefaults.EmailSmtpServer, std::string("smtp.example.org"));
            QCOMPARE(events.Of(TRunKind::Manual, TAlertEvent::Finish).Email,
                     std::string("ops@example.org"));
        }
        QCOMPARE(IsSystemStartupEntryEnabled(), autostart);
        // Saved, not only published.
        SetOptions(TOptions{});
        LoadSettings();
        QCOMPARE(Options()->TaskDefaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).SoundFile,
                 std::string("Media/Ambient/Error.wav"));
        // New tasks, whoever makes them, take the stale-backup warning chosen here.
        const std::int32_t days = staleWarning ? TInitialWizard::kSuggestedStaleDays : 0;
        QCOMPARE(Options()->TaskDefaults.StaleAfterDays, days);
        QCOMPARE(TMainData::NewTask()->StaleAfterDays, days);
    }

    void soundThemePreviewWalksTheFiveSoundsAndStops() {
        // The step is shortened to 30 ms, so all five sounds finish well within the default
        // 5-second QTRY timeout.
        TSoundThemePreview::StepMilliseconds() = 30;
        // A QPointer is used because the preview deletes itself when it closes; the pointer then
        // turns null, and that is what the QTRY checks wait for.
        QPointer<TSoundThemePreview> preview =
            new TSoundThemePreview(nullptr, *FindSoundTheme("Ambient"));
        QCOMPARE(preview->windowTitle(), QStringLiteral("Sound Theme Playback"));
        auto* marker = preview->findChild<QLabel*>(QStringLiteral("PlaybackMarker"));
        const int firstY = marker->y();
        preview->Start();
        QCOMPARE(preview->CurrentEntry(), 0);
        QTRY_COMPARE(preview->CurrentEntry(), 1);
        // The marker moves down 24 pixels for each entry.
        QCOMPARE(marker->y(), firstY + 24);
        QTRY_VERIFY(preview.isNull());  // closed and gone after the fifth sound

        preview = new TSoundThemePreview(nullptr, *FindSoundTheme("Male Voice"));
        preview->Start();
        // Stop called right after Start also closes and deletes the preview.
        preview->Stop();
        QTRY_VERIFY(preview.isNull());
    }

    void importOfThreeTasksOneColliding() {
        // Another user's settings with three tasks, one in a group this user lacks.
        std::vector<std::string> ids;
        {
            // The block saves the other user's three tasks and the group "Offsite", then lets that
            // data go out of scope.
            TMainData other;
            other.Groups = {"Offsite"};
            for (const char* name : {"Photos", "Mail", "Music"}) {
                TTask& t = other.AddTask(TMainData::NewTask());
                t.Name = name;
                t.DestLocal = std::string("/backup/") + name + "/";
                ids.push_back(t.ID);
            }
            // The third task, "Music", is placed in "Offsite", a group the importing user does not
            // have.
            other.Tasks[2]->BelongToGroup = "Offsite";
            std::string error;
            QVERIFY(other.SaveAll(&error));
        }
        const QString file = sandbox_->Path(QStringLiteral("other.reg"));
        // An empty string from BackupSettingsToFile means the backup succeeded.
        QCOMPARE(BackupSettingsToFile(file.toStdString()), std::string());
        sandbox_->Reset();
        TMainData data;
        TTask& mine = data.AddTask(TMainData::NewTask());
        mine.Name = "Photos";
        // This user's "Photos" takes the same ID as the imported one, so it collides by both name
        // and ID.
        mine.ID = ids[0];
        std::string error;
        QVERIFY(data.SaveAll(&error));

        TTaskImportForm wizard(nullptr, data);
        wizard.show();
        Find<QLineEdit>(&wizard, "ImportFileEdit")->setText(file);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TTaskImportForm::TasksPage));
        auto* list = Find<QTreeWidget>(&wizard, "ImportTasksList");
        // All three tasks are listed, and column 3 shows the destination.
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->headerItem()->text(3), QStringLiteral("Destination"));
        SaveScreenshot(wizard, QStringLiteral("task_import_list"));
        // Confirming the list imports the tasks and moves to DonePage.
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TTaskImportForm::DonePage));
        const QString result = Find<QLabel>(&wizard, "ImportResultLabel")->text();
        // The colliding task comes in as "Photos (2)" and the missing group "Offsite" is added.
        // That gives 1 + 3 = 4 tasks, and the original keeps its name under its ID.
        QVERIFY2(result.contains(QStringLiteral("Photos (2)")), qPrintable(result));
        QVERIFY2(result.contains(QStringLiteral("Offsite")), qPrintable(result));
        QCOMPARE(data.Tasks.size(), std::size_t(4));
        QCOMPARE(data.FindById(ids[0])->Name, std::string("Photos"));
        QCOMPARE(data.Groups, std::vector<std::string>{"Offsite"});

        // A file that is not a backup: the file page says so and stays.
        const QString damaged = sandbox_->Path(QStringLiteral("notes.txt"));
        QFile notes(damaged);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("shopping list\n");
        notes.close();
        TTaskImportForm second(nullptr, data);
        second.show();
        Find<QLineEdit>(&second, "ImportFileEdit")->setText(damaged);
        QString shown;
        WhenModalShows([&](QWidget* box) {
            shown = BoxText(box);
            Answer(box, QMessageBox::Ok);
        });
        second.next();
        QVERIFY2(shown.contains(QStringLiteral("line 1")), qPrintable(shown));
        QCOMPARE(second.currentId(), int(TTaskImportForm::FilePage));
        QCOMPARE(data.Tasks.size(), std::size_t(4));
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include below is
// required because WizardsTest is declared with Q_OBJECT inside this source file.
QTEST_MAIN(WizardsTest)
#include "wizards_test.moc"
