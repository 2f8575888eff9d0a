#pragma once
// The program's main window: the group tree, the task list of the selected group, the
// live log of the selected task, a program tip and the status bar, with every command
// on tasks, groups, views, options and tools in the menus, the tool bar and the pop-up
// menus. Runs, the scheduler and forwarded command lines reach it through the refresh
// calls (UpdateListView, CheckState, UpdateStatusBar). Closing it follows the close
// rules (WindowCloseRules.h). Dialogs of other window families open through
// Dialogs(); a command whose dialog the program does not have is disabled.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/QtAppHost.h"
#include "app/main_window/LogPaneText.h"
#include "app/main_window/MainCommandStates.h"
#include "app/main_window/MainLayoutStore.h"

class QAction;
class QActionGroup;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTableView;
class QTextBrowser;
class QTimer;
class QToolBar;
class QTreeView;
class QWidget;

namespace qb {

class GroupTreeWidget;
class LogPaneModel;
class MainTrayIcon;
class TMainData;
class TTask;
class TaskListModel;

// What the window asks of the program around it. Each may be left empty in tests.
struct MainWindowServices {
    std::function<void(bool)> SetGlobalSuspend;  // store "Suspend" and apply it
    std::function<void()> ToggleScheduler;       // flip "DisableScheduler"
    std::function<void()> ScheduleTick;          // after a new task: check its rules now
    std::function<void(TTask&)> TaskAdded;       // arm the triggers of a new task
    std::function<void()> SaveAll;               // tasks, groups, options and the layout
    std::function<void()> Exit;                  // end the program (the close was agreed)
};

class TQuillbarrowMainForm final : public QMainWindow, public MainWindowRefresh {
    Q_OBJECT
  public:
    TQuillbarrowMainForm(TMainData& data, MainWindowServices services, QWidget* parent = nullptr);
    ~TQuillbarrowMainForm() override;

    // ---- Refresh calls of the run engine and the program ----
    void UpdateListView() override;
    void CheckState() override;
    void UpdateStatusBar(TTask& task) override;
    void UpdateTreeView();
    void UpdateAll();
    // Writes the layout to "\Main" and the selection to "CurrentGroup"/"CurrentProject"
    // (the options; the program saves them with everything else).
    void SaveWindowState();

    // ---- Window behaviour ----
    // Restores and shows the window (the tray's Show, a second start, the hot key).
    void ShowFromTray();
    void HideToTray();
    // The tray's Exit and the session's end: closing then ends the program.
    void SetReallyExit(bool on) { reallyExit_ = on; }
    bool ReallyExit() const { return reallyExit_; }
    // The tray icon is shown exactly when `visible` (and the desktop has a tray).
    void ShowTrayIcon(bool visible);
    MainTrayIcon* Tray() const { return tray_.get(); }
    void ShowAbout();
    void OpenHelp(const std::string& topic, const std::string& fragment = "");

    // ---- What the tests look at ----
    QAction* Action(const QString& objectName) const;
    TTask* SelectedTask() const;
    // The selected node's text; false when no node is selected.
    bool SelectedGroup(std::string& name) const;
    void SelectGroup(const std::string& name);
    void SelectTask(const TTask* task);
    TaskListModel* TaskModel() const { return taskModel_; }
    LogPaneModel* LogModel() const { return logModel_; }
    QTableView* LogView() const { return logView_; }
    GroupTreeWidget* GroupTree() const { return groupTree_; }
    QString StatusPanelText(int panel) const;
    QString TipText() const;
    // Takes the log's new records now (the pane's timer does it every 200 ms).
    void FollowLog();
    // The log rows' clipboard text; the search of the log pane.
    QString SelectedLogText() const;
    bool SearchLog(const LogSearch& search);
    MainLayout CurrentLayout() const;
    void ApplyLayout(const MainLayout& layout);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Building (MainFormBuild.cpp).
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildCentre();
    void BuildStatusBar();
    QAction* MakeAction(const char* objectName, const QString& caption,
                        const QKeySequence& shortcut, void (TQuillbarrowMainForm::*slot)());
    QAction* CommandAction(MainCommand command) const;
    void ApplyViewSettings();

    // Task commands (MainFormTaskCommands.cpp).
    void NewTask();
    void TaskProperties();
    void DeleteTask();
    void DuplicateTask();
    void StartTask();
    void PauseTask();
    void StopTask();
    void PreviewTask();
    void ViewSourceFolder();
    void ViewDestinationFolder();
    void ViewVersionsFolder();
    void ViewDeletedFolder();
    void OpenFolder(const std::string& folder);
    void MoveTaskToGroup(const QString& taskId, const QString& group);
    void ShiftLastRun(int days);

    // Group commands (MainFormGroupCommands.cpp).
    void StartGroup();
    void PauseGroup();
    void StopGroup();
    void NewGroup();
    void RenameGroup();
    void DeleteGroup();
    void ReorderGroups();

    // View, options, tools, help (MainFormViewCommands.cpp).
    void ToggleToolBar();
    void ToggleGroups();
    void ToggleLog();
    void ToggleTips();
    void ToggleStatusBar();
    void SetViewStyle(int style);
    void SortByColumn(int column);
    void SortAscending();
    void SortDescending();
    void OpenPreferences(int page);
    void ToggleGlobalSuspend();
    void ToggleScheduler();
    void CreateShortcut();
    void OpenRestoreBrowser();
    void RunImportWizard();
    void RunInitialWizard();
    void RunMaintenanceWizard();
    void HelpContents();
    void HelpSearch();
    void HelpGuide();
    void NextTip();
    void PreviousTip();
    void MoreHelp();
    void ShowTip(int index);
    void LogSearchDialog();
    void LogSearchAgain();
    void LogSaveAs();
    void LogSelectAll();
    void LogCopy();
    void LogClear();
    // The runs of the shown task that the run history keeps, older ones included.
    void LogHistory();
    void ExitCommand();

    // State (MainFormState.cpp).
    void SelectedTaskChanged();
    void GroupSelectionChanged();
    void RefreshStatusBar();
    void Save();
    void ShowError(const std::string& text);
    bool AskYesNo(const std::string& caption, const std::string& text);
    void WhenActivated();

    TMainData& data_;
    MainWindowServices services_;
    std::map<QString, QAction*> actions_;
    std::map<MainCommand, QAction*> commandActions_;
    QActionGroup* viewStyles_ = nullptr;
    QActionGroup* sortColumns_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMenu* taskMenu_ = nullptr;
    QMenu* groupMenu_ = nullptr;
    QMenu* groupPopup_ = nullptr;
    QMenu* logMenu_ = nullptr;
    QMenu* tipsMenu_ = nullptr;
    QMenu* barsMenu_ = nullptr;
    QSplitter* horizontal_ = nullptr;
    QSplitter* vertical_ = nullptr;
    GroupTreeWidget* groupTree_ = nullptr;
    TaskListModel* taskModel_ = nullptr;
    QStackedWidget* taskViews_ = nullptr;
    QTreeView* taskDetails_ = nullptr;
    QListView* taskIcons_ = nullptr;
    LogPaneModel* logModel_ = nullptr;
    QTableView* logView_ = nullptr;
    QWidget* logPanel_ = nullptr;
    QWidget* tipsPanel_ = nullptr;
    QTextBrowser* tipText_ = nullptr;
    QLabel* statusPanels_[3] = {};
    QProgressBar* progress_ = nullptr;
    QTimer* logTimer_ = nullptr;
    std::unique_ptr<MainTrayIcon> tray_;

    TTask* shownTask_ = nullptr;  // the task whose log the pane shows
    std::string selectedTaskId_;  // of the selected row, as of the last CheckState
    LogSearch lastSearch_;
    int tipIndex_ = 0;
    std::string tipTopic_;
    QString statusText_;
    bool reallyExit_ = false;
    bool followingLog_ = false;
    bool noTrayTold_ = false;
};

}  // namespace qb
