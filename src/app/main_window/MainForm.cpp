/*
 * The main window: it builds its actions, menus, tool bar, panels and status bar, restores the
 * stored layout, tip and group selection, and starts a timer that makes the log pane follow the
 * selected task's log. CheckState is the hub that the selection handlers and the refreshes end in:
 * it records the selected task's ID, switches the log pane, gathers facts for ComputeCommandStates
 * and applies the answer to the actions, the tray icon, the task rows and the status bar. The
 * current group and task go into the options on SaveWindowState and are cleared once
 * UpdateTreeView and UpdateListView have read them back. A close never destroys the window:
 * DecideClose chooses between hiding, minimising and ending through services_.Exit.
 */
#include "app/main_window/MainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>

#include "app/DialogHooks.h"
#include "app/main_window/GroupTreeWidget.h"
#include "app/main_window/LogPaneModel.h"
#include "app/main_window/MainStatusTexts.h"
#include "app/main_window/MainTrayIcon.h"
#include "app/main_window/ProgramTips.h"
#include "app/main_window/ShutdownForm.h"
#include "app/main_window/TaskListModel.h"
#include "app/main_window/WindowCloseRules.h"
#include "common/Utils.h"
#include "common/language.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// How often the log pane looks for new records of the selected task.
constexpr int kLogFollowMilliseconds = 200;

}  // namespace

TQuillbarrowMainForm::TQuillbarrowMainForm(TMainData& data, MainWindowServices services,
                                           QWidget* parent)
    : QMainWindow(parent), data_(data), services_(std::move(services)) {
    setObjectName(QStringLiteral("QuillbarrowMainForm"));
    setWindowTitle(QStringLiteral("Quillbarrow"));
    setAccessibleName(QStringLiteral("Quillbarrow"));
    resize(900, 640);
    // The build steps come first: the layout, the tip, the tree fill and CheckState below all work
    // on the actions and panels they create.
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildCentre();
    BuildStatusBar();

    MainTrayIcon::Commands tray;
    tray.Show = [this] { ShowFromTray(); };
    tray.Hide = [this] { HideToTray(); };
    tray.TogglePauseAll = [this] { ToggleGlobalSuspend(); };
    tray.Help = [this] { HelpContents(); };
    tray.About = [this] { ShowAbout(); };
    // reallyExit_ is set before close() so that closeEvent hands it to DecideClose and the close
    // can end the program instead of hiding the window.
    tray.Exit = [this] {
        reallyExit_ = true;
        close();
    };
    tray_ = std::make_unique<MainTrayIcon>(tray, this);

    ApplyViewSettings();
    // The 180-pixel width reaches the window only through ApplyLayout, which runs only when
    // ReadMainLayout returns true.
    MainLayout layout;
    layout.GroupsPanelWidth = 180;
    if (ReadMainLayout(layout)) ApplyLayout(layout);
    // ShowTip replaces a stored index outside the tip list with 0 and writes the index it used
    // back into the options.
    tipIndex_ = Options()->Main.LastTip;
    ShowTip(tipIndex_);
    UpdateTreeView();
    // The timer is a child of the window, so it stops and is freed with it.
    logTimer_ = new QTimer(this);
    connect(logTimer_, &QTimer::timeout, this, &TQuillbarrowMainForm::FollowLog);
    logTimer_->start(kLogFollowMilliseconds);
    CheckState();
}

TQuillbarrowMainForm::~TQuillbarrowMainForm() = default;

// Null for a name not in actions_; the callers in this file use the result without a check, so
// each name they pass must be registered.
QAction* TQuillbarrowMainForm::Action(const QString& objectName) const {
    const auto found = actions_.find(objectName);
    return found == actions_.end() ? nullptr : found->second;
}

// ---- Selection ----

TTask* TQuillbarrowMainForm::SelectedTask() const {
    // Only the first selected row counts when several are selected.
    const QModelIndexList rows = taskDetails_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    return taskModel_->TaskAt(rows.first().row());
}

bool TQuillbarrowMainForm::SelectedGroup(std::string& name) const {
    return groupTree_->SelectedGroup(name);
}

void TQuillbarrowMainForm::SelectGroup(const std::string& name) {
    groupTree_->Fill(data_.Groups, name);
    GroupSelectionChanged();
}

void TQuillbarrowMainForm::SelectTask(const TTask* task) {
    const int row = taskModel_->RowOf(task);
    // A task that is not in the current list clears the selection instead of leaving the previous
    // task selected.
    if (row < 0) {
        taskDetails_->selectionModel()->clearSelection();
    } else {
        const QModelIndex index = taskModel_->index(row, 0);
        taskDetails_->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        taskDetails_->scrollTo(index);
    }
    CheckState();
}

void TQuillbarrowMainForm::GroupSelectionChanged() {
    UpdateListView();
    CheckState();
}

void TQuillbarrowMainForm::SelectedTaskChanged() {
    CheckState();
}

// ---- Refreshes ----

void TQuillbarrowMainForm::UpdateTreeView() {
    std::string select;
    const std::string stored = Options()->Main.CurrentGroup;
    // A stored group that is gone, or the root stored under the name another language
    // gives it ("All Tasks" read back in German), selects the root.
    const bool storedExists =
        std::find(data_.Groups.begin(), data_.Groups.end(), stored) != data_.Groups.end();
    // A stored group wins: it is selected if it is still in data_.Groups, else the root. Without a
    // stored group the tree's current selection is kept, and with none the root is taken.
    if (!stored.empty())
        select = storedExists ? stored : TMainData::AllTasksName();
    else if (!groupTree_->SelectedGroup(select))
        select = TMainData::AllTasksName();
    groupTree_->Fill(data_.Groups, select);
    // Cleared once used, so a later refill keeps what the user selected rather than the group
    // stored at the last save.
    UpdateOptions([](TOptions& o) { o.Main.CurrentGroup.clear(); });
    UpdateListView();
}

void TQuillbarrowMainForm::UpdateListView() {
    // By the ID taken when it was selected: the collection may have just been loaded
    // again, and the rows still point at the tasks it freed.
    std::string keep = Options()->Main.CurrentProject;
    // A project stored by SaveWindowState wins over the ID taken by the last CheckState; it too is
    // cleared below after this first use.
    if (keep.empty()) keep = selectedTaskId_;
    std::string group;
    const bool hasGroup = groupTree_->SelectedGroup(group);
    {
        // The selection model stays silent during the refill and the reselection; the one
        // CheckState at the end takes the new state.
        const QSignalBlocker blocker(taskDetails_->selectionModel());
        taskModel_->Refill(data_, hasGroup ? &group : nullptr);
        // -1 when the kept task is not in the refilled list, which leaves the list with no
        // selection.
        const int row = keep.empty() ? -1 : taskModel_->RowOfId(keep);
        if (row >= 0)
            taskDetails_->selectionModel()->setCurrentIndex(
                taskModel_->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!Options()->Main.CurrentProject.empty())
        UpdateOptions([](TOptions& o) { o.Main.CurrentProject.clear(); });
    CheckState();
}

void TQuillbarrowMainForm::UpdateAll() {
    UpdateTreeView();
    CheckState();
}

void TQuillbarrowMainForm::CheckState() {
    TTask* task = SelectedTask();
    // Kept as an ID rather than a pointer, so UpdateListView can find the task again after the
    // collection was reloaded.
    selectedTaskId_ = task ? task->ID : std::string();
    // The log pane switches to the newly selected task at once.
    if (task != shownTask_ || (task && logModel_->Task() != task)) {
        shownTask_ = task;
        logModel_->ShowTask(task);
        if (task && logModel_->rowCount() > 0) logView_->scrollToBottom();
    }
    Action("LogHistoryAction")->setEnabled(task != nullptr);
    MainCommandFacts facts;
    facts.HasTask = task != nullptr;
    facts.TaskRunning = task && task->Running;
    facts.TaskSuspended = task && task->Running && task->StateImageIndex() == 4;
    std::string group;
    facts.HasGroupNode = groupTree_->SelectedGroup(group);
    if (facts.HasGroupNode) {
        facts.RootNodeSelected = groupTree_->RootSelected();
        // The group facts are gathered only for a selected node; otherwise they keep their false
        // and zero defaults.
        facts.GroupTaskCount = data_.CountTasks(group);
        facts.GroupHasIdleTask = data_.HasIdleTask(group);
        facts.GroupHasRunning = data_.HasRunning(group);
    }
    const auto options = Options();
    facts.GlobalSuspend = options->Main.Suspend;
    facts.SchedulerDisabled = options->Main.DisableScheduler;
    facts.HasLastSearchText = !lastSearch_.Text.isEmpty();
    const DialogHooks& dialogs = Dialogs();
    // Each hook is a callable that tests false when unset, and a command whose dialog hook is
    // unset stays disabled.
    facts.HasPropertiesDialog = static_cast<bool>(dialogs.EditTaskProperties);
    facts.HasPreferencesDialog = static_cast<bool>(dialogs.ShowPreferences);
    facts.HasShortcutDialog = static_cast<bool>(dialogs.CreateTaskShortcut);
    facts.HasRestoreBrowser = static_cast<bool>(dialogs.OpenRestoreBrowser);
    facts.HasPreviewDialog = static_cast<bool>(dialogs.PreviewTask);
    facts.HasImportWizard = static_cast<bool>(dialogs.RunTaskImportWizard);
    facts.HasInitialWizard = static_cast<bool>(dialogs.RunInitialWizard);
    facts.HasMaintenanceWizard = static_cast<bool>(dialogs.RunSettingsMaintenanceWizard);

    const MainCommandStates states = ComputeCommandStates(facts);
    // Only checkable actions take the Checked state; the others take Enabled alone.
    for (const auto& [command, action] : commandActions_) {
        action->setEnabled(states[command].Enabled);
        if (action->isCheckable()) action->setChecked(states[command].Checked);
    }
    // These preference pages are not among the MainCommand values and follow the preferences
    // dialog hook directly.
    for (const char* name : {"StartupOptionsAction", "GlobalPerformanceAction", "LogDisplayAction",
                             "InterfaceLanguageAction", "ExternalCompressorsAction",
                             "ExternalEncryptorsAction", "TaskDefaultsAction", "LogOptionsAction"})
        Action(QString::fromLatin1(name))->setEnabled(facts.HasPreferencesDialog);
    // isVisibleTo(this) reads the panel's own visibility, so the ticks stay right while the window
    // itself is hidden in the tray.
    Action("ToolBarAction")->setChecked(toolBar_->isVisibleTo(this));
    Action("GroupsPanelAction")->setChecked(groupTree_->isVisibleTo(this));
    Action("LogPanelAction")->setChecked(logPanel_->isVisibleTo(this));
    Action("TipsPanelAction")->setChecked(tipsPanel_->isVisibleTo(this));
    Action("StatusBarAction")->setChecked(statusBar()->isVisibleTo(this));
    // value() gives null for a stored index outside the group's actions, and then no style or
    // column is ticked.
    if (QAction* style = viewStyles_->actions().value(options->Main.ViewStyle))
        style->setChecked(true);
    if (QAction* column = sortColumns_->actions().value(options->Main.SortColumn))
        column->setChecked(true);
    Action(options->Main.SortOrderAZ ? "SortAZAction" : "SortZAAction")->setChecked(true);
    Action("MoreHelpAction")->setEnabled(!tipTopic_.empty());
    if (tray_) {
        tray_->SetPauseAllChecked(options->Main.Suspend);
        tray_->SetActivity(ProgramActivityOf(data_, options->Main.Suspend));
    }
    taskModel_->RefreshRows();
    RefreshStatusBar();
}

void TQuillbarrowMainForm::UpdateStatusBar(TTask&) {
    RefreshStatusBar();
}

void TQuillbarrowMainForm::RefreshStatusBar() {
    std::string group;
    const bool hasGroup = groupTree_->SelectedGroup(group);
    TTask* task = SelectedTask();
    const MainStatusTexts texts = ComputeStatusTexts(data_, hasGroup ? &group : nullptr, task);
    const QString panels[] = {QString::fromStdString(texts.Tasks),
                              QString::fromStdString(texts.Running),
                              QString::fromStdString(texts.Progress)};
    // The first two panels are resized only when their text changes, to the text's width plus 20
    // pixels; the third takes whatever the text is each time.
    for (int i = 0; i < 2; ++i) {
        if (statusPanels_[i]->text() == panels[i]) continue;
        statusPanels_[i]->setText(panels[i]);
        statusPanels_[i]->setAccessibleDescription(panels[i]);
        statusPanels_[i]->setFixedWidth(
            statusPanels_[i]->fontMetrics().horizontalAdvance(panels[i]) + 20);
    }
    statusText_ = panels[2];
    statusPanels_[2]->setText(statusText_);
    statusPanels_[2]->setAccessibleDescription(statusText_);
    // The bar shows only for a selected running task with a progress text; std::stoi reads the
    // leading number, so "42%" sets 42.
    const std::string percent = task && task->Running ? task->ProgressText() : std::string();
    progress_->setVisible(!percent.empty());
    if (!percent.empty()) progress_->setValue(std::stoi(percent));
}

QString TQuillbarrowMainForm::StatusPanelText(int panel) const {
    if (panel < 0 || panel > 2) return {};
    return statusPanels_[panel]->text();
}

// ---- Log pane ----

void TQuillbarrowMainForm::FollowLog() {
    if (followingLog_) return;  // a dialog's loop inside a refresh must not re-enter it
    followingLog_ = true;
    // shownTask_ is set by CheckState; this brings the model back to it when the model's task
    // differs.
    if (logModel_->Task() != shownTask_) logModel_->ShowTask(shownTask_);
    // Follow is true when rows were added or removed; the last row is then selected and scrolled
    // to, so the pane keeps to the newest record.
    if (logModel_->Follow() && logModel_->rowCount() > 0) {
        const int last = logModel_->rowCount() - 1;
        logView_->selectionModel()->setCurrentIndex(
            logModel_->index(last, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        logView_->scrollTo(logModel_->index(last, 0));
    }
    followingLog_ = false;
}

QString TQuillbarrowMainForm::SelectedLogText() const {
    const std::vector<TLogItem>* items = logModel_->Items();
    if (!items) return {};
    std::vector<int> rows;
    for (const QModelIndex& index : logView_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows comes in the order the rows were selected; sorting makes the copied text follow
    // the log's order.
    std::sort(rows.begin(), rows.end());
    return LogCopyText(*items, rows);
}

bool TQuillbarrowMainForm::SearchLog(const LogSearch& search) {
    // The search text is kept and CheckState run before searching, so Search Again is enabled even
    // when this search finds nothing.
    lastSearch_ = search;
    CheckState();
    const std::vector<TLogItem>* items = logModel_->Items();
    if (!items) return false;
    const QModelIndex current = logView_->selectionModel()->currentIndex();
    const int row = FindLogRow(*items, current.isValid() ? current.row() : -1, search);
    // Items may already hold records that Follow has not yet turned into rows; a hit among them is
    // not shown and counts as no hit.
    if (row < 0 || row >= logModel_->rowCount()) return false;
    const QModelIndex index = logModel_->index(row, 0);
    logView_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    logView_->scrollTo(index);
    return true;
}

// ---- Tips ----

void TQuillbarrowMainForm::ShowTip(int index) {
    const std::vector<std::string>& lines = ProgramTipLines();
    if (index < 0 || index >= static_cast<int>(lines.size())) index = 0;
    tipIndex_ = index;
    const ProgramTip tip = ParseTipLine(lines[static_cast<std::size_t>(index)]);
    tipTopic_ = tip.Topic;
    tipText_->setPlainText(QString::fromStdString(tip.Text));
    Action("MoreHelpAction")->setEnabled(!tipTopic_.empty());
    // Stored on each change, so the next start continues from the tip shown last.
    UpdateOptions([index](TOptions& o) { o.Main.LastTip = index; });
}

QString TQuillbarrowMainForm::TipText() const {
    return tipText_->toPlainText();
}

void TQuillbarrowMainForm::NextTip() {
    ShowTip(NextTipIndex(tipIndex_, static_cast<int>(ProgramTipLines().size())));
}

void TQuillbarrowMainForm::PreviousTip() {
    ShowTip(PreviousTipIndex(tipIndex_, static_cast<int>(ProgramTipLines().size())));
}

void TQuillbarrowMainForm::MoreHelp() {
    if (!tipTopic_.empty()) OpenHelp(tipTopic_);
}

// ---- Window behaviour ----

void TQuillbarrowMainForm::WhenActivated() {
    // Each activation moves on one tip.
    NextTip();
    taskViews_->setEnabled(true);
    if (Options()->Main.FirstStart && Dialogs().RunInitialWizard) {
        // FirstStart is cleared before the wizard is queued, so a second activation before it
        // opens does not queue it again.
        UpdateOptions([](TOptions& o) { o.Main.FirstStart = false; });
        // Not from inside the activation: the wizard is a modal dialog of its own.
        QTimer::singleShot(0, this, [this] { RunInitialWizard(); });
    }
    setWindowTitle(QString::fromStdString(Version().ProductName));
}

void TQuillbarrowMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only the change that makes this window active counts, not the one that deactivates it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) WhenActivated();
}

void TQuillbarrowMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The log keeps its share of the window: its height scales with the window's.
    const int height = event->size().height();
    const int before = event->oldSize().height();
    if (before > 0 && height != before && logPanel_->isVisibleTo(this)) {
        QList<int> sizes = vertical_->sizes();
        if (sizes.size() == 2) {
            const int total = sizes[0] + sizes[1];
            // Example: panes of 400 and 200 and a window growing from 600 to 900 pixels: log = 200
            // * 900 / 600 = 300, within 10 and 590, so the panes become 300 and 300.
            const int log = std::clamp(sizes[1] * height / before, 10, std::max(total - 10, 10));
            vertical_->setSizes({total - log, log});
        }
    }
}

void TQuillbarrowMainForm::ShowFromTray() {
    // A minimised window must be restored to its normal state; show() alone would leave it
    // minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TQuillbarrowMainForm::HideToTray() {
    hide();
}

void TQuillbarrowMainForm::ShowTrayIcon(bool visible) {
    if (tray_) tray_->SetVisible(visible);
}

void TQuillbarrowMainForm::closeEvent(QCloseEvent* event) {
    // The window is never destroyed by a close: the program ends (or not) around it.
    event->ignore();
    CloseFacts facts;
    const auto options = Options();
    facts.ShutDownAtClose = options->Startup.StartupShutDownAtClose;
    facts.ReallyExit = reallyExit_;
    facts.ConfirmShutdown = options->Startup.StartupConfirmShutdown;
    facts.TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    // DecideClose weighs the shut-down-at-close and confirm options, reallyExit_ and whether a
    // tray exists.
    switch (DecideClose(facts)) {
        case CloseAction::HideToTray:
            HideToTray();
            return;
        case CloseAction::Minimize:
            showMinimized();
            if (!noTrayTold_) {
                noTrayTold_ = true;
                // Not modal: a forwarded "/EXIT" is answered at once, and its sender must
                // not wait until someone reads this.
                auto* box = new QMessageBox(
                    QMessageBox::Information, QStringLiteral("Quillbarrow"),
                    QStringLiteral("This desktop has no notification area, so Quillbarrow "
                                   "stays in the task bar to keep running your scheduled tasks. "
                                   "To end it, choose Exit with \"Shut down at close\" set in "
                                   "the startup options, or run: quillbarrow /EXITNOW"),
                    QMessageBox::Ok, this);
                box->setObjectName(QStringLiteral("NoTrayMessage"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::NonModal);
                box->show();
            }
            return;
        case CloseAction::AskThenExit:
            if (!TShutdownForm::ConfirmExit(this)) {
                // Refused: closing goes back to hiding the window.
                reallyExit_ = false;
                return;
            }
            break;
        case CloseAction::Exit:
            break;
    }
    // Every path that ends the program comes here: the window and the tray icon are hidden first,
    // then services_.Exit is called if it is set.
    reallyExit_ = true;
    hide();
    if (tray_) tray_->SetVisible(false);
    if (services_.Exit) services_.Exit();
}

bool TQuillbarrowMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Events arrive while the panels are still being built.
    if (!logView_ || !taskDetails_ || !taskIcons_) return QMainWindow::eventFilter(watched, event);
    const bool onLog = watched == logView_ || watched == logView_->viewport();
    const bool onTasks = watched == taskDetails_ || watched == taskIcons_ ||
                         watched == taskDetails_->viewport() || watched == taskIcons_->viewport();
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Exactly Ctrl with S: Ctrl+Shift+S and similar keys are not taken.
        const bool ctrlS = key->key() == Qt::Key_S && key->modifiers() == Qt::ControlModifier;
        const bool keypad = key->modifiers() & Qt::KeypadModifier;
        const bool plusMinus =
            keypad && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus);
        // Ctrl+S on the log saves it; keypad + or - on either task list moves the selected task's
        // last run by +1 or -1.
        if ((onLog && ctrlS) || (onTasks && plusMinus)) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();  // the key goes to the pane, not to a window shortcut
                return true;
            }
            if (ctrlS)
                LogSaveAs();
            else
                ShiftLastRun(key->key() == Qt::Key_Plus ? 1 : -1);
            return true;
        }
    }
    if (event->type() == QEvent::Enter && (onLog || onTasks)) {
        // Column widths go into the options whenever the pointer comes over the lists.
        UpdateOptions([this](TOptions& o) {
            // The pointers follow the task list's column order, and the loop assumes
            // TaskListModel::kColumnCount is at most these six.
            int* widths[] = {&o.Main.ViewSizeName,    &o.Main.ViewSizeType,
                             &o.Main.ViewSizeLastRun, &o.Main.ViewSizeNextRun,
                             &o.Main.ViewSizeSource,  &o.Main.ViewSizeDestination};
            for (int i = 0; i < TaskListModel::kColumnCount; ++i)
                *widths[i] = taskDetails_->columnWidth(i);
            o.LogDisplay.LogViewSizeNum = logView_->columnWidth(LogPaneModel::ColumnNumber);
            o.LogDisplay.LogViewSizeDate = logView_->columnWidth(LogPaneModel::ColumnDate);
            o.LogDisplay.LogViewSizeTime = logView_->columnWidth(LogPaneModel::ColumnTime);
            o.LogDisplay.LogViewSizeEvent = logView_->columnWidth(LogPaneModel::ColumnEvent);
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Layout ----

MainLayout TQuillbarrowMainForm::CurrentLayout() const {
    MainLayout layout;
    layout.WindowShowCmd = isMaximized()   ? kShowCmdMaximized
                           : isMinimized() ? kShowCmdMinimized
                                           : kShowCmdNormal;
    // The normal geometry is taken when valid, so a maximised window stores its restored frame;
    // right and bottom are left plus width and top plus height, which ApplyLayout subtracts back.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    layout.WindowNormalPositionLeft = normal.left();
    layout.WindowNormalPositionTop = normal.top();
    layout.WindowNormalPositionRight = normal.left() + normal.width();
    layout.WindowNormalPositionBottom = normal.top() + normal.height();
    const QList<int> across = horizontal_->sizes();
    // A splitter reports 0 for a hidden pane, so the widget's own width is kept instead of
    // overwriting the stored width with 0.
    layout.GroupsPanelWidth =
        groupTree_->isVisibleTo(this) && !across.isEmpty() ? across.first() : groupTree_->width();
    const QList<int> down = vertical_->sizes();
    layout.LogPanelHeight =
        logPanel_->isVisibleTo(this) && down.size() > 1 ? down.at(1) : logPanel_->height();
    layout.GroupsPanelVisible = groupTree_->isVisibleTo(this);
    layout.ToolbarVisible = toolBar_->isVisibleTo(this);
    layout.LogPanelVisible = logPanel_->isVisibleTo(this);
    layout.TipsPanelVisible = tipsPanel_->isVisibleTo(this);
    layout.StatusBarVisible = statusBar()->isVisibleTo(this);
    return layout;
}

void TQuillbarrowMainForm::ApplyLayout(const MainLayout& layout) {
    if (layout.HasNormalFrame())
        setGeometry(layout.WindowNormalPositionLeft, layout.WindowNormalPositionTop,
                    layout.WindowNormalPositionRight - layout.WindowNormalPositionLeft,
                    layout.WindowNormalPositionBottom - layout.WindowNormalPositionTop);
    if (layout.WindowShowCmd == kShowCmdMaximized) setWindowState(Qt::WindowMaximized);
    // The groups pane gets at least 4 pixels and the list at least 100, even when the window is
    // narrower than the sum.
    const int total = std::max(horizontal_->width(), width());
    const int groups = std::max(layout.GroupsPanelWidth, 4);
    horizontal_->setSizes({groups, std::max(total - groups, 100)});
    // The log may take the window's height less the bars and the tips, and 100 more.
    const int limit =
        std::max(height() - menuBar()->sizeHint().height() - toolBar_->sizeHint().height() -
                     tipsPanel_->sizeHint().height() - statusBar()->sizeHint().height() - 100,
                 10);
    // Example: a window 640 high whose bars and tips take 140 gives a limit of 400; a stored
    // height of 500 becomes 400, a stored 0 becomes 10.
    const int log = std::clamp(layout.LogPanelHeight, 10, limit);
    // Before the window is laid out the splitter's height may be small, so half the window's
    // height is the least taken.
    const int listHeight = std::max(vertical_->height(), height() / 2);
    vertical_->setSizes({std::max(listHeight - log, 40), log});
    groupTree_->setVisible(layout.GroupsPanelVisible);
    toolBar_->setVisible(layout.ToolbarVisible);
    logPanel_->setVisible(layout.LogPanelVisible);
    tipsPanel_->setVisible(layout.TipsPanelVisible);
    statusBar()->setVisible(layout.StatusBarVisible);
    // Run last so that the view ticks match the visibility just applied.
    CheckState();
}

void TQuillbarrowMainForm::SaveWindowState() {
    std::string error;
    // The group and task are still stored below when the layout could not be written.
    if (!WriteMainLayout(CurrentLayout(), &error))
        ShowError("The window layout could not be saved: " + error);
    std::string group;
    const bool hasGroup = groupTree_->SelectedGroup(group);
    TTask* task = SelectedTask();
    const std::string project = task ? task->ID : std::string();
    // Read back and cleared by UpdateTreeView and UpdateListView when the window is next filled.
    UpdateOptions([&](TOptions& o) {
        o.Main.CurrentGroup = hasGroup ? group : std::string();
        o.Main.CurrentProject = project;
    });
}

void TQuillbarrowMainForm::Save() {
    if (services_.SaveAll) services_.SaveAll();
}

void TQuillbarrowMainForm::ShowError(const std::string& text) {
    QMessageBox::critical(this, QString::fromStdString(GetLangString("Error", "strError")),
                          QString::fromStdString(text));
}

bool TQuillbarrowMainForm::AskYesNo(const std::string& caption, const std::string& text) {
    // No is the default button, so Enter alone does not confirm.
    return QMessageBox::question(this, QString::fromStdString(caption),
                                 QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace qb
