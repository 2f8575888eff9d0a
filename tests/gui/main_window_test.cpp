// The main window on the offscreen platform: the tree and list selection rules, sorting,
// command states as runs start, moving tasks by drop, the keypad's last-run keys, the
// live log pane, the stored layout and the close rules.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <cstdlib>
#include <functional>

#include "../support/FakeTaskRunControl.h"
#include "app/DialogHooks.h"
#include "app/main_window/GroupTreeWidget.h"
#include "app/main_window/LogPaneModel.h"
#include "app/main_window/MainForm.h"
#include "app/main_window/TaskListModel.h"
#include "engine/log/TaskLogger.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "platform/SettingsStore.h"

using namespace qb;

namespace {

// Builds a task through TMainData::NewTask, sets its name and group and hands ownership to the
// collection, returning a reference to the stored copy. The group need not appear in data.Groups,
// which is how init makes the task in "Gone".
TTask& AddTask(TMainData& data, const std::string& name, const std::string& group) {
    std::unique_ptr<TTask> task = TMainData::NewTask();
    task->Name = name;
    task->BelongToGroup = group;
    return data.AddTask(std::move(task));
}

// Reads the names in the list model's own row order, so a comparison checks both which tasks are
// listed and how they are sorted.
QStringList ListedNames(TQuillbarrowMainForm& form) {
    QStringList names;
    for (int row = 0; row < form.TaskModel()->TaskCount(); ++row)
        names << QString::fromStdString(form.TaskModel()->TaskAt(row)->Name);
    return names;
}

// Runs `act` on the modal dialog once it shows.
void WhenModal(const std::function<void(QWidget*)>& act) {
    // A zero-delay single shot is queued on the event loop. It runs inside the nested loop of the
    // dialog that the next call opens, so it must be armed before that call. A failing QVERIFY
    // here returns from the lambda only, and act is then skipped.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        act(modal);
    });
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // The home variable is set once for the whole run, with overwrite on, to the temporary
    // directory that lives as long as the test object.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        ::setenv("QUILLBARROW_HOME", dir_.path().toLocal8Bit().constData(), 1);
    }

    // Every test starts from an empty settings store, default options and no dialog hooks. It has
    // four tasks: one in each known group, one with no group, and one whose group "Gone" is
    // missing from Groups.
    void init() {
        // dir_ outlives the tests, so the old database must be removed or the next test would
        // inherit its stored layout and options.
        QFile::remove(dir_.filePath("settings.db"));
        auto store = std::make_unique<SettingsStore>(dir_.filePath("settings.db").toStdString());
        QVERIFY(store->IsOpen());
        SettingsStore::SetInstance(std::move(store));
        SetOptions(TOptions{});
        // With every hook empty, commands that need a dialog stay disabled;
        // commandsFollowTheSelectionAndTheRun relies on this.
        Dialogs() = DialogHooks{};
        data_ = std::make_unique<TMainData>();
        data_->Groups = {"Documents", "Photos"};
        AddTask(*data_, "Photo Archive", "Photos");
        AddTask(*data_, "Daily Documents", "Documents");
        AddTask(*data_, "Loose Notes", "");
        AddTask(*data_, "Orphan", "Gone");
        // MakeForm's Exit hook counts into exits_, so the count is reset for each test.
        exits_ = 0;
    }

    // Each test's forms are locals and are already gone, so the collection and the store can be
    // dropped here.
    void cleanup() {
        data_.reset();
        SettingsStore::SetInstance(nullptr);
    }

    // Each row names a tree node and the names expected in the list, in ascending name order,
    // which is the default sort.
    void groupSelectionListsItsTasks_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("All Tasks: every task, a lost group's too")
            << "All Tasks"
            << QStringList{"Daily Documents", "Loose Notes", "Orphan", "Photo Archive"};
        QTest::newRow("a group: its own tasks") << "Documents" << QStringList{"Daily Documents"};
        // "Gone" is only a task's group and not a tree node, so the selection fails and the list
        // is left empty.
        QTest::newRow("unknown node: nothing selected, nothing listed") << "Gone" << QStringList{};
    }

    void groupSelectionListsItsTasks() {
        QFETCH(QString, group);
        QFETCH(QStringList, listed);
        auto form = MakeForm();
        form->SelectGroup(group.toStdString());
        QCOMPARE(ListedNames(*form), listed);
        // Panel 0 stays empty when no node could be selected; otherwise it counts the listed
        // tasks, e.g. "Documents" gives "1 Task(s)".
        QCOMPARE(form->StatusPanelText(0), listed.isEmpty() && group == "Gone"
                                               ? QString()
                                               : QStringLiteral("%1 Task(s)").arg(listed.size()));
    }

    // Clicking the column already sorted flips the order and stores SortOrderAZ false. Clicking
    // another column stores that column and starts ascending again. The sort actions' check marks
    // follow the stored column and order.
    void headerClicksSortAndReverse() {
        auto form = MakeForm();
        QHeaderView* header = form->findChild<QTreeView*>("TaskList")->header();
        QCOMPARE(ListedNames(*form).first(), QStringLiteral("Daily Documents"));
        // Emitting the header signal directly needs no shown window or section geometry.
        emit header->sectionClicked(0);  // the sorted column again: reversed
        QCOMPARE(ListedNames(*form).first(), QStringLiteral("Photo Archive"));
        QCOMPARE(Options()->Main.SortOrderAZ, false);
        // Column 4 is the one SortSourceAction stands for, as the final check shows.
        emit header->sectionClicked(4);  // another column: ascending
        QCOMPARE(Options()->Main.SortColumn, 4);
        QCOMPARE(Options()->Main.SortOrderAZ, true);
        form->Action("SortZAAction")->trigger();
        QCOMPARE(Options()->Main.SortOrderAZ, false);
        QVERIFY(form->Action("SortZAAction")->isChecked());
        QVERIFY(form->Action("SortSourceAction")->isChecked());
    }

    void commandsFollowTheSelectionAndTheRun() {
        // The fake records each run-control call as a text line for as long as it is in scope.
        FakeTaskRunControl runs;
        auto form = MakeForm();
        auto enabled = [&form](const char* name) { return form->Action(name)->isEnabled(); };
        QVERIFY(!form->SelectedTask());
        QVERIFY(!enabled("NewTaskAction"));  // no properties dialog in this program yet
        QVERIFY(!enabled("StartTaskAction") && !enabled("StopTaskAction"));
        Dialogs().EditTaskProperties = [](QWidget*, TMainData&, TTask&) { return false; };
        // Installing the hook does not change the action by itself; CheckState recomputes every
        // command's enabled state.
        form->CheckState();
        QVERIFY(enabled("NewTaskAction"));

        TTask* task = data_->FindByName("Daily Documents").front();
        form->SelectTask(task);
        QVERIFY(enabled("StartTaskAction") && !enabled("PauseTaskAction"));
        form->Action("StartTaskAction")->trigger();
        // A start from the command is recorded with the "manual" kind and the task's ID.
        QCOMPARE(runs.Calls, std::vector<std::string>{"Start " + task->ID + " manual"});
        QVERIFY(!enabled("StartTaskAction") && enabled("PauseTaskAction") &&
                enabled("StopTaskAction"));
        form->Action("PauseTaskAction")->trigger();
        // Pause maps to a Suspend call on the same task.
        QCOMPARE(runs.Calls.back(), "Suspend " + task->ID);

        // Stop asks first; No leaves the run alone, Yes stops it.
        WhenModal(
            [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
        // Answering No must leave the last recorded call as the earlier Suspend, so no Stop was
        // sent.
        form->Action("StopTaskAction")->trigger();
        QCOMPARE(runs.Calls.back(), "Suspend " + task->ID);
        WhenModal([](QWidget* box) {
            QVERIFY(static_cast<QMessageBox*>(box)->text().contains("abort \"Daily Documents\""));
            static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
        });
        form->Action("StopTaskAction")->trigger();
        QCOMPARE(runs.Calls.back(), "Stop " + task->ID);
        // Panel 1 shows the running count, read here after the stop through the fake.
        QCOMPARE(form->StatusPanelText(1), QStringLiteral("1 Task(s) Running"));
    }

    // Another program changed the store and the collection was loaded again: the list
    // refills and keeps the selected task by its ID, never touching the freed tasks.
    void reloadedCollectionKeepsTheSelectionById() {
        // The form selects "Loose Notes", then every task is moved out of the collection and
        // replaced by a copy with the same ID, as a reload would do.
        auto form = MakeForm();
        TTask* before = data_->FindByName("Loose Notes").front();
        const std::string id = before->ID;
        form->SelectTask(before);
        // Moving the owners out leaves data_ empty while the form may still hold pointers into
        // these old tasks.
        std::vector<std::unique_ptr<TTask>> freed;
        for (auto& task : data_->Tasks) freed.push_back(std::move(task));
        data_->Tasks.clear();
        for (const auto& old : freed) {
            TTask& copy = AddTask(*data_, old->Name, old->BelongToGroup);
            // The copy keeps the old ID, which is the only thing that links it to the previous
            // selection.
            copy.ID = old->ID;
        }
        // Scribbled over, as freed memory may be.
        for (const auto& old : freed) old->ID.assign(64, '?');
        // The refill must find the selected task by the ID it stored, not through the old pointer,
        // whose ID is now question marks.
        form->UpdateListView();
        // The old tasks are destroyed here, so any pointer the form still kept would dangle when
        // FollowLog reads the selected task below.
        freed.clear();
        QVERIFY(form->SelectedTask());
        QCOMPARE(form->SelectedTask()->ID, id);
        QVERIFY(form->SelectedTask() != before);
        form->FollowLog();
    }

    // Forms made here have no Exit hook; instead this form gets TaskAdded and SaveAll, each
    // counted by the test.
    void newTaskJoinsTheSelectedGroupAndMayRunAtOnce() {
        FakeTaskRunControl runs;
        // The hook names the new task and reports acceptance, as the properties dialog would.
        Dialogs().EditTaskProperties = [](QWidget*, TMainData&, TTask& task) {
            task.Name = "Fresh";
            return true;
        };
        std::vector<std::string> armed;
        int saves = 0;
        MainWindowServices services;
        services.TaskAdded = [&armed](TTask& task) { armed.push_back(task.Name); };
        services.SaveAll = [&saves] { ++saves; };
        TQuillbarrowMainForm form(*data_, services);
        // The selected tree node becomes the new task's group.
        form.SelectGroup("Photos");
        // Armed before the trigger: the question after a new task is added asks whether to run it
        // now, and Yes starts it.
        WhenModal([](QWidget* box) {
            QVERIFY(static_cast<QMessageBox*>(box)->text().contains("run it right now"));
            static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
        });
        form.Action("NewTaskAction")->trigger();
        TTask* fresh = data_->FindByName("Fresh").front();
        QCOMPARE(fresh->BelongToGroup, std::string("Photos"));
        QCOMPARE(form.SelectedTask(), fresh);
        // TaskAdded fires once with the new task, the run starts as a manual one, and everything
        // is saved once.
        QCOMPARE(armed, std::vector<std::string>{"Fresh"});
        QCOMPARE(runs.Calls, std::vector<std::string>{"Start " + fresh->ID + " manual"});
        QCOMPARE(saves, 1);
        // Cancelled: nothing added.
        Dialogs().EditTaskProperties = [](QWidget*, TMainData&, TTask&) { return false; };
        const std::size_t count = data_->Tasks.size();
        form.Action("NewTaskAction")->trigger();
        QCOMPARE(data_->Tasks.size(), count);
    }

    void droppedTaskMovesToTheGroup() {
        auto form = MakeForm();
        TTask* task = data_->FindByName("Loose Notes").front();
        // The drop carries the task's ID as text and the target group's name; an empty name,
        // below, clears the task's group.
        emit form->GroupTree()->taskDropped(QString::fromStdString(task->ID), "Photos");
        QCOMPARE(task->BelongToGroup, std::string("Photos"));
        form->SelectGroup("Photos");
        // The moved task now lists in Photos, sorted ascending ahead of "Photo Archive".
        QCOMPARE(ListedNames(*form), (QStringList{"Loose Notes", "Photo Archive"}));
        emit form->GroupTree()->taskDropped(QString::fromStdString(task->ID), QString());
        QCOMPARE(task->BelongToGroup, std::string());
    }

    void keypadMovesTheLastRunByADay() {
        auto form = MakeForm();
        TTask* task = data_->FindByName("Loose Notes").front();
        // LastRun counts days, so a step of 1.0 moves the date by one day and keeps the fraction:
        // 45000.5, then +1 gives 45001.5, and two −1 steps give 44999.5.
        task->LastRun = 45000.5;
        form->SelectTask(task);
        QWidget* list = form->findChild<QTreeView*>("TaskList");
        QTest::keyClick(list, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(task->LastRun, 45001.5);
        QTest::keyClick(list, Qt::Key_Minus, Qt::KeypadModifier);
        QTest::keyClick(list, Qt::Key_Minus, Qt::KeypadModifier);
        QCOMPARE(task->LastRun, 44999.5);
        // Plus without the keypad modifier is ignored by the list.
        QTest::keyClick(list, Qt::Key_Plus);  // not the keypad's: no change
        QCOMPARE(task->LastRun, 44999.5);
    }

    void logPaneFollowsALargeLogAndCopiesSearchesClears() {
        auto form = MakeForm();
        TTask* task = data_->FindByName("Daily Documents").front();
        // The logger is attached before the task is selected, so the pane follows this task's log.
        task->Logger = std::make_shared<TTaskLogger>(task);
        form->SelectTask(task);
        constexpr int kLines = 100000;
        for (int i = 0; i < kLines; ++i)
            task->Logger->LogMessage(4, "Copying file" + std::to_string(i));
        // FollowLog pulls in the new lines and moves the current row to the last one, row 99999.
        form->FollowLog();
        QTableView* view = form->LogView();
        QCOMPARE(form->LogModel()->rowCount(), kLines);
        QCOMPARE(view->selectionModel()->currentIndex().row(), kLines - 1);
        // The number column counts from 1: row 41 shows 42.
        QCOMPARE(form->LogModel()->index(41, LogPaneModel::ColumnNumber).data().toInt(), 42);

        view->selectionModel()->select(
            form->LogModel()->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->selectionModel()->select(form->LogModel()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Selected rows are joined with "\n\r", in that order, and each row's text ends in ": "
        // followed by the message.
        const QStringList rows = form->SelectedLogText().split("\n\r");
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].endsWith(": Copying file0") && rows[1].endsWith(": Copying file1"));

        // The current row is moved to the top, so the search starts there.
        view->selectionModel()->setCurrentIndex(form->LogModel()->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect);
        // Search again stays disabled until a first search has run.
        QVERIFY(!form->Action("LogSearchAgainAction")->isEnabled());
        // With these flags the upper-case text matches "Copying file99999" on the last row and
        // makes it current; repeating from there with the third flag set finds nothing more.
        QVERIFY(form->SearchLog(LogSearch{"FILE99999", true, false}));
        QCOMPARE(view->selectionModel()->currentIndex().row(), kLines - 1);
        QVERIFY(form->Action("LogSearchAgainAction")->isEnabled());
        QVERIFY(!form->SearchLog(LogSearch{"FILE99999", true, true}));

        // Clearing empties the pane but still shows messages logged later once FollowLog runs.
        form->Action("LogClearAction")->trigger();
        QCOMPARE(form->LogModel()->rowCount(), 0);
        task->Logger->LogMessage(6, "late");
        form->FollowLog();
        QCOMPARE(form->LogModel()->rowCount(), 1);
    }

    void layoutAndSelectionComeBackAtTheNextStart() {
        {
            // The first form sets the size, hides two panels and selects a group and a task.
            // SaveWindowState writes all of this to the options, including CurrentGroup.
            auto form = MakeForm();
            form->resize(700, 500);
            form->Action("TipsPanelAction")->trigger();
            form->Action("LogPanelAction")->trigger();
            QVERIFY(!form->Action("TipsPanelAction")->isChecked());
            form->SelectGroup("Photos");
            form->SelectTask(data_->FindByName("Photo Archive").front());
            form->SaveWindowState();
            QCOMPARE(Options()->Main.CurrentGroup, std::string("Photos"));
        }
        // The second form is built from the stored options alone and must bring back the panels,
        // the size, the group and the task.
        auto form = MakeForm();
        QVERIFY(!form->Action("TipsPanelAction")->isChecked());
        QVERIFY(!form->Action("LogPanelAction")->isChecked());
        QVERIFY(form->Action("GroupsPanelAction")->isChecked());
        QCOMPARE(form->size(), QSize(700, 500));
        std::string group;
        QVERIFY(form->SelectedGroup(group));
        QCOMPARE(group, std::string("Photos"));
        QVERIFY(form->SelectedTask());
        QCOMPARE(form->SelectedTask()->Name, std::string("Photo Archive"));
        // The stored names are used once, then the window keeps its own selection.
        QCOMPARE(Options()->Main.CurrentGroup, std::string());
    }

    void logHeightScalesWithTheWindow() {
        auto form = MakeForm();
        // The window must be shown and exposed so that resizing actually lays out the splitter.
        form->resize(800, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* splitter = form->findChild<QSplitter*>("LogSplitter");
        splitter->setSizes({300, 150});
        // The size is read back after setSizes, because the splitter may adjust the requested
        // values.
        const int before = splitter->sizes().at(1);
        form->resize(800, 900);
        const int after = splitter->sizes().at(1);
        // Growing the height from 600 to 900 should grow the log pane by the same 3/2, e.g. 150 to
        // about 225, allowing 4 pixels for handles and margins.
        QVERIFY2(qAbs(after - before * 3 / 2) <= 4,
                 qPrintable(QStringLiteral("log %1 -> %2").arg(before).arg(after)));
    }

    void tipsMoveOnAndOfferTheirHelp() {
        auto form = MakeForm();
        // The first tip comes from the default options; one step forward stores LastTip 1, and one
        // step back shows the first tip again.
        const QString first = form->TipText();
        form->Action("NextTipAction")->trigger();
        QVERIFY(form->TipText() != first);
        QCOMPARE(Options()->Main.LastTip, 1);
        form->Action("PreviousTipAction")->trigger();
        QCOMPARE(form->TipText(), first);
        // The current tip offers further help, so MoreHelpAction is enabled.
        QVERIFY(form->Action("MoreHelpAction")->isEnabled());
    }

    void closeRules() {
        auto form = MakeForm();
        form->show();
        // Keep running: with no notification area (offscreen) the window goes to the task
        // bar, and the user is told why, once.
        UpdateOptions([](TOptions& o) { o.Startup.StartupShutDownAtClose = false; });
        // Two closes while staying open show the explanation box once: a second box with that
        // object name would make the count 2.
        form->close();
        form->close();
        QCOMPARE(form->findChildren<QMessageBox*>("NoTrayMessage").size(), 1);
        QCOMPARE(exits_, 0);
        // Without a notification area the window is minimized instead of hidden, and Exit is never
        // called.
        QVERIFY(form->isMinimized());

        // Shutting down at close asks; No keeps the program.
        UpdateOptions([](TOptions& o) { o.Startup.StartupShutDownAtClose = true; });
        // showNormal restores the minimized window before the next close.
        form->showNormal();
        // The shutdown question is a dialog with named buttons rather than a QMessageBox, so its
        // buttons are found by object name.
        WhenModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("NoButton")->click(); });
        form->close();
        QCOMPARE(exits_, 0);
        // Yes with "Don't show this message again" ends it and asks no more.
        WhenModal([](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Quillbarrow Shutdown"));
            dialog->findChild<QCheckBox*>("DontShowCheckBox")->setChecked(true);
            dialog->findChild<QPushButton*>("YesButton")->click();
        });
        form->close();
        // Yes calls Exit once and hides the window; the checked box stores StartupConfirmShutdown
        // false.
        QCOMPARE(exits_, 1);
        QVERIFY(!form->isVisible());
        QCOMPARE(Options()->Startup.StartupConfirmShutdown, false);
        // With confirmation off, close exits at once and adds a second Exit.
        form->close();  // no dialog now
        QCOMPARE(exits_, 2);
    }

  private:
    // Exit only counts into exits_, so a close that would end the program can be checked without
    // ending the test run.
    std::unique_ptr<TQuillbarrowMainForm> MakeForm() {
        MainWindowServices services;
        services.Exit = [this] { ++exits_; };
        return std::make_unique<TQuillbarrowMainForm>(*data_, services);
    }

    // Holds settings.db for every test; its path is the one given to the home variable in
    // initTestCase.
    QTemporaryDir dir_;
    std::unique_ptr<TMainData> data_;
    int exits_ = 0;
};

// QTEST_MAIN creates the application object and runs every private slot; the .moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
