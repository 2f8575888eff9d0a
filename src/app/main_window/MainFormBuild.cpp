// Building the main window: actions, menus, tool bar, panels.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/DialogHooks.h"
#include "app/TranslateForms.h"
#include "app/main_window/GroupTreeWidget.h"
#include "app/main_window/LogPaneModel.h"
#include "app/main_window/MainForm.h"
#include "app/main_window/TaskListModel.h"
#include "common/language.h"
#include "model/settings/Settings.h"

namespace qb {

namespace {

// Looks up a caption by its language id, passing the English text along with it, and turns the
// std::string result into a QString for the menu bar.
QString Lang(const char* text, const char* id) {
    return QString::fromStdString(GetLangString(text, id));
}

// The caption without its "&" marks and trailing dots, as a screen reader says it.
QString SpokenName(const QString& caption) {
    // Works on a copy: every "&" goes, then trailing dots one at a time. For example, "&Delete
    // Group..." becomes "Delete Group" and "E&xit" becomes "Exit". Only dots at the very end are
    // removed, so a caption made only of dots ends up empty.
    QString name = caption;
    name.remove(QLatin1Char('&'));
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name;
}

}  // namespace

// Each action is a child of the window, so the window owns it. Every action is registered in
// actions_ under its object name, which is how Action(), the menus and the tool bar find it later.
// A second action with the same name replaces the map entry. With a null slot nothing is
// connected, and the caller wires its own lambda.
QAction* TQuillbarrowMainForm::MakeAction(const char* objectName, const QString& caption,
                                          const QKeySequence& shortcut,
                                          void (TQuillbarrowMainForm::*slot)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(shortcut);
    action->setStatusTip(SpokenName(caption));
    action->setToolTip(SpokenName(caption));
    if (slot) connect(action, &QAction::triggered, this, slot);
    actions_[action->objectName()] = action;
    return action;
}

// Gives nullptr for a command that BuildActions did not register. The double-click lambdas in
// BuildCentre use the result without a check, so StartTask and StartGroup must be registered
// before those lambdas can run.
QAction* TQuillbarrowMainForm::CommandAction(MainCommand command) const {
    const auto found = commandActions_.find(command);
    return found == commandActions_.end() ? nullptr : found->second;
}

// Must run before BuildMenus, BuildToolBar and BuildCentre, which look actions up by object name.
// Actions that stand for a MainCommand are also recorded in commandActions_. Helper-only actions
// (Exit, the panel toggles, view styles, sorting, help, tips, most log actions) exist only in
// actions_.
void TQuillbarrowMainForm::BuildActions() {
    using C = MainCommand;
    using F = TQuillbarrowMainForm;
    // The icons come from the widget's current style rather than from image files.
    QStyle* s = style();
    // Records the action that MakeAction has just returned, so the CommandAction call right after
    // it gets the same pointer back to set its icon.
    auto command = [this](C c, QAction* action) { commandActions_[c] = action; };

    // Task.
    command(C::NewTask,
            MakeAction("NewTaskAction", "New...", QKeySequence(Qt::CTRL | Qt::Key_N), &F::NewTask));
    CommandAction(C::NewTask)->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    command(C::TaskProperties,
            MakeAction("PropertiesAction", "Properties...", QKeySequence(Qt::ALT | Qt::Key_Return),
                       &F::TaskProperties));
    CommandAction(C::TaskProperties)->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    command(C::DeleteTask, MakeAction("DeleteTaskAction", "Delete...", QKeySequence(Qt::Key_Delete),
                                      &F::DeleteTask));
    CommandAction(C::DeleteTask)->setIcon(s->standardIcon(QStyle::SP_TrashIcon));
    command(C::DuplicateTask,
            MakeAction("DuplicateTaskAction", "Duplicate", {}, &F::DuplicateTask));
    command(C::StartTask,
            MakeAction("StartTaskAction", "Start", QKeySequence(Qt::Key_Return), &F::StartTask));
    CommandAction(C::StartTask)->setIcon(s->standardIcon(QStyle::SP_MediaPlay));
    command(C::PauseTask, MakeAction("PauseTaskAction", "Pause", {}, &F::PauseTask));
    // Checkable, so the menu item and the tool bar button can show a pressed state for a paused
    // task.
    CommandAction(C::PauseTask)->setCheckable(true);
    CommandAction(C::PauseTask)->setIcon(s->standardIcon(QStyle::SP_MediaPause));
    command(C::StopTask, MakeAction("StopTaskAction", "Stop", {}, &F::StopTask));
    CommandAction(C::StopTask)->setIcon(s->standardIcon(QStyle::SP_MediaStop));
    command(C::PreviewTask, MakeAction("PreviewTaskAction", "Preview...", {}, &F::PreviewTask));
    command(C::ViewSource,
            MakeAction("ViewSourceAction", "View Source Folder", {}, &F::ViewSourceFolder));
    command(C::ViewDestination, MakeAction("ViewDestinationAction", "View Destination Folder", {},
                                           &F::ViewDestinationFolder));
    command(C::ViewVersions, MakeAction("ViewVersionsAction", "View Destination Versions Folder",
                                        {}, &F::ViewVersionsFolder));
    command(C::ViewDeleted, MakeAction("ViewDeletedAction", "View Destination Deleted Folder", {},
                                       &F::ViewDeletedFolder));
    // Exit is not a MainCommand, so it never appears in commandActions_; menus reach it only by
    // name.
    MakeAction("ExitAction", "E&xit", QKeySequence(Qt::ALT | Qt::Key_F4), &F::ExitCommand);
    // Start and Delete act on the task list only: Enter in a dialog field or Del in the
    // log must not start or delete a task.
    for (C c : {C::StartTask, C::DeleteTask})
        CommandAction(c)->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    // Task groups.
    command(C::StartGroup, MakeAction("StartGroupAction", "&Start Group", {}, &F::StartGroup));
    command(C::PauseGroup, MakeAction("PauseGroupAction", "&Pause Group", {}, &F::PauseGroup));
    command(C::StopGroup, MakeAction("StopGroupAction", "Stop Group", {}, &F::StopGroup));
    command(C::NewGroup, MakeAction("NewGroupAction", "&New Group...", {}, &F::NewGroup));
    command(C::RenameGroup,
            MakeAction("RenameGroupAction", "Ren&ame Group...", {}, &F::RenameGroup));
    command(C::DeleteGroup,
            MakeAction("DeleteGroupAction", "&Delete Group...", {}, &F::DeleteGroup));
    command(C::ReorderGroups,
            MakeAction("ReorderGroupsAction", "Re&order...", {}, &F::ReorderGroups));
    // Uses the same slot as the checkable "Task Groups" view toggle, but it is a plain item for
    // the group pop-up.
    MakeAction("HideGroupsAction", "Hide", {}, &F::ToggleGroups);

    // View.
    for (auto [name, caption, slot] :
         {std::tuple{"ToolBarAction", "&Tool Bar", &F::ToggleToolBar},
          std::tuple{"GroupsPanelAction", "Task Groups", &F::ToggleGroups},
          std::tuple{"LogPanelAction", "Log", &F::ToggleLog},
          std::tuple{"TipsPanelAction", "&Program Tips", &F::ToggleTips},
          std::tuple{"StatusBarAction", "&Status Bar", &F::ToggleStatusBar}}) {
        // All five panel toggles start checked before any saved layout or setting has been
        // applied.
        QAction* action = MakeAction(name, caption, {}, slot);
        action->setCheckable(true);
        action->setChecked(true);
    }
    // Not a toggle: triggering it only reruns CheckState, and the action is not checkable.
    MakeAction("MenuBarAction", "&Menu Bar", {}, &F::CheckState);
    // A QActionGroup is exclusive by default, so only one view style is checked at a time. Index i
    // is the style number given to SetViewStyle, in array order: 0 Large Icons, 1 Small Icons, 2
    // List, 3 Details. ApplyViewSettings passes the stored ViewStyle with the same numbering.
    viewStyles_ = new QActionGroup(this);
    const char* styleNames[] = {"LargeIconsAction", "SmallIconsAction", "ListAction",
                                "DetailsAction"};
    const char* styleCaptions[] = {"&Large Icons", "Sm&all Icons", "L&ist", "&Details"};
    for (int i = 0; i < 4; ++i) {
        QAction* action = MakeAction(styleNames[i], styleCaptions[i], {}, nullptr);
        action->setCheckable(true);
        viewStyles_->addAction(action);
        // Captures i by value, so each action passes its own index rather than the loop's final
        // value.
        connect(action, &QAction::triggered, this, [this, i] { SetViewStyle(i); });
    }
    // Index i is the task-list column, in the same order as the widths in ApplyViewSettings (Name,
    // Type, Last Run, Next Run, Source, Destination). Header clicks also reach SortByColumn with
    // the section index, so menu item 2 and a click on the third header both sort by Last Run.
    sortColumns_ = new QActionGroup(this);
    const char* sortNames[] = {"SortNameAction",    "SortTypeAction",   "SortLastRunAction",
                               "SortNextRunAction", "SortSourceAction", "SortDestinationAction"};
    const char* sortCaptions[] = {"&Name",     "&Type",   "&Last Run",
                                  "&Next Run", "&Source", "&Destination"};
    for (int i = 0; i < 6; ++i) {
        QAction* action = MakeAction(sortNames[i], sortCaptions[i], {}, nullptr);
        action->setCheckable(true);
        sortColumns_->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { SortByColumn(i); });
    }
    // The order group is owned by the window but kept in no member. Being exclusive, it keeps at
    // most one of A..Z and Z..A checked, and neither is checked when it is built.
    auto* orders = new QActionGroup(this);
    for (QAction* action :
         {MakeAction("SortAZAction", "Sort Order &A..Z", {}, &F::SortAscending),
          MakeAction("SortZAAction", "Sort Order &Z..A", {}, &F::SortDescending)}) {
        action->setCheckable(true);
        orders->addAction(action);
    }

    // Options: the preferences open on their first page or on one of theirs.
    const char* optionNames[] = {"ProgramOptionsAction",     "StartupOptionsAction",
                                 "GlobalPerformanceAction",  "LogDisplayAction",
                                 "InterfaceLanguageAction",  "ExternalCompressorsAction",
                                 "ExternalEncryptorsAction", "TaskDefaultsAction"};
    const char* optionCaptions[] = {"Program Options...",     "Startup and Shutdown...",
                                    "Global Performance...",  "Log Display...",
                                    "Interface Language...",  "External Compressors...",
                                    "External Encryptors...", "Task Defaults..."};
    // Maps menu position to preferences page: i=0 and i=1 both open page 0, and every later item
    // opens page i-1. For example, "Log Display..." (i=3) opens page 2, the same page as the log
    // pane's Options item, and "Task Defaults..." (i=7) opens page 6.
    for (int i = 0; i < 8; ++i) {
        QAction* action = MakeAction(optionNames[i], optionCaptions[i], {}, nullptr);
        const int page = i == 0 ? 0 : i - 1;
        connect(action, &QAction::triggered, this, [this, page] { OpenPreferences(page); });
    }
    // The Preferences command has no action of its own; its state is applied to the Program
    // Options item.
    commandActions_[C::Preferences] = Action("ProgramOptionsAction");
    Action("ProgramOptionsAction")->setIcon(s->standardIcon(QStyle::SP_ComputerIcon));

    // Tools.
    command(C::GlobalSuspend,
            MakeAction("GlobalSuspendAction", "Global S&uspend", QKeySequence(Qt::CTRL | Qt::Key_S),
                       &F::ToggleGlobalSuspend));
    // Global Suspend and Disable Scheduler are checkable so the menu item and tool bar button can
    // show whether each is on. Its Ctrl+S is the window-wide binding the log pane's event filter
    // takes over.
    CommandAction(C::GlobalSuspend)->setCheckable(true);
    CommandAction(C::GlobalSuspend)->setIcon(s->standardIcon(QStyle::SP_MediaSeekBackward));
    command(C::DisableScheduler,
            MakeAction("DisableSchedulerAction", "&Disable Scheduler", {}, &F::ToggleScheduler));
    CommandAction(C::DisableScheduler)->setCheckable(true);
    CommandAction(C::DisableScheduler)->setIcon(s->standardIcon(QStyle::SP_BrowserStop));
    command(C::Restore, MakeAction("RestoreAction", "&Restore...", {}, &F::OpenRestoreBrowser));
    command(C::CreateShortcut,
            MakeAction("CreateShortcutAction", "&Create Task Shortcut...", {}, &F::CreateShortcut));
    command(C::TaskImportWizard, MakeAction("TaskImportWizardAction", "&Task Import Wizard...", {},
                                            &F::RunImportWizard));
    command(C::InitialWizard, MakeAction("InitialWizardAction", "&Initialization Wizard...", {},
                                         &F::RunInitialWizard));
    command(C::MaintenanceWizard,
            MakeAction("MaintenanceWizardAction", "&Settings Maintenance Wizard...", {},
                       &F::RunMaintenanceWizard));

    // Help.
    MakeAction("HelpContentsAction", "&Contents", QKeySequence(Qt::Key_F1), &F::HelpContents)
        ->setIcon(s->standardIcon(QStyle::SP_DialogHelpButton));
    MakeAction("HelpSearchAction", "&Search for Help on...", {}, &F::HelpSearch);
    MakeAction("HelpGuideAction", "Program &Guide", {}, &F::HelpGuide);
    MakeAction("AboutAction", "&About...", {}, &F::ShowAbout)
        ->setIcon(s->standardIcon(QStyle::SP_MessageBoxInformation));

    // Tips.
    MakeAction("NextTipAction", "&Next Tip", {}, &F::NextTip);
    MakeAction("PreviousTipAction", "&Previous Tip", {}, &F::PreviousTip);
    MakeAction("MoreHelpAction", "&More Help", {}, &F::MoreHelp);
    MakeAction("HideTipsAction", "&Hide", {}, &F::ToggleTips);
    // A second action for the same HelpContents slot, so the tips pop-up can carry its own caption
    // without changing the Help menu's item.
    MakeAction("TipsHelpContentsAction", "Help &Contents", {}, &F::HelpContents);

    // Log pane. Its keys act while the log has the focus; Ctrl+S there saves the log
    // (the event filter takes it before the window's Global Suspend).
    MakeAction("LogSearchAction", "Search...", QKeySequence(Qt::CTRL | Qt::Key_F),
               &F::LogSearchDialog);
    // The only log action recorded as a MainCommand, so its enabled state is reached through
    // CommandAction like the task commands. The first Search stays a plain action.
    command(C::LogSearchAgain, MakeAction("LogSearchAgainAction", "Search Again...",
                                          QKeySequence(Qt::Key_F3), &F::LogSearchAgain));
    // The "\tCtrl+S" in the text shows as a key label in the menu, but no QKeySequence is set. The
    // action therefore does not compete with Global Suspend's Ctrl+S, and the event filter handles
    // that key in the log.
    MakeAction("LogSaveAsAction", "Save as...\tCtrl+S", {}, &F::LogSaveAs);
    MakeAction("LogOptionsAction", "Options...", {}, nullptr);
    // Page 2 is the same page the Options menu's "Log Display..." item opens.
    connect(Action("LogOptionsAction"), &QAction::triggered, this, [this] { OpenPreferences(2); });
    MakeAction("LogSelectAllAction", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A),
               &F::LogSelectAll);
    MakeAction("LogCopyAction", "Copy", {}, &F::LogCopy);
    MakeAction("LogClearAction", "Clear", {}, &F::LogClear);
    MakeAction("LogHistoryAction", "Earlier Runs...", {}, &F::LogHistory);
    MakeAction("HideLogAction", "Hide", {}, &F::ToggleLog);
    // These three actions are added to logView_ in BuildCentre, and with this context their keys
    // fire only while the focus is in the log. For example, Ctrl+A in the task list does not
    // select the log rows.
    for (const char* name : {"LogSearchAction", "LogSearchAgainAction", "LogSelectAllAction"})
        Action(name)->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Runs after every action exists, so each status tip is copied from the action's current tool
    // tip, including any tool tip set after MakeAction.
    for (auto& [name, action] : actions_) action->setStatusTip(action->toolTip());
}

// Needs BuildActions to have run, since every item is found by object name. In the lambda's lists,
// an empty string stands for a separator. The lambda returns the menu so the pop-ups can be
// created and stored in one expression.
void TQuillbarrowMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    bar->setAccessibleName(QStringLiteral("Main menu"));
    auto menu = [](QMenu* m, const char* name, std::initializer_list<const char*> items,
                   TQuillbarrowMainForm* form) {
        m->setObjectName(QString::fromLatin1(name));
        for (const char* item : items) {
            // An empty name (its first character is the terminator) adds a separator instead of an
            // action.
            if (!*item)
                m->addSeparator();
            else
                m->addAction(form->Action(QString::fromLatin1(item)));
        }
        return m;
    };
    // The list ends with a separator, so the Task Groups submenu added next sits after Restore in
    // its own section.
    QMenu* task = bar->addMenu(Lang("&Task", "strTopMenuTask"));
    menu(task, "TaskMenu",
         {"NewTaskAction", "PropertiesAction", "DeleteTaskAction", "DuplicateTaskAction", "",
          "StartTaskAction", "PauseTaskAction", "StopTaskAction", "PreviewTaskAction", "",
          "RestoreAction", ""},
         this);
    // The submenu holds the same QAction objects as the group pop-up, so enabling or checking a
    // command shows in both places at once.
    groupMenu_ = task->addMenu(Lang("Task &Groups", "strTopMenuTaskGroups"));
    menu(groupMenu_, "GroupMenu",
         {"StartGroupAction", "PauseGroupAction", "StopGroupAction", "", "NewGroupAction",
          "RenameGroupAction", "DeleteGroupAction", "ReorderGroupsAction"},
         this);
    task->addSeparator();
    task->addAction(Action("ExitAction"));

    // The trailing separator divides the view styles from the Arrange Icons submenu added next.
    QMenu* view = bar->addMenu(Lang("&View", "strTopMenuView"));
    menu(view, "ViewMenu",
         {"MenuBarAction", "ToolBarAction", "GroupsPanelAction", "LogPanelAction",
          "TipsPanelAction", "StatusBarAction", "", "LargeIconsAction", "SmallIconsAction",
          "ListAction", "DetailsAction", ""},
         this);
    QMenu* arrange = view->addMenu(Lang("Arrange &Icons by", "strTopMenuArrangeIconsBy"));
    menu(arrange, "ArrangeMenu",
         {"SortNameAction", "SortTypeAction", "SortLastRunAction", "SortNextRunAction",
          "SortSourceAction", "SortDestinationAction", "", "SortAZAction", "SortZAAction"},
         this);

    menu(bar->addMenu(Lang("&Options", "strTopMenuOptions")), "OptionsMenu",
         {"ProgramOptionsAction", "", "StartupOptionsAction", "GlobalPerformanceAction",
          "LogDisplayAction", "InterfaceLanguageAction", "ExternalCompressorsAction",
          "ExternalEncryptorsAction", "TaskDefaultsAction"},
         this);
    menu(bar->addMenu(Lang("T&ools", "strTopMenuTools")), "ToolsMenu",
         {"GlobalSuspendAction", "DisableSchedulerAction", "", "CreateShortcutAction", "",
          "TaskImportWizardAction", "InitialWizardAction", "MaintenanceWizardAction"},
         this);
    menu(bar->addMenu(Lang("&Help", "strTopMenuHelp")), "HelpMenu",
         {"HelpContentsAction", "HelpSearchAction", "HelpGuideAction", "", "AboutAction"}, this);

    // Pop-ups.
    taskMenu_ =
        menu(new QMenu(this), "TaskPopupMenu",
             {"NewTaskAction", "PropertiesAction", "DeleteTaskAction", "DuplicateTaskAction", "",
              "StartTaskAction", "PauseTaskAction", "StopTaskAction", "PreviewTaskAction", "",
              "RestoreAction", "", "ViewSourceAction", "ViewDestinationAction",
              "ViewVersionsAction", "ViewDeletedAction"},
             this);
    // Like the task pop-up above it, which reuses the Task menu's actions and adds the four View
    // Folder commands no top menu has, this pop-up reuses the Task Groups actions and adds Hide.
    groupPopup_ = menu(
        new QMenu(this), "GroupPopupMenu",
        {"StartGroupAction", "PauseGroupAction", "StopGroupAction", "", "NewGroupAction",
         "RenameGroupAction", "DeleteGroupAction", "ReorderGroupsAction", "", "HideGroupsAction"},
        this);
    logMenu_ = menu(new QMenu(this), "LogPopupMenu",
                    {"LogSearchAction", "LogSearchAgainAction", "", "LogSaveAsAction",
                     "LogOptionsAction", "LogHistoryAction", "", "LogSelectAllAction",
                     "LogCopyAction", "", "LogClearAction", "", "HideLogAction"},
                    this);
    tipsMenu_ = menu(new QMenu(this), "TipsPopupMenu",
                     {"NextTipAction", "PreviousTipAction", "MoreHelpAction", "",
                      "TipsHelpContentsAction", "", "HideTipsAction"},
                     this);
    // Opened by right-clicking the tool bar or the status bar; it holds the same checkable panel
    // toggles as the View menu.
    barsMenu_ = menu(new QMenu(this), "BarsPopupMenu",
                     {"ToolBarAction", "GroupsPanelAction", "LogPanelAction", "TipsPanelAction",
                      "StatusBarAction"},
                     this);
    // Runs after every menu is created and reaches all QMenu descendants of the window, the
    // pop-ups included. Top menus are named from their titles ("&Task" becomes "Task"). Pop-ups
    // have no title, so they are named from their object name, for example "TaskPopupMenu".
    for (QMenu* m : findChildren<QMenu*>())
        m->setAccessibleName(SpokenName(m->title().isEmpty() ? m->objectName() : m->title()));
}

// The right-click lambda reads barsMenu_ at click time, so BuildMenus must have set it before the
// first right-click on the bar.
void TQuillbarrowMainForm::BuildToolBar() {
    toolBar_ = addToolBar(QStringLiteral("Tool Bar"));
    toolBar_->setObjectName(QStringLiteral("MainToolBar"));
    toolBar_->setAccessibleName(QStringLiteral("Tool bar"));
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolBar_, &QToolBar::customContextMenuRequested, this,
            [this](const QPoint& at) { barsMenu_->popup(toolBar_->mapToGlobal(at)); });
    struct Button {
        const char* action;
        const char* caption;
    };
    // Entries with a null action are separators. Each caption becomes the short text shown under
    // the icon.
    const Button buttons[] = {
        {"NewTaskAction", "New Task"},
        {"PropertiesAction", "Properties"},
        {"DeleteTaskAction", "Delete"},
        {"StartTaskAction", "Start"},
        {"PauseTaskAction", "Pause"},
        {"StopTaskAction", "Stop"},
        {nullptr, nullptr},
        {"GlobalSuspendAction", "Global Suspend"},
        {"DisableSchedulerAction", "Disable Scheduler"},
        {"ProgramOptionsAction", "Options"},
        {nullptr, nullptr},
        {"HelpContentsAction", "Help"},
        {"AboutAction", "About"},
    };
    // The button Qt adds for the buttons that do not fit.
    if (auto* more = toolBar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More tool bar buttons"));
    for (const Button& b : buttons) {
        if (!b.action) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = Action(QString::fromLatin1(b.action));
        // The button's caption; menus show the action's full text.
        action->setIconText(QString::fromLatin1(b.caption));
        toolBar_->addAction(action);
        // widgetForAction returns the button the tool bar made for this action. Its object name
        // becomes, for example, "NewTaskButton" from "NewTaskAction", so tests can find it.
        if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(action))) {
            button->setAccessibleName(QString::fromLatin1(b.caption));
            button->setObjectName(QString::fromLatin1(b.action).replace("Action", "Button"));
        }
    }
}

// Lays out a horizontal splitter with the group tree on the left and, on the right, a vertical
// splitter stacking the task views over the log panel. The tips panel sits below the splitters,
// and the whole forms the central widget. Needs the actions to exist (Action and CommandAction
// lookups here), and the pop-up menus must exist before the first right-click.
void TQuillbarrowMainForm::BuildCentre() {
    auto* centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("MainPanel"));
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    horizontal_ = new QSplitter(Qt::Horizontal, centre);
    horizontal_->setObjectName(QStringLiteral("GroupsSplitter"));
    // Stops either pane from being dragged down to nothing.
    horizontal_->setChildrenCollapsible(false);
    groupTree_ = new GroupTreeWidget(horizontal_);
    groupTree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(groupTree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        groupPopup_->popup(groupTree_->viewport()->mapToGlobal(at));
    });
    connect(groupTree_, &QTreeWidget::itemSelectionChanged, this,
            &TQuillbarrowMainForm::GroupSelectionChanged);
    // Double-clicking a group starts it only while the Start Group action is enabled, so the mouse
    // cannot run a command the menus have disabled.
    connect(groupTree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (CommandAction(MainCommand::StartGroup)->isEnabled()) StartGroup();
    });
    // The task views are drag-only, so a task's drop lands only on the tree, which reports the
    // task id and target group to MoveTaskToGroup.
    connect(groupTree_, &GroupTreeWidget::taskDropped, this,
            &TQuillbarrowMainForm::MoveTaskToGroup);

    // Although created inside horizontal_, its place is fixed by the addWidget calls further down.
    vertical_ = new QSplitter(Qt::Vertical, horizontal_);
    vertical_->setObjectName(QStringLiteral("LogSplitter"));
    vertical_->setChildrenCollapsible(false);
    // A single model feeds both the details view and the icon view, so both always show the same
    // tasks.
    taskModel_ = new TaskListModel(this);
    taskViews_ = new QStackedWidget(vertical_);
    taskViews_->setObjectName(QStringLiteral("TaskViews"));
    taskDetails_ = new QTreeView(taskViews_);
    taskDetails_->setObjectName(QStringLiteral("TaskList"));
    taskDetails_->setAccessibleName(QStringLiteral("Tasks"));
    taskDetails_->setModel(taskModel_);
    taskDetails_->setRootIsDecorated(false);
    taskDetails_->setItemsExpandable(false);
    taskDetails_->setUniformRowHeights(true);
    taskDetails_->setAllColumnsShowFocus(true);
    taskDetails_->setSelectionMode(QAbstractItemView::SingleSelection);
    taskDetails_->setSelectionBehavior(QAbstractItemView::SelectRows);
    taskDetails_->setDragEnabled(true);
    taskDetails_->setDragDropMode(QAbstractItemView::DragOnly);
    // The headers are clickable for sorting, but the sort indicator stays hidden until
    // ApplyViewSettings sets the stored column and order.
    taskDetails_->header()->setSectionsClickable(true);
    taskDetails_->header()->setSortIndicatorShown(false);
    taskDetails_->header()->setStretchLastSection(false);
    connect(taskDetails_->header(), &QHeaderView::sectionClicked, this,
            &TQuillbarrowMainForm::SortByColumn);
    taskIcons_ = new QListView(taskViews_);
    taskIcons_->setObjectName(QStringLiteral("TaskIcons"));
    taskIcons_->setAccessibleName(QStringLiteral("Tasks"));
    taskIcons_->setModel(taskModel_);
    // The icon view shares the details view's selection model, so the selected task survives a
    // style switch. It also means the selection signals connected below cover both views.
    taskIcons_->setSelectionModel(taskDetails_->selectionModel());
    taskIcons_->setSelectionMode(QAbstractItemView::SingleSelection);
    taskIcons_->setDragEnabled(true);
    taskIcons_->setDragDropMode(QAbstractItemView::DragOnly);
    taskIcons_->setMovement(QListView::Static);
    taskIcons_->setResizeMode(QListView::Adjust);
    taskViews_->addWidget(taskDetails_);
    taskViews_->addWidget(taskIcons_);
    // Both views get the task pop-up, start on double-click and the event filter. The filter goes
    // on the viewport as well, because mouse events arrive there rather than at the view.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(taskDetails_),
                                    static_cast<QAbstractItemView*>(taskIcons_)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            taskMenu_->popup(view->viewport()->mapToGlobal(at));
        });
        // As with groups, a double-click starts the task only while Start is enabled.
        connect(view, &QAbstractItemView::doubleClicked, this, [this] {
            if (CommandAction(MainCommand::StartTask)->isEnabled()) StartTask();
        });
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    // With the WidgetWithChildrenShortcut context set in BuildActions, Enter and Del act only
    // while the focus is inside these views.
    taskViews_->addAction(CommandAction(MainCommand::StartTask));
    taskViews_->addAction(CommandAction(MainCommand::DeleteTask));
    // Both signals go to the same slot, so one click can call SelectedTaskChanged twice; it has to
    // give the same result when called again.
    connect(taskDetails_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TQuillbarrowMainForm::SelectedTaskChanged);
    connect(taskDetails_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TQuillbarrowMainForm::SelectedTaskChanged);

    logPanel_ = new QWidget(vertical_);
    logPanel_->setObjectName(QStringLiteral("LogPanel"));
    auto* logLayout = new QVBoxLayout(logPanel_);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logModel_ = new LogPaneModel(this);
    logView_ = new QTableView(logPanel_);
    logView_->setObjectName(QStringLiteral("LogView"));
    logView_->setAccessibleName(QStringLiteral("Log"));
    logView_->setModel(logModel_);
    logView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    logView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The row numbers are hidden, but their section size still sets the row height;
    // ApplyViewSettings derives it from the log font.
    logView_->verticalHeader()->hide();
    logView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    logView_->horizontalHeader()->setStretchLastSection(true);
    logView_->setWordWrap(false);
    logView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(logView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { logMenu_->popup(logView_->viewport()->mapToGlobal(at)); });
    // Ties these actions to the log so their keys work there under the context set in
    // BuildActions.
    for (const char* name : {"LogSearchAction", "LogSearchAgainAction", "LogSelectAllAction"})
        logView_->addAction(Action(QString::fromLatin1(name)));
    logView_->installEventFilter(this);
    logView_->viewport()->installEventFilter(this);
    logLayout->addWidget(logView_);
    vertical_->addWidget(taskViews_);
    vertical_->addWidget(logPanel_);
    // Stretch factors: the task views get the extra height over the log, and the right side gets
    // the extra width while the group tree keeps its size.
    vertical_->setStretchFactor(0, 1);
    // addWidget moves a widget that is already in the splitter, so these two calls fix the order
    // as tree first, then the right side.
    horizontal_->addWidget(groupTree_);
    horizontal_->addWidget(vertical_);
    horizontal_->setStretchFactor(1, 1);
    // Stretch 1 gives the splitters all spare height; the tips panel below keeps its own size.
    layout->addWidget(horizontal_, 1);

    tipsPanel_ = new QWidget(centre);
    tipsPanel_->setObjectName(QStringLiteral("TipsPanel"));
    tipsPanel_->setAccessibleName(QStringLiteral("Program Tips"));
    tipsPanel_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tipsPanel_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { tipsMenu_->popup(tipsPanel_->mapToGlobal(at)); });
    auto* tipsLayout = new QHBoxLayout(tipsPanel_);
    tipsLayout->setContentsMargins(4, 2, 4, 2);
    auto* bulb = new QLabel(tipsPanel_);
    bulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    bulb->setAccessibleName(QStringLiteral("Tip"));
    tipsLayout->addWidget(bulb, 0, Qt::AlignTop);
    tipText_ = new QTextBrowser(tipsPanel_);
    tipText_->setObjectName(QStringLiteral("TipText"));
    MarkFilledAtRunTime(tipText_);
    tipText_->setAccessibleName(QStringLiteral("Tip of the day"));
    tipText_->setFrameShape(QFrame::NoFrame);
    tipText_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The fixed height of 56 pixels keeps the panel steady between tips; a longer tip scrolls
    // instead.
    tipText_->setFixedHeight(56);
    tipText_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tipText_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { tipsMenu_->popup(tipText_->mapToGlobal(at)); });
    tipsLayout->addWidget(tipText_, 1);
    auto* tipButtons = new QVBoxLayout;
    for (auto [name, caption] :
         {std::pair{"PreviousTipAction", "Previous Tip"}, std::pair{"NextTipAction", "Next Tip"},
          std::pair{"MoreHelpAction", "More Help"}}) {
        auto* button = new QToolButton(tipsPanel_);
        // setDefaultAction makes the button trigger the action and follow its text and enabled
        // state.
        button->setDefaultAction(Action(QString::fromLatin1(name)));
        button->setObjectName(QString::fromLatin1(name).replace("Action", "Button"));
        button->setAccessibleName(QString::fromLatin1(caption));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        tipButtons->addWidget(button);
    }
    tipsLayout->addLayout(tipButtons);
    layout->addWidget(tipsPanel_);
    setCentralWidget(centre);
}

// Three text panels sit on the left; the progress bar is permanent on the right, ranges from 0 to
// 100 and stays hidden until it is shown.
void TQuillbarrowMainForm::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setAccessibleName(QStringLiteral("Status bar"));
    const char* names[] = {"TasksPanel", "RunningPanel", "ProgressPanel"};
    const char* spoken[] = {"Tasks in group", "Tasks running", "Task progress"};
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setObjectName(QString::fromLatin1(names[i]));
        MarkFilledAtRunTime(statusPanels_[i]);
        statusPanels_[i]->setAccessibleName(QString::fromLatin1(spoken[i]));
        statusPanels_[i]->setAccessibleDescription(QString());
        statusPanels_[i]->setFrameShape(QFrame::StyledPanel);
        // Only the third panel, task progress, takes the spare width; the first two keep their
        // text width.
        bar->addWidget(statusPanels_[i], i == 2 ? 1 : 0);
    }
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("TaskProgressBar"));
    progress_->setAccessibleName(QStringLiteral("Task progress"));
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(160);
    progress_->hide();
    bar->addPermanentWidget(progress_);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this,
            [this, bar](const QPoint& at) { barsMenu_->popup(bar->mapToGlobal(at)); });
}

// Pushes the stored view options into the built widgets, so it needs BuildCentre to have run.
// Stored widths of zero or less are skipped, and those columns keep their current width.
void TQuillbarrowMainForm::ApplyViewSettings() {
    const auto options = Options();
    const TMainOptions& main = options->Main;
    SetViewStyle(main.ViewStyle);
    const int widths[] = {main.ViewSizeName,    main.ViewSizeType,   main.ViewSizeLastRun,
                          main.ViewSizeNextRun, main.ViewSizeSource, main.ViewSizeDestination};
    for (int i = 0; i < TaskListModel::kColumnCount; ++i)
        if (widths[i] > 0) taskDetails_->setColumnWidth(i, widths[i]);
    const TLogDisplayOptions& log = options->LogDisplay;
    // The first log column always gets 20 pixels; the stored sizes fill the Num, Date, Time and
    // Event columns after it.
    const int logWidths[] = {20, log.LogViewSizeNum, log.LogViewSizeDate, log.LogViewSizeTime,
                             log.LogViewSizeEvent};
    for (int i = 0; i < LogPaneModel::ColumnCount; ++i)
        if (logWidths[i] > 0) logView_->setColumnWidth(i, logWidths[i]);
    logModel_->ApplyDisplayOptions(log);
    logView_->setShowGrid(log.LogGrid);
    logView_->setFont(logModel_->Font());
    // The row height is the font height plus 4 pixels; for example, a 13-pixel font gives 17-pixel
    // rows.
    logView_->verticalHeader()->setDefaultSectionSize(QFontMetrics(logModel_->Font()).height() + 4);
    // The model is sorted first, and then the header shows the same column and direction: A..Z
    // gives an ascending indicator, Z..A a descending one.
    taskModel_->SortBy(main.SortColumn, main.SortOrderAZ);
    taskDetails_->header()->setSortIndicatorShown(true);
    taskDetails_->header()->setSortIndicator(
        main.SortColumn, main.SortOrderAZ ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Runs only once the tray object exists; the icon is shown unless the "hide tray icon" startup
    // option is set.
    if (tray_) ShowTrayIcon(!options->Startup.StartupHideTrayIcon);
}

}  // namespace qb
