// The commands on the selected task.
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "app/DialogHooks.h"
#include "app/main_window/GroupTreeWidget.h"
#include "app/main_window/LogPaneModel.h"
#include "app/main_window/MainForm.h"
#include "app/main_window/TaskListModel.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskCollection.h"
#include "model/collection/TaskRunControl.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "platform/ShellOpen.h"

namespace qb {

namespace {

// Calls RegisterHotKeys on the data and shows one warning box per message it returns, each waiting
// to be closed before the next. The task commands call this after adding, editing or deleting a
// task.
void ShowHotKeyMessages(QWidget* parent, TMainData& data) {
    for (const std::string& message : data.RegisterHotKeys().Messages)
        QMessageBox::warning(parent,
                             QString::fromStdString(GetLangString("Warning!", "strWarning")),
                             QString::fromStdString(message));
}

}  // namespace

void TQuillbarrowMainForm::NewTask() {
    // Without an installed task editor the command does nothing, and this is checked before any
    // task is built.
    if (!Dialogs().EditTaskProperties) return;
    std::unique_ptr<TTask> task = TMainData::NewTask();
    std::string group;
    // The new task joins the selected group, unless the root entry is selected or nothing is.
    if (groupTree_->SelectedGroup(group) && !groupTree_->RootSelected())
        task->BelongToGroup = group;
    // A cancelled editor returns here, and the unique_ptr destroys the task that was never added.
    if (!Dialogs().EditTaskProperties(this, data_, *task)) return;
    // AddTask takes ownership and returns a reference to the stored task, which the rest of the
    // method uses.
    TTask& added = data_.AddTask(std::move(task));
    if (services_.TaskAdded) services_.TaskAdded(added);
    UpdateListView();
    SelectTask(&added);
    ShowHotKeyMessages(this, data_);
    if (services_.ScheduleTick) services_.ScheduleTick();
    // The offer to run at once is made only while LastRun is still 0. The run goes through the
    // installed run control, if any, and happens before the save.
    if (added.LastRun == 0 &&
        AskYesNo(GetLangString("Confirmation", "strConfirmation"),
                 GetLangString("New Task created. Do you want to run it right now?",
                               "strTaskPropNewTaskCreatedRunNow"))) {
        if (TaskRunControl* control = InstalledTaskRunControl()) control->Start(added, true);
    }
    Save();
    CheckState();
}

void TQuillbarrowMainForm::TaskProperties() {
    TTask* task = SelectedTask();
    if (!task || !Dialogs().EditTaskProperties) return;
    const std::string id = task->ID;
    // Editing stays set while the editor is open. It is cleared on the task found again by ID,
    // whether or not anything changed.
    task->Editing = true;
    const bool changed = Dialogs().EditTaskProperties(this, data_, *task);
    // The collection may have been reloaded meanwhile: find the task again by its ID.
    task = data_.FindById(id);
    if (task) task->Editing = false;
    if (!changed) return;
    // The edited task's ID becomes the stored current task.
    UpdateOptions([&id](TOptions& o) { o.Main.CurrentProject = id; });
    UpdateListView();
    ShowHotKeyMessages(this, data_);
    Save();
}

void TQuillbarrowMainForm::DeleteTask() {
    TTask* task = SelectedTask();
    if (!task) return;
    if (task->Running) {
        ShowError(
            GetLangString("You can't delete running Task. Please wait while Task done working and "
                          "then try again.",
                          "strMainTaskCantDeleteRunning"));
        return;
    }
    // A task with a password asks for it first. Cancelling returns silently, and any text not
    // exactly equal to the stored password stops the delete with an error.
    if (const std::string password = task->Password(); !password.empty()) {
        bool ok = false;
        const QString entered =
            QInputDialog::getText(this, QString::fromStdString(task->Name),
                                  QStringLiteral("Task password:"), QLineEdit::Password, {}, &ok);
        if (!ok) return;
        if (entered.toStdString() != password) {
            ShowError(GetLangString("Invalid password.", "strPasswordInvalid"));
            return;
        }
    }
    if (!AskYesNo(GetLangString("Confirmation", "strConfirmation"),
                  TMainData::DeleteConfirmationText(*task)))
        return;
    // The run may have started while the question was open.
    const TCollectionChange change = data_.DeleteTask(*task);
    if (!change.Done) {
        ShowError(change.Message);
        return;
    }
    // The log pane and shownTask_ are cleared whatever task they showed, before the list is
    // rebuilt.
    shownTask_ = nullptr;
    logModel_->ShowTask(nullptr);
    UpdateListView();
    ShowHotKeyMessages(this, data_);
    Save();
}

void TQuillbarrowMainForm::DuplicateTask() {
    TTask* task = SelectedTask();
    if (!task) return;
    const TCollectionChange change = data_.DuplicateTask(*task);
    if (!change.Done) {
        ShowError(change.Message);
        return;
    }
    // change.Task is tested before TaskAdded because the hook takes a reference. SelectTask
    // receives the pointer as given.
    if (change.Task && services_.TaskAdded) services_.TaskAdded(*change.Task);
    UpdateListView();
    SelectTask(change.Task);
    Save();
}

void TQuillbarrowMainForm::StartTask() {
    TTask* task = SelectedTask();
    // A task that is already running is not started again.
    if (!task || task->Running) return;
    if (TaskRunControl* control = InstalledTaskRunControl()) control->Start(*task, true);
    CheckState();
}

void TQuillbarrowMainForm::PreviewTask() {
    TTask* task = SelectedTask();
    // Preview is offered only for an idle task and only when a preview hook is installed.
    if (!task || task->Running || !Dialogs().PreviewTask) return;
    Dialogs().PreviewTask(this, *task);
    CheckState();
}

void TQuillbarrowMainForm::PauseTask() {
    TTask* task = SelectedTask();
    if (!task || !task->Running) return;
    // The current state is read from StateImageIndex, and SetSuspended receives the opposite of
    // this test. That lets one command both pause and resume.
    const bool suspended = task->StateImageIndex() == 4;
    if (TaskRunControl* control = InstalledTaskRunControl())
        control->SetSuspended(*task, !suspended);
    CheckState();
}

void TQuillbarrowMainForm::StopTask() {
    TTask* task = SelectedTask();
    if (!task || !task->Running) return;
    // The ID is copied before the question, because the pointer is looked up again afterwards.
    const std::string id = task->ID;
    const std::string text =
        Format(GetLangString("This may cause some or all of the Source files not be copied to "
                             "Destination. Do you really want to abort \"%s\" Task work?",
                             "strMainTaskBackupAbortConfirmation"),
               {task->Name});
    if (!AskYesNo(GetLangString("Warning!", "strWarning"), text)) return;
    // The run may have ended (and the task been reloaded) while the question was open.
    task = data_.FindById(id);
    if (!task || !task->Running) return;
    if (TaskRunControl* control = InstalledTaskRunControl()) control->Stop(*task);
    CheckState();
}

void TQuillbarrowMainForm::OpenFolder(const std::string& folder) {
    std::string error;
    if (!ShellOpen(folder, "", error)) ShowError(error);
}

void TQuillbarrowMainForm::ViewSourceFolder() {
    TTask* task = SelectedTask();
    if (!task) return;
    // Each source path opens in turn, and each failure shows its own error box.
    for (int i = 0; i < task->SourceCount(); ++i) OpenFolder(task->SourcePath(i));
}

void TQuillbarrowMainForm::ViewDestinationFolder() {
    TTask* task = SelectedTask();
    // Only a local destination is opened, and other destination types do nothing. The versions and
    // deleted-files commands below follow the same rule.
    if (task && task->DestType == dtLocal) OpenFolder(task->DestinationFolder(-1));
}

void TQuillbarrowMainForm::ViewVersionsFolder() {
    TTask* task = SelectedTask();
    if (task && task->DestType == dtLocal) OpenFolder(task->VersionsArchivePath());
}

void TQuillbarrowMainForm::ViewDeletedFolder() {
    TTask* task = SelectedTask();
    if (task && task->DestType == dtLocal) OpenFolder(task->DeletedFilesArchivePath());
}

// Finds the task by its ID. The target group name is not checked here. Moving a task to the group
// it already has changes nothing and skips the save.
void TQuillbarrowMainForm::MoveTaskToGroup(const QString& taskId, const QString& group) {
    TTask* task = data_.FindById(taskId.toStdString());
    if (!task) return;
    const std::string target = group.toStdString();
    if (task->BelongToGroup == target) return;
    task->BelongToGroup = target;
    UpdateListView();
    CheckState();
    Save();
}

// Adds the days argument unchanged to LastRun, so a negative value moves it back. Only the rows
// are redrawn, and the list is not re-sorted.
void TQuillbarrowMainForm::ShiftLastRun(int days) {
    TTask* task = SelectedTask();
    if (!task) return;
    // The change is stored with the next save.
    task->LastRun += days;
    taskModel_->RefreshRows();
}

}  // namespace qb
