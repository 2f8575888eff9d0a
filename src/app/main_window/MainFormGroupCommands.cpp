// The commands on the selected group.
#include <QInputDialog>

#include "app/main_window/GroupReorderDialog.h"
#include "app/main_window/GroupTreeWidget.h"
#include "app/main_window/MainForm.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"

namespace qb {

// Starts the selected group's tasks through data_. Nothing happens when the tree has no selection.
// CheckState runs afterwards so the commands match the new run state.
void TQuillbarrowMainForm::StartGroup() {
    std::string group;
    if (!groupTree_->SelectedGroup(group)) return;
    data_.StartGroup(group, true);
    CheckState();
}

// Suspends the selected group's runs in data_. Like StartGroup, it returns early when no group is
// selected.
void TQuillbarrowMainForm::PauseGroup() {
    std::string group;
    if (!groupTree_->SelectedGroup(group)) return;
    data_.SuspendGroup(group);
    CheckState();
}

void TQuillbarrowMainForm::StopGroup() {
    std::string group;
    if (!groupTree_->SelectedGroup(group)) return;
    // The group name fills the %s of the translated text, so the question names the group about to
    // be stopped.
    const std::string text =
        Format(GetLangString("This may cause some or all of the Source files not be copied to "
                             "Destination. Do you really want to abort work of the whole \"%s\" "
                             "Tasks Group?",
                             "strMainGroupBackupAbortConfirmation"),
               {group});
    if (!AskYesNo(GetLangString("Warning!", "strWarning"), text)) return;
    data_.StopGroup(group);
    CheckState();
}

void TQuillbarrowMainForm::NewGroup() {
    bool ok = false;
    const QString name = QInputDialog::getText(
        this, QStringLiteral("New Group"), QStringLiteral("Group name:"), QLineEdit::Normal,
        QString::fromStdString(GetLangString("New Group", "strNewGroup")), &ok);
    // Cancel leaves everything unchanged. An accepted name is trimmed, so "  Docs " becomes
    // "Docs". CreateGroup decides whether to refuse the name, and its message is shown when it
    // does.
    if (!ok) return;
    const TCollectionChange change = data_.CreateGroup(name.trimmed().toStdString());
    if (!change.Done) {
        ShowError(change.Message);
        return;
    }
    const std::string created = name.trimmed().toStdString();
    // The new group becomes the stored current group before the tree is rebuilt and the data
    // saved.
    UpdateOptions([&created](TOptions& o) { o.Main.CurrentGroup = created; });
    UpdateTreeView();
    Save();
}

void TQuillbarrowMainForm::RenameGroup() {
    std::string group;
    // The root entry cannot be renamed. Rename and delete both return early when it is selected.
    if (!groupTree_->SelectedGroup(group) || groupTree_->RootSelected()) return;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Rename Group"), QStringLiteral("Group name:"),
                              QLineEdit::Normal, QString::fromStdString(group), &ok);
    // A name that is unchanged after trimming is not sent to RenameGroup, so nothing is saved.
    if (!ok || name.trimmed().toStdString() == group) return;
    const std::string renamed = name.trimmed().toStdString();
    const TCollectionChange change = data_.RenameGroup(group, renamed);
    if (!change.Done) {
        ShowError(change.Message);
        return;
    }
    UpdateOptions([&renamed](TOptions& o) { o.Main.CurrentGroup = renamed; });
    UpdateTreeView();
    Save();
}

void TQuillbarrowMainForm::DeleteGroup() {
    std::string group;
    if (!groupTree_->SelectedGroup(group) || groupTree_->RootSelected()) return;
    if (!AskYesNo(GetLangString("Confirmation", "strConfirmation"),
                  TMainData::DeleteGroupConfirmationText(group)))
        return;
    std::string next;
    // DeleteGroup fills next with the group to make current afterwards, and that value is stored
    // as CurrentGroup.
    const TCollectionChange change = data_.DeleteGroup(group, &next);
    if (!change.Done) {
        ShowError(change.Message);
        return;
    }
    UpdateOptions([&next](TOptions& o) { o.Main.CurrentGroup = next; });
    UpdateTreeView();
    Save();
}

void TQuillbarrowMainForm::ReorderGroups() {
    TGroupReorderDialog dialog(data_.Groups, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const TCollectionChange change = data_.ReorderGroups(dialog.Order());
    if (!change.Done) {
        ShowError(change.Message);
        return;
    }
    // The selected group name is read after the reorder and before the tree is rebuilt, then kept
    // as the current group.
    std::string group;
    if (groupTree_->SelectedGroup(group))
        UpdateOptions([&group](TOptions& o) { o.Main.CurrentGroup = group; });
    UpdateTreeView();
    Save();
}

}  // namespace qb
