/*
 * A flat table model of the tasks of one group, with six text columns and a state icon in the
 * first. Refill collects the member tasks as raw pointers and sorts them by the column last set
 * with SortBy; RefreshRows repaints them without rebuilding. Rows can be dragged, carrying the
 * task's ID under kTaskIdMimeType.
 */
#include "app/main_window/TaskListModel.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>
#include <algorithm>

#include "common/language.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb {

// The MIME type of a dragged task: its data is the task's ID.
const char* const TaskListModel::kTaskIdMimeType = "application/x-quillbarrow-task-id";

TaskListModel::TaskListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Rows keep raw pointers into data.Tasks, so they are only valid while those tasks live. A null
// group gives an empty list.
void TaskListModel::Refill(const TMainData& data, const std::string* group) {
    beginResetModel();
    rows_.clear();
    if (group)
        for (const auto& task : data.Tasks)
            if (TMainData::IsMember(*task, *group)) rows_.push_back(task.get());
    // The sort set by the last SortBy is applied again, so a refill keeps the list's order.
    SortRows();
    endResetModel();
}

void TaskListModel::RefreshRows() {
    // With no rows, index(-1, ...) would be invalid, so nothing is emitted.
    if (rows_.empty()) return;
    // Marks every cell changed, which makes the view read all texts and icons again, for example
    // the next run times.
    emit dataChanged(index(0, 0), index(TaskCount() - 1, kColumnCount - 1));
}

TTask* TaskListModel::TaskAt(int row) const {
    if (row < 0 || row >= TaskCount()) return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

int TaskListModel::RowOf(const TTask* task) const {
    // A linear search by pointer; a task not in the list gives -1.
    const auto found = std::find(rows_.begin(), rows_.end(), task);
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int TaskListModel::RowOfId(const std::string& id) const {
    for (int row = 0; row < TaskCount(); ++row)
        if (rows_[static_cast<std::size_t>(row)]->ID == id) return row;
    return -1;
}

// The text of each column, also used as the sort key. A column outside 0 to 5 gives an empty
// string.
QString TaskListModel::ColumnText(TTask& task, int column) {
    switch (column) {
        case 0:
            return QString::fromStdString(task.Name);
        case 1:
            return QString::fromStdString(task.TypeDescription());
        case 2:
            return QString::fromStdString(task.LastRunText());
        case 3:
            return QString::fromStdString(task.NextRunText());
        case 4:
            return QString::fromStdString(task.SourceText());
        case 5:
            return QString::fromStdString(task.DestinationText());
        default:
            return {};
    }
}

bool TaskListModel::TextBefore(const QString& a, const QString& b, bool ascending) {
    // Case-insensitive comparison. For a descending order the test is reversed, and equal texts
    // are never "before" each other, which keeps the stable sort stable.
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    return ascending ? order < 0 : order > 0;
}

void TaskListModel::SortBy(int column, bool ascending) {
    beginResetModel();
    sortColumn_ = column;
    ascending_ = ascending;
    SortRows();
    endResetModel();
}

void TaskListModel::SortRows() {
    // A sort column outside the table leaves the rows in collection order.
    if (sortColumn_ < 0 || sortColumn_ >= kColumnCount) return;
    // Dates sort by their shown text, as the list has always sorted them; a stable sort
    // keeps equal rows in collection order.
    std::vector<std::pair<QString, TTask*>> keyed;
    keyed.reserve(rows_.size());
    // Each row's key is computed once, not again on every comparison.
    for (TTask* task : rows_) keyed.emplace_back(ColumnText(*task, sortColumn_), task);
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
        return TextBefore(a.first, b.first, ascending_);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) rows_[i] = keyed[i].second;
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the root has rows and columns.
    return parent.isValid() ? 0 : TaskCount();
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QIcon TaskListModel::StateIcon(const TTask& task) const {
    QStyle* style = QApplication::style();
    // State images 3, 4 and 7 map to play, pause and critical; every other value shows the disk
    // icon.
    switch (task.StateImageIndex()) {
        case 3:
            return style->standardIcon(QStyle::SP_MediaPlay);
        case 4:
            return style->standardIcon(QStyle::SP_MediaPause);
        case 7:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        default:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    TTask* task = TaskAt(index.row());
    if (!task) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return ColumnText(*task, index.column());
        case Qt::DecorationRole:
            if (index.column() == 0) return StateIcon(*task);
            return {};
        case Qt::ToolTipRole:
            // The tooltip, the running task's status, appears only on the first column and only
            // while the task runs.
            if (index.column() == 0 && task->Running)
                return QString::fromStdString(task->StatusText());
            return {};
        default:
            return {};
    }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Each column has its English text and its language key.
    static const char* const kHeaders[kColumnCount][2] = {
        {"Task Name", "strMainColumnName"},   {"Type", "strMainColumnType"},
        {"Last Run", "strMainColumnLastRun"}, {"Next Run", "strMainColumnNextRun"},
        {"Source", "strMainColumnSource"},    {"Destination", "strMainColumnDestination"},
    };
    if (section < 0 || section >= kColumnCount) return {};
    return QString::fromStdString(GetLangString(kHeaders[section][0], kHeaders[section][1]));
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows can be dragged out, but the model does not accept drops.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TaskListModel::mimeTypes() const {
    return {QString::fromLatin1(kTaskIdMimeType)};
}

QMimeData* TaskListModel::mimeData(const QModelIndexList& indexes) const {
    // Only the row of the first index is used, so a drag always carries a single task.
    if (indexes.isEmpty()) return nullptr;
    TTask* task = TaskAt(indexes.first().row());
    if (!task) return nullptr;
    auto* mime = new QMimeData;
    // The ID is the data for drop targets that know the type, and the name is plain text for any
    // other target.
    mime->setData(QString::fromLatin1(kTaskIdMimeType), QByteArray::fromStdString(task->ID));
    mime->setText(QString::fromStdString(task->Name));
    return mime;
}

}  // namespace qb
