// View toggles and styles, sorting, options, tools, help, tips and the log pane's commands.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/DialogHooks.h"
#include "app/main_window/AboutDialog.h"
#include "app/main_window/GroupTreeWidget.h"
#include "app/main_window/HelpTopics.h"
#include "app/main_window/LogPaneModel.h"
#include "app/main_window/MainForm.h"
#include "app/main_window/RunHistoryDialog.h"
#include "app/main_window/TaskListModel.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/log/TaskLogger.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

// ---- View ----

void TQuillbarrowMainForm::ToggleToolBar() {
    // isVisibleTo(this) reports whether the tool bar would show within this window. That keeps the
    // toggle working while the main window itself is hidden, where isVisible is false. The other
    // toggles below use the same pattern.
    toolBar_->setVisible(!toolBar_->isVisibleTo(this));
    CheckState();
}

void TQuillbarrowMainForm::ToggleGroups() {
    groupTree_->setVisible(!groupTree_->isVisibleTo(this));
    CheckState();
}

void TQuillbarrowMainForm::ToggleLog() {
    logPanel_->setVisible(!logPanel_->isVisibleTo(this));
    CheckState();
}

void TQuillbarrowMainForm::ToggleTips() {
    tipsPanel_->setVisible(!tipsPanel_->isVisibleTo(this));
    CheckState();
}

void TQuillbarrowMainForm::ToggleStatusBar() {
    statusBar()->setVisible(!statusBar()->isVisibleTo(this));
    CheckState();
}

void TQuillbarrowMainForm::SetViewStyle(int style) {
    // A style outside 0..3 falls back to 3, the details table. Styles 0 to 2 share the icon list.
    // 0 is icon mode with 32-pixel icons on a 110×64 grid. 1 is a left-to-right list and 2 a
    // top-to-bottom list, both with 16-pixel icons and no fixed grid.
    if (style < 0 || style > 3) style = 3;
    if (style == 3) {
        taskViews_->setCurrentWidget(taskDetails_);
    } else {
        taskViews_->setCurrentWidget(taskIcons_);
        taskIcons_->setViewMode(style == 0 ? QListView::IconMode : QListView::ListMode);
        taskIcons_->setFlow(style == 2 ? QListView::TopToBottom : QListView::LeftToRight);
        taskIcons_->setWrapping(true);
        const int icon = style == 0 ? 32 : 16;
        taskIcons_->setIconSize(QSize(icon, icon));
        taskIcons_->setGridSize(style == 0 ? QSize(110, 64) : QSize());
    }
    // The option is written only when it differs, so reapplying the stored style makes no update.
    if (Options()->Main.ViewStyle != style)
        UpdateOptions(
            [style](TOptions& o) { o.Main.ViewStyle = static_cast<std::uint8_t>(style); });
    // The style number indexes viewStyles_'s actions in order. value() yields null for an index
    // with no action, and then nothing is checked.
    if (viewStyles_)
        if (QAction* action = viewStyles_->actions().value(style)) action->setChecked(true);
}

void TQuillbarrowMainForm::SortByColumn(int column) {
    // Columns outside the model's range are ignored.
    if (column < 0 || column >= TaskListModel::kColumnCount) return;
    const auto options = Options();
    // A click on the sorted column reverses the order; another column sorts ascending.
    const bool ascending = column == options->Main.SortColumn ? !options->Main.SortOrderAZ : true;
    UpdateOptions([column, ascending](TOptions& o) {
        o.Main.SortColumn = column;
        o.Main.SortOrderAZ = ascending;
    });
    // The selected task pointer is kept across the sort and selected again once the rows have
    // moved.
    TTask* selected = SelectedTask();
    taskModel_->SortBy(column, ascending);
    taskDetails_->header()->setSortIndicator(column,
                                             ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    SelectTask(selected);
}

void TQuillbarrowMainForm::SortAscending() {
    // SortByColumn reverses the stored order for the same column, so storing false here makes it
    // sort ascending. SortDescending stores true so the reversal gives descending.
    UpdateOptions([](TOptions& o) { o.Main.SortOrderAZ = false; });
    SortByColumn(Options()->Main.SortColumn);
}

void TQuillbarrowMainForm::SortDescending() {
    UpdateOptions([](TOptions& o) { o.Main.SortOrderAZ = true; });
    SortByColumn(Options()->Main.SortColumn);
}

// ---- Options and tools ----

void TQuillbarrowMainForm::OpenPreferences(int page) {
    if (!Dialogs().ShowPreferences) return;
    // After the dialog returns, whatever was chosen, view settings are reapplied before the full
    // refresh and the save.
    Dialogs().ShowPreferences(this, data_, page, -1);
    ApplyViewSettings();
    UpdateAll();
    Save();
}

void TQuillbarrowMainForm::ToggleGlobalSuspend() {
    // Passes the service the opposite of the stored Suspend flag. When the service is not
    // installed nothing changes, but CheckState still runs.
    if (services_.SetGlobalSuspend) services_.SetGlobalSuspend(!Options()->Main.Suspend);
    CheckState();
}

void TQuillbarrowMainForm::ToggleScheduler() {
    if (services_.ToggleScheduler) services_.ToggleScheduler();
    CheckState();
}

void TQuillbarrowMainForm::CreateShortcut() {
    TTask* task = SelectedTask();
    if (task && Dialogs().CreateTaskShortcut) Dialogs().CreateTaskShortcut(this, data_, *task);
}

void TQuillbarrowMainForm::OpenRestoreBrowser() {
    TTask* task = SelectedTask();
    if (task && Dialogs().OpenRestoreBrowser) Dialogs().OpenRestoreBrowser(this, data_, *task);
}

void TQuillbarrowMainForm::RunImportWizard() {
    if (!Dialogs().RunTaskImportWizard) return;
    // The wizards and dialogs are function hooks, and each command returns early when its hook is
    // empty.
    Dialogs().RunTaskImportWizard(this, data_);
    UpdateAll();
    Save();
}

void TQuillbarrowMainForm::RunInitialWizard() {
    if (!Dialogs().RunInitialWizard) return;
    Dialogs().RunInitialWizard(this, data_);
    UpdateAll();
    Save();
}

void TQuillbarrowMainForm::RunMaintenanceWizard() {
    if (!Dialogs().RunSettingsMaintenanceWizard) return;
    Dialogs().RunSettingsMaintenanceWizard(this, data_);
    UpdateAll();
}

// ---- Help ----

void TQuillbarrowMainForm::OpenHelp(const std::string& topic, const std::string& fragment) {
    std::string error;
    // OpenHelpTopic reports failure through error, which is then shown to the user.
    if (!OpenHelpTopic(topic, error, fragment)) ShowError(error);
}

void TQuillbarrowMainForm::HelpContents() {
    OpenHelp(kHelpContents);
}

void TQuillbarrowMainForm::HelpSearch() {
    OpenHelp(kHelpContents, "search");
}

void TQuillbarrowMainForm::HelpGuide() {
    OpenHelp(kHelpQuickStart);
}

void TQuillbarrowMainForm::ShowAbout() {
    // Not modal to the program: a forwarded "/SHOWABOUTBOX" is answered at once, and its
    // sender must not wait until someone closes the box.
    auto* about = new TAboutDialog(isVisible() ? this : nullptr);
    // With the window hidden the box has no parent. WA_DeleteOnClose frees it on close, since no
    // pointer to it is kept.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    about->raise();
    setWindowTitle(QString::fromStdString(Version().ProductName));
}

void TQuillbarrowMainForm::ExitCommand() {
    close();
}

// ---- Log pane ----

void TQuillbarrowMainForm::LogSearchDialog() {
    // The dialog and its widgets live on the stack and are destroyed on return. The fields start
    // from lastSearch_.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("LogSearchForm"));
    dialog.setWindowTitle(QStringLiteral("Search"));
    dialog.setAccessibleName(QStringLiteral("Search the log"));
    auto* layout = new QFormLayout(&dialog);
    auto* text = new QLineEdit(lastSearch_.Text, &dialog);
    text->setObjectName(QStringLiteral("SearchText"));
    text->setAccessibleName(QStringLiteral("Find what"));
    layout->addRow(QStringLiteral("Find &what:"), text);
    auto* matchCase = new QCheckBox(QStringLiteral("Match &case"), &dialog);
    matchCase->setObjectName(QStringLiteral("MatchCase"));
    matchCase->setAccessibleName(QStringLiteral("Match case"));
    matchCase->setChecked(lastSearch_.MatchCase);
    layout->addRow(matchCase);
    auto* up = new QRadioButton(QStringLiteral("&Up"), &dialog);
    up->setAccessibleName(QStringLiteral("Up"));
    auto* down = new QRadioButton(QStringLiteral("&Down"), &dialog);
    down->setAccessibleName(QStringLiteral("Down"));
    (lastSearch_.Down ? down : up)->setChecked(true);
    auto* direction = new QHBoxLayout;
    direction->addWidget(up);
    direction->addWidget(down);
    layout->addRow(QStringLiteral("Direction:"), direction);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Find Next"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("Find Next"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return;
    // Down is taken from its radio button, so Up is the unchecked case. A false result from
    // SearchLog shows the "Search finished" notice.
    LogSearch search{text->text(), down->isChecked(), matchCase->isChecked()};
    if (!SearchLog(search))
        QMessageBox::information(
            this, QStringLiteral("Quillbarrow"),
            QString::fromStdString(GetLangString("Search finished.", "strSearchFinished")));
}

void TQuillbarrowMainForm::LogSearchAgain() {
    // Does nothing until lastSearch_ holds text.
    if (lastSearch_.Text.isEmpty()) return;
    if (!SearchLog(lastSearch_))
        QMessageBox::information(
            this, QStringLiteral("Quillbarrow"),
            QString::fromStdString(GetLangString("Search finished.", "strSearchFinished")));
}

void TQuillbarrowMainForm::LogSaveAs() {
    TTask* task = shownTask_;
    const std::vector<TLogItem>* items = logModel_->Items();
    // Needs both a shown task and log items, because the task name is written along with the
    // items.
    if (!task || !items) return;
    QFileDialog dialog(this, QStringLiteral("Save Activity Log"),
                       QString::fromStdString(StateDir()),
                       QStringLiteral("Log files (*.log);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.selectFile(QStringLiteral("Quillbarrow.log"));
    // setDefaultSuffix appends .log to a name typed without a suffix. A cancel or an empty
    // selection ends the command.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    std::string error;
    if (!SaveLogAs(dialog.selectedFiles().first().toStdString(), task->Name, *items, error))
        ShowError(error);
}

void TQuillbarrowMainForm::LogSelectAll() {
    logView_->selectAll();
}

void TQuillbarrowMainForm::LogCopy() {
    const QString text = SelectedLogText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TQuillbarrowMainForm::LogHistory() {
    if (!shownTask_) return;
    // Opens a modal history dialog for the shown task's ID and name.
    TRunHistoryDialog dialog(shownTask_->ID, shownTask_->Name, this);
    dialog.exec();
}

void TQuillbarrowMainForm::LogClear() {
    if (!shownTask_ || !shownTask_->Logger) return;
    shownTask_->Logger->ClearItems();
    // ShowTask is called again after clearing so the pane reloads the now empty item list.
    logModel_->ShowTask(shownTask_);
}

}  // namespace qb
