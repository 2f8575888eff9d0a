// The task properties dialog on its own: the editing protocol, the rules kept while
// editing, the checks on OK in their order, the filter presets and editors. Every test
// works on a settings store in a temporary folder.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "../support/FakeHotKeyRegistrar.h"
#include "../support/LoopbackListener.h"
#include "app/properties/FilterPreviewDialog.h"
#include "app/properties/FiltersPage.h"
#include "app/properties/PagesAutorun.h"
#include "app/properties/PagesGeneral.h"
#include "app/properties/PagesProcessing.h"
#include "app/properties/ScheduleRuleDialog.h"
#include "app/properties/TaskPropertiesForm.h"
#include "model/collection/TaskCollection.h"
#include "model/task/FilterPresets.h"
#include "platform/SettingsStore.h"

using namespace qb;

namespace {

// Runs `act` on the next modal window once it is shown (in the nested event loop).
void OnNextModal(std::function<void(QWidget*)> act) {
    // The timer is queued again on each turn of the event loop until a modal window shows up. If
    // none ever appears, it keeps polling.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            OnNextModal(act);  // not shown yet
            return;
        }
        act(modal);
    });
}

// Answers the coming message boxes, one after the other, with `buttons`, and keeps
// their texts. Waits for each box while another modal window is in front.
void AnswerBoxes(QList<QMessageBox::StandardButton> buttons, QStringList* texts = nullptr) {
    // An empty list ends the chain.
    if (buttons.isEmpty()) return;
    // The next answer is queued before the click. That way, a box opened by the click in a nested
    // loop is still answered. The "answered" property keeps a box that was already clicked, but is
    // still active, from getting a second answer.
    QTimer::singleShot(1, [buttons, texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // This branch also covers another modal window, such as the form, being in front of a box
        // that is still to come.
        if (!box || box->property("answered").toBool()) {
            AnswerBoxes(buttons, texts);
            return;
        }
        box->setProperty("answered", true);
        if (texts) texts->append(box->text());
        QList<QMessageBox::StandardButton> rest = buttons;
        const QMessageBox::StandardButton button = rest.takeFirst();
        AnswerBoxes(rest, texts);
        box->button(button)->click();
    });
}

void AnswerBox(QMessageBox::StandardButton button, QStringList* texts = nullptr) {
    AnswerBoxes({button}, texts);
}

// Runs the whole protocol on `task` and calls `act` with the open dialog.
bool Edit(TTask& task, const std::function<void(TTaskPropertiesForm*)>& act) {
    // EditTaskProperties blocks while the form is open, so the action must be queued first. The
    // reject afterwards makes sure the call returns even when `act` did not close the form.
    OnNextModal([act](QWidget* w) {
        auto* form = qobject_cast<TTaskPropertiesForm*>(w);
        QVERIFY(form);
        act(form);
        if (form->isVisible()) form->reject();  // a failed check must not hang the test
    });
    // The result is EditTaskProperties' own, which is true when OK was accepted.
    return TTaskPropertiesForm::EditTaskProperties(nullptr, MainData(), task);
}

void Press(QWidget* parent, const char* name) {
    auto* button = parent->findChild<QPushButton*>(QString::fromLatin1(name));
    // A failed QVERIFY2 returns only from Press. The test goes on, but the failure is still
    // recorded.
    QVERIFY2(button, name);
    button->click();
}

// The task starts from NewTask's defaults, which include one filter. Its source is src with
// subfolders, and its destination dst is never created.
std::unique_ptr<TTask> CompleteTask(const QString& folder) {
    std::unique_ptr<TTask> task = TMainData::NewTask();
    task->Name = "Nightly";
    task->SourceFolders = {TSourceFolder{folder.toStdString() + "/src", {}, true}};
    task->DestLocal = folder.toStdString() + "/dst";
    return task;
}

}  // namespace

class TaskPropertiesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Settings live in a file in the temporary folder and are installed as the shared instance
        // before any dialog reads them.
        auto store = std::make_unique<SettingsStore>((dir_.path() + "/settings.db").toStdString());
        QVERIFY(store->IsOpen());
        SettingsStore::SetInstance(std::move(store));
        QDir().mkpath(dir_.path() + "/src/sub");
        // These files are what the filter checks and the preview later decide on: a.bak against
        // the temporary preset, and sub/b.doc through the subfolder flag.
        for (const char* name : {"/src/a.txt", "/src/a.bak", "/src/sub/b.doc"})
            std::ofstream((dir_.path() + name).toStdString()) << "x";
    }

    void runningTaskIsRefusedAndUntouched() {
        auto task = CompleteTask(dir_.path());
        // A running task is refused before any form opens. Only the message box appears, and the
        // task keeps every field and stays out of editing.
        task->Running = true;
        QStringList texts;
        AnswerBox(QMessageBox::Ok, &texts);
        QVERIFY(!TTaskPropertiesForm::EditTaskProperties(nullptr, MainData(), *task));
        QCOMPARE(texts, QStringList{"You can't modify properties of the running task. Please "
                                    "wait while task's work finished and then try again."});
        QVERIFY(!task->Editing);
        QCOMPARE(task->Name, std::string("Nightly"));
        QCOMPARE(task->Filters.size(), std::size_t(1));
    }

    void wrongPasswordIsRefused() {
        auto task = CompleteTask(dir_.path());
        // The task has a password of its own, so the password prompt comes before the form.
        task->Protection.UseDefault = false;
        task->Protection.Password = "secret";
        QStringList texts;
        OnNextModal([&texts](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("EditPassword");
            QVERIFY(edit);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            edit->setText("guess");
            // The answer is queued before accept, so the "Invalid password." box opened after
            // accept gets answered in its loop.
            AnswerBox(QMessageBox::Ok, &texts);
            qobject_cast<QDialog*>(w)->accept();
        });
        QVERIFY(!TTaskPropertiesForm::EditTaskProperties(nullptr, MainData(), *task));
        QCOMPARE(texts, QStringList{"Invalid password."});
        QVERIFY(!task->Editing);
    }

    void cancelRestoresTheFilterList() {
        auto task = CompleteTask(dir_.path());
        const TTaskFiltersList before = task->Filters;
        const bool ok = Edit(*task, [](TTaskPropertiesForm* form) {
            auto* filters = form->findChild<FiltersPage*>();
            // Three presets on top of the default filter make four rows. Cancel must still restore
            // the list as it was.
            for (int preset : {1, 8, 11}) filters->AddPreset(preset);
            QCOMPARE(filters->List->topLevelItemCount(), 4);
            form->findChild<QLineEdit*>("EditName")->setText("Renamed");
            Press(form, "ButtonCancel");
        });
        QVERIFY(!ok);
        QVERIFY(task->Filters == before);
        QCOMPARE(task->Name, std::string("Nightly"));
        QVERIFY(!task->Editing);
    }

    void okWritesBackAndTheTitleFollowsTheName() {
        auto task = CompleteTask(dir_.path());
        QString title;
        const bool ok = Edit(*task, [&title](TTaskPropertiesForm* form) {
            form->findChild<QLineEdit*>("EditName")->setText("Photos");
            // The title is read right after typing, so it must follow the name with no other
            // event.
            title = form->windowTitle();
            form->findChild<QCheckBox*>("CheckCompareAfterCopy")->setChecked(true);
            Press(form, "ButtonOk");
        });
        QVERIFY(ok);
        QCOMPARE(title, QString("Quillbarrow Task Properties - [Photos]"));
        QCOMPARE(task->Name, std::string("Photos"));
        QVERIFY(task->BackupCompareAfterCopy);
    }

    void emptySingleSourceAsksAndNoKeepsTheEmptyItem() {
        auto task = CompleteTask(dir_.path());
        task->SourceFolders = {TSourceFolder{}};
        QStringList texts;
        const bool ok = Edit(*task, [&texts](TTaskPropertiesForm* form) {
            // No keeps the empty source item, and OK then goes through.
            AnswerBox(QMessageBox::No, &texts);
            Press(form, "ButtonOk");
        });
        QVERIFY(ok);
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts[0].startsWith("No Source folders configured for the Task"));
        QCOMPARE(task->SourceFolders.size(), std::size_t(1));
        QCOMPARE(task->SourceFolders[0].Folder, std::string());
    }

    // Every check fails: the three questions come first (answered No), then the first
    // error keeps the dialog open on its page.
    void checksOnOkComeInOrder() {
        auto task = CompleteTask(dir_.path());
        task->SourceFolders = {TSourceFolder{}};
        task->DestLocal.clear();
        task->Filters.clear();
        QStringList texts;
        int pageAfter = -1;
        bool stillOpen = false;
        const bool ok = Edit(*task, [&](TTaskPropertiesForm* form) {
            // The archive passwords differ, which is the first error. The encryption box is
            // checked too, but only the first error is shown.
            form->findChild<QCheckBox*>("CheckCompressUse")->setChecked(true);
            form->findChild<QLineEdit*>("EditCompressPassword")->setText("one");
            form->findChild<QLineEdit*>("EditCompressPasswordAgain")->setText("two");
            form->findChild<QCheckBox*>("CheckCryptUse")->setChecked(true);
            AnswerBoxes({QMessageBox::No, QMessageBox::No, QMessageBox::No, QMessageBox::Ok},
                        &texts);
            Press(form, "ButtonOk");
            stillOpen = form->isVisible();
            pageAfter = form->CurrentPage();
            // Yes on the first question shows its page and keeps the dialog open.
            AnswerBox(QMessageBox::Yes, &texts);
            Press(form, "ButtonOk");
            // Page 1 is Source in the navigation order, where the empty-source question points.
            QCOMPARE(form->CurrentPage(), 1);
            Press(form, "ButtonCancel");
        });
        QVERIFY(!ok);
        QVERIFY(stillOpen);
        QCOMPARE(pageAfter, 4);  // Compression
        // Four texts come from the first OK and one from the second.
        QCOMPARE(texts.size(), 5);
        QVERIFY(texts[0].startsWith("No Source folders"));
        QVERIFY(texts[1].startsWith("No Destination folder"));
        QVERIFY(texts[2].startsWith("No enabling File Filters"));
        QCOMPARE(texts[3], QString("The two archive passwords entries do not match. Please "
                                   "reenter passwords."));
        QVERIFY(texts[4].startsWith("No Source folders"));
    }

    void dependencies_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        const QString oneSource =
            "Synchronization is possible only with single source folder. Please remove "
            "unnecessary folders from the list.";
        QTest::newRow("sync refuses FTP")
            << "sync-ftp"
            << "Synchronization is possible only with local or LAN destination folder.";
        QTest::newRow("sync refuses a second folder") << "sync-multiple" << oneSource;
        QTest::newRow("multiple folders refuse sync") << "multiple-sync" << oneSource;
        QTest::newRow("a list of two does not collapse")
            << "collapse-two"
            << "You can't collapse multiple folders list, because there are more than one "
               "folder in it. Remove unneened folders from the list to continue.";
        // An empty message means no box may appear in that scenario.
        QTest::newRow("compression disables obsolete choices") << "compress-obsolete"
                                                               << "";
        QTest::newRow("sync disables compression") << "sync-compress"
                                                   << "";
    }

    void dependencies() {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        auto task = CompleteTask(dir_.path());
        QStringList texts;
        Edit(*task, [&](TTaskPropertiesForm* form) {
            auto* action = form->findChild<QComboBox*>("ComboAction");
            auto* dest = form->findChild<QComboBox*>("ComboDestType");
            auto* source = form->findChild<SourcePage*>();
            if (scenario == "sync-ftp") {
                action->setCurrentIndex(taSynchronize);
                AnswerBox(QMessageBox::Ok, &texts);
                // Index 1 is FTP. Synchronization refuses it, and the combo goes back to 0.
                dest->setCurrentIndex(1);
                QCOMPARE(dest->currentIndex(), 0);
            } else if (scenario == "sync-multiple") {
                action->setCurrentIndex(taSynchronize);
                AnswerBox(QMessageBox::Ok, &texts);
                // With Synchronize chosen, the multiple-folders list is refused and stays hidden.
                Press(form, "ButtonMultipleShow");
                QVERIFY(!source->MultipleInUse());
            } else if (scenario == "multiple-sync") {
                Press(form, "ButtonMultipleShow");
                AnswerBox(QMessageBox::Ok, &texts);
                action->setCurrentIndex(taSynchronize);
                // This is the reverse order: the list is already shown, so choosing Synchronize is
                // refused and the action falls back to Backup.
                QCOMPARE(action->currentIndex(), int(taBackup));
            } else if (scenario == "collapse-two") {
                Press(form, "ButtonMultipleShow");
                // A second folder, with its subfolders flag off, makes collapsing the list
                // refused.
                source->AddFolder("/second", false);
                AnswerBox(QMessageBox::Ok, &texts);
                Press(form, "ButtonMultipleHide");
                QVERIFY(source->MultipleInUse());
                // With one folder left it moves into the single box with its flag.
                source->List->setCurrentItem(source->List->topLevelItem(0));
                Press(form, "ButtonSourceRemove");
                Press(form, "ButtonMultipleHide");
                QVERIFY(!source->MultipleInUse());
                QCOMPARE(source->SingleFolder->text(), QString("/second"));
                QVERIFY(!source->SingleSubfolders->isChecked());
            } else if (scenario == "compress-obsolete") {
                auto* obsolete = form->findChild<ObsoletePage*>();
                QVERIFY(obsolete->Choices->isEnabled());
                form->findChild<QCheckBox*>("CheckCompressUse")->setChecked(true);
                QVERIFY(!obsolete->Choices->isEnabled());
            } else if (scenario == "sync-compress") {
                action->setCurrentIndex(taSynchronize);
                // Synchronization disables compression, overwrite-newer and the archive bit, but
                // compare-after-copy stays available.
                QVERIFY(!form->findChild<QCheckBox*>("CheckCompressUse")->isEnabled());
                QVERIFY(!form->findChild<QCheckBox*>("CheckOverwriteNewer")->isEnabled());
                QVERIFY(!form->findChild<QCheckBox*>("CheckClearArchiveBit")->isEnabled());
                QVERIFY(form->findChild<QCheckBox*>("CheckCompareAfterCopy")->isEnabled());
            }
            Press(form, "ButtonCancel");
        });
        QCOMPARE(texts, message.isEmpty() ? QStringList{} : QStringList{message});
    }

    void navigationTreeHasEveryPageInOrder() {
        auto task = CompleteTask(dir_.path());
        QStringList top, autorun, advanced;
        Edit(*task, [&](TTaskPropertiesForm* form) {
            QTreeWidget* tree = form->Tree();
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                top << tree->topLevelItem(i)->text(0);
            // Items 10 and 11 are Autorun and Schedule and Advanced. With 12 top pages, 5 autorun
            // pages and 10 advanced ones, that gives the 27 pages.
            for (int i = 0; i < tree->topLevelItem(10)->childCount(); ++i)
                autorun << tree->topLevelItem(10)->child(i)->text(0);
            for (int i = 0; i < tree->topLevelItem(11)->childCount(); ++i)
                advanced << tree->topLevelItem(11)->child(i)->text(0);
            QCOMPARE(form->PageCount(), 27);
            Press(form, "ButtonCancel");
        });
        QCOMPARE(top,
                 (QStringList{"General", "Source", "Destination", "File Filters", "Compression",
                              "Encryption", "Old Versions", "Obsolete Files", "Options",
                              "Error Handling", "Autorun and Schedule", "Advanced"}));
        QCOMPARE(autorun, (QStringList{"Internal Schedule", "Media SmartDetect", "Folder Monitor",
                                       "Hot Key", "MS Task Scheduler"}));
        QCOMPARE(advanced,
                 (QStringList{"Run Programs", "Auto Dial", "Hardware Profile", "Limit Bandwith",
                              "Task Password", "Log Settings", "Event Alerts", "CPU Performance",
                              "Power Management", "Email Settings"}));
    }

    void generalTemporaryPresetOnTopOfIncludeAllExcludesBak() {
        auto task = CompleteTask(dir_.path());
        Edit(*task, [](TTaskPropertiesForm* form) {
            auto* filters = form->findChild<FiltersPage*>();
            const auto& presets = FilterPresets();
            // The preset is found by its key, not by a fixed index.
            for (std::size_t i = 0; i < presets.size(); ++i)
                if (std::string(presets[i].Key) == "temporary")
                    filters->AddPreset(static_cast<int>(i));
            Press(form, "ButtonOk");
        });
        // The preset goes above the default include-all rule. a.bak stops at the first rule, while
        // a.txt passes to the second.
        QCOMPARE(task->Filters.size(), std::size_t(2));
        QCOMPARE(task->Filters[0].fnWildcard, std::string("*.TMP;*.BAK"));
        DirEntry bak{"a.bak", {}}, txt{"a.txt", {}};
        // Both entries are given a regular-file mode, so IsIncluded treats them as files.
        bak.facts.mode = txt.facts.mode = S_IFREG | 0644;
        QVERIFY(!IsIncluded(task->Filters, "/src/", bak, "", false));
        QVERIFY(IsIncluded(task->Filters, "/src/", txt, "", false));
    }

    void archiveNameFollowsOnLeavingGeneral() {
        auto task = CompleteTask(dir_.path());
        task->CompressUse = true;
        task->CompressFilename = "old.tar";
        Edit(*task, [](TTaskPropertiesForm* form) {
            auto* archive = form->findChild<QLineEdit*>("EditCompressFilename");
            QCOMPARE(archive->text(), QString("old.tar"));  // opening fixes nothing
            // The archive name is renamed only when General is left. "Weekly" then becomes
            // "Weekly.zip", replacing "old.tar".
            form->ShowPage(0);
            form->findChild<QLineEdit*>("EditName")->setText("Weekly");
            form->ShowPage(4);
            QCOMPARE(form->findChild<QLineEdit*>("EditCompressFilename")->text(),
                     QString("Weekly.zip"));
            Press(form, "ButtonOk");
        });
        QCOMPARE(task->CompressFilename, std::string("Weekly.zip"));
    }

    // The dialog goes through the checks the command line uses: a name another task has
    // is refused with the dialog left open, and a relative destination becomes absolute.
    void sharedTaskChecksRefuseATakenNameAndCompleteFolders() {
        // Another task must hold the name "Mail" for the shared check to refuse it.
        TTask& mail = MainData().AddTask(TMainData::NewTask());
        mail.Name = "Mail";
        auto task = CompleteTask(dir_.path());
        QStringList texts;
        const bool ok = Edit(*task, [&texts](TTaskPropertiesForm* form) {
            form->findChild<QLineEdit*>("EditName")->setText("Mail");
            AnswerBox(QMessageBox::Ok, &texts);
            Press(form, "ButtonOk");
            QVERIFY(form->isVisible());
            form->findChild<QLineEdit*>("EditName")->setText("Letters");
            form->findChild<QLineEdit*>("EditDestLocal")->setText("backup/letters");
            Press(form, "ButtonOk");
        });
        // The extra task is removed before the checks, so a failing check cannot leave it in
        // MainData for later tests.
        MainData().Tasks.pop_back();
        QVERIFY(ok);
        QCOMPARE(texts, QStringList{"Another task is already named \"Mail\": give this one "
                                    "another name."});
        QCOMPARE(task->Name, std::string("Letters"));
        // The relative destination is made absolute against the current working folder.
        QCOMPARE(task->DestLocal, QDir::current().absoluteFilePath("backup/letters").toStdString());
    }

    void rememberedPageOpensNextTime() {
        auto task = CompleteTask(dir_.path());
        Edit(*task, [](TTaskPropertiesForm* form) {
            // The page shown when Cancel is pressed is remembered and opened next time.
            form->ShowPage(7);
            Press(form, "ButtonCancel");
        });
        int opened = -1;
        Edit(*task, [&opened](TTaskPropertiesForm* form) {
            opened = form->CurrentPage();
            // Going back to page 0 before cancelling leaves General remembered for the tests that
            // follow.
            form->ShowPage(0);
            Press(form, "ButtonCancel");
        });
        QCOMPARE(opened, 7);
    }

    void hotKeyValidity() {
        FakeHotKeyRegistrar registrar;
        // Ctrl+Alt+K is marked as held elsewhere, so that combination must read as invalid.
        registrar.HeldElsewhere.insert({'K', kHotKeyCtrl | kHotKeyAlt});
        auto task = CompleteTask(dir_.path());
        QStringList shown;
        Edit(*task, [&shown](TTaskPropertiesForm* form) {
            auto* page = form->findChild<HotKeyPage*>();
            QTest::keyClick(page->Key, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
            shown << page->Key->text() << page->Validity->text();
            QTest::keyClick(page->Key, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
            shown << page->Validity->text();
            Press(form, "ButtonHotKeyNone");
            shown << page->Validity->text();
            QTest::keyClick(page->Key, Qt::Key_F5, Qt::ShiftModifier);
            // Only the key typed after None is written back by OK.
            Press(form, "ButtonOk");
        });
        QCOMPARE(shown, (QStringList{"Ctrl+Alt+B", "Hot key valid!",
                                     "Hot key invalid or already used by another action!", ""}));
        QCOMPARE(task->HotKey, std::uint16_t(0x2000 | 0x74));
    }

    void scheduleRuleDialogPreviewsNextRuns() {
        TTaskScheduleItem rule(Now());
        rule.Kind = skDaily;
        rule.DailyUseStartTime = true;
        rule.DailyStartTime = EncodeTime(2, 0, 0, 0);
        rule.SaveToRegistry(EditScheduleScratchKey());
        ScheduleRuleDialog dialog(rule, 0, true);
        auto* runs = dialog.findChild<QListWidget*>("ListNextRuns");
        // The preview lists five next runs for a daily rule, each at the start time.
        QCOMPARE(runs->count(), 5);
        for (int i = 0; i < runs->count(); ++i)
            QVERIFY2(runs->item(i)->text().endsWith("02:00:00"), qPrintable(runs->item(i)->text()));
        QCOMPARE(dialog.findChild<QLabel*>("LabelScheduleCaption")->text(),
                 QString("Run every day; starting at 02:00:00."));
        // Unlike the other screenshots, this one is saved relative to the current folder.
        QVERIFY(dialog.grab().save(QStringLiteral("task_properties_schedule.png")));
        // Changing the kind changes the caption and the preview at once.
        dialog.findChild<QComboBox*>("ComboScheduleKind")->setCurrentIndex(skAtProgramStartup);
        QCOMPARE(runs->count(), 1);
        QCOMPARE(runs->item(0)->text(), QString("When the event happens"));
        dialog.reject();
        QCOMPARE(rule.Kind, skDaily);  // Cancel leaves the rule as it was
    }

    void filterPreviewShowsWhatIsTakenAndWhy() {
        auto task = CompleteTask(dir_.path());
        // The temporary preset goes on top of the default rule, so the preview must name rule 1 or
        // rule 2 for each file.
        InsertFilterOnTop(task->Filters, PresetRule(*FindFilterPreset("temporary")));
        FilterPreviewDialog dialog(
            MakeFilterPreviewRequest(*task, task->SourceFolders, task->Filters));
        QSignalSpy finished(&dialog, &FilterPreviewDialog::WalkFinished);
        // The preview walks the folders on its own and signals when it is done. The test waits up
        // to ten seconds for that.
        QVERIFY(finished.wait(10000));
        auto* list = dialog.findChild<QTreeWidget*>("ListPreview");
        QMap<QString, QString> rows;
        // Each row is keyed by its path with the temporary folder cut off. Its value is the
        // decision followed by the reason.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows[list->topLevelItem(i)->text(1).mid(dir_.path().size())] =
                list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(2);
        QCOMPARE(rows.value("/src/a.bak"),
                 QString("No rule 1: Exclude files matching the wildcard: \"*.TMP;*.BAK\"."));
        QCOMPARE(rows.value("/src/a.txt"),
                 QString("Yes rule 2: Include files matching the wildcard: \"*.*\"."));
        // b.doc sits in a subfolder, and it is taken because the source includes subfolders.
        QCOMPARE(rows.value("/src/sub/b.doc").left(3), QString("Yes"));
    }

    // A folder that is not there gets a note under the pages, as `add` and `set` warn; it
    // follows the edits, goes for an FTP destination, and never stands in the way of OK.
    void missingFoldersAreNotedNotRefused() {
        auto task = CompleteTask(dir_.path());  // its destination folder does not exist
        const QString missingDest = dir_.path() + "/dst";
        bool ok = Edit(*task, [&](TTaskPropertiesForm* form) {
            auto* note = form->findChild<QLabel*>("NoteMissingFolders");
            QVERIFY(note);
            QVERIFY(note->isVisible());
            QCOMPARE(note->text(), QString("The destination folder \"%1\" does not exist (is its "
                                           "disk plugged in?).")
                                       .arg(missingDest));
            QVERIFY(form->grab().save(QStringLiteral("task_properties_folder_note.png")));
            auto* dest = form->findChild<QLineEdit*>("EditDestLocal");
            // Pointing the destination at a folder that exists hides the note. A missing source
            // then brings it back.
            dest->setText(dir_.path());
            QVERIFY(!note->isVisible());
            form->findChild<QLineEdit*>("EditSourceFolder")->setText(dir_.path() + "/nowhere");
            QVERIFY(note->isVisible());
            QVERIFY(note->text().startsWith("The source folder"));
            dest->setText(missingDest);
            // With both source and destination missing, the note has two lines, one per folder.
            QCOMPARE(note->text().count('\n'), 1);                             // one line each
            form->findChild<QComboBox*>("ComboDestType")->setCurrentIndex(1);  // FTP
            QVERIFY(note->text().startsWith("The source folder"));
            QCOMPARE(note->text().count('\n'), 0);
            form->findChild<QComboBox*>("ComboDestType")->setCurrentIndex(0);
            // OK goes through even though the destination is missing, and the missing path is
            // written back.
            Press(form, "ButtonOk");
            QVERIFY(!form->isVisible());
        });
        QVERIFY(ok);
        QCOMPARE(task->DestLocal, missingDest.toStdString());
    }

    // A server that takes the connection and never answers: the page shows that it
    // waits, stays usable, and a page closed meanwhile gives the check up at once.
    void hostKeyCheckWaitsOnAThreadAndStopsWithThePage() {
        int port = 0;
        // The listener accepts connections on a free loopback port, written into `port`. Its
        // descriptor is closed at the end.
        const int mute = fakes::ListenOnLoopback(port);
        QVERIFY(mute >= 0);
        // The page is built on its own with new, so the time its deletion takes can be measured.
        auto* page = new DestinationPage;
        // Index 2 is SFTP, which shows the host-key check.
        page->TypeChoice->setCurrentIndex(2);  // SFTP
        page->findChild<QLineEdit*>("EditSftpHost")->setText("127.0.0.1");
        page->findChild<QSpinBox*>("SpinSftpPort")->setValue(port);
        auto* check = page->findChild<QPushButton*>("ButtonSftpHostKey");
        auto* status = page->findChild<QLabel*>("LabelSftpHostKeyStatus");
        QSignalSpy finished(page, &DestinationPage::HostKeyCheckFinished);

        check->click();  // returns at once: the connection is made elsewhere
        QVERIFY(!check->isEnabled());
        QCOMPARE(status->text(), QStringLiteral("Connecting to 127.0.0.1..."));
        QTest::qWait(300);  // the window's events go on meanwhile
        QVERIFY(!check->isEnabled());
        QCOMPARE(finished.count(), 0);

        const auto start = std::chrono::steady_clock::now();
        // The check is still waiting on the silent server. Deleting the page must give it up, so
        // it has to return well within ten seconds.
        delete page;
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
        ::close(mute);
    }

    void pagesLookRight() {
        auto task = CompleteTask(dir_.path());
        Edit(*task, [](TTaskPropertiesForm* form) {
            // Screenshots of a chosen set of pages are saved to the current folder.
            for (int page : {0, 1, 2, 3, 12, 21, 23}) {
                form->ShowPage(page);
                QVERIFY(form->grab().save(QStringLiteral("task_properties_page%1.png").arg(page)));
            }
            // The server destinations' forms on the Destination page: SFTP, then S3.
            form->ShowPage(2);
            auto* type = form->findChild<QComboBox*>("ComboDestType");
            for (int choice : {2, 3}) {
                // Indexes 2 and 3 are SFTP and S3. The type goes back to 0 before Cancel.
                type->setCurrentIndex(choice);
                QVERIFY(
                    form->grab().save(QStringLiteral("task_properties_dest%1.png").arg(choice)));
            }
            type->setCurrentIndex(0);
            Press(form, "ButtonCancel");
        });
    }
};

QTEST_MAIN(TaskPropertiesTest)
#include "task_properties_test.moc"
