/*
 * Shows the task groups as a one-level tree under an "All Tasks" root and turns a dropped task row
 * into a taskDropped signal. Fill rebuilds the nodes and marks the root with true in Qt::UserRole.
 * RootSelected and dropEvent read that mark instead of comparing texts. Drags are accepted only
 * when they carry the task list's task-id MIME format; a drop emits the id with the target group,
 * or an empty group for the root.
 */
#include "app/main_window/GroupTreeWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>

#include "app/main_window/TaskListModel.h"
#include "model/collection/TaskCollection.h"

namespace qb {

GroupTreeWidget::GroupTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("GroupsTree"));
    setAccessibleName(QStringLiteral("Task Groups"));
    setHeaderHidden(true);
    setColumnCount(1);
    // Nodes cannot be collapsed: the groups are always in view.
    setItemsExpandable(false);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void GroupTreeWidget::Fill(const std::vector<std::string>& groups, const std::string& select) {
    // Blocking signals keeps clear() and the new current item from sending selection-change
    // signals while the tree is rebuilt.
    const QSignalBlocker blocker(this);
    clear();
    auto* root = new QTreeWidgetItem(this, {QString::fromStdString(TMainData::AllTasksName())});
    root->setData(0, Qt::UserRole, true);
    for (const std::string& group : groups)
        new QTreeWidgetItem(root, {QString::fromStdString(group)});
    expandAll();
    const QString wanted = QString::fromStdString(select);
    QTreeWidgetItem* found = nullptr;
    // The root is checked first, so a select equal to its text picks the root; otherwise the first
    // child with that text wins. When nothing matches, the tree has no current item and no
    // selection.
    if (root->text(0) == wanted) {
        found = root;
    } else {
        for (int i = 0; i < root->childCount() && !found; ++i)
            if (root->child(i)->text(0) == wanted) found = root->child(i);
    }
    setCurrentItem(found);
    if (!found) clearSelection();
}

bool GroupTreeWidget::SelectedGroup(std::string& name) const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return false;
    name = selected.first()->text(0).toStdString();
    return true;
}

bool GroupTreeWidget::RootSelected() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return !selected.isEmpty() && selected.first()->data(0, Qt::UserRole).toBool();
}

void GroupTreeWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(TaskListModel::kTaskIdMimeType)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GroupTreeWidget::dragMoveEvent(QDragMoveEvent* event) {
    // Accepting only over an item lets the cursor show that a drop is refused over the empty space
    // below the nodes.
    if (event->mimeData()->hasFormat(QString::fromLatin1(TaskListModel::kTaskIdMimeType)) &&
        itemAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GroupTreeWidget::dropEvent(QDropEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    const QByteArray id =
        event->mimeData()->data(QString::fromLatin1(TaskListModel::kTaskIdMimeType));
    if (!item || id.isEmpty()) {
        event->ignore();
        return;
    }
    // The copy of the row stays where it is; the task itself moves.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const bool root = item->data(0, Qt::UserRole).toBool();
    // The id bytes are read as UTF-8; a drop on the root sends an empty QString as the group.
    emit taskDropped(QString::fromUtf8(id), root ? QString() : item->text(0));
}

}  // namespace qb
