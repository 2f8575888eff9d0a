#pragma once
// The task list: the tasks of the selected group, in collection order until sorted, as
// six columns (name, type, last run, next run, source, destination) with the state
// icon. Rows point at the tasks of the collection; nothing is copied. The window refills
// the model whenever the collection changes (the tasks may be freed then).

#include <QAbstractTableModel>
#include <QIcon>
#include <string>
#include <vector>

namespace qb {

class TMainData;
class TTask;

class TaskListModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumnCount = 6;
    // The drag format of a task row: its ID.
    static const char* const kTaskIdMimeType;

    explicit TaskListModel(QObject* parent = nullptr);

    // The members of `group` (every task for the "All Tasks" name); none when `group`
    // is null (no node selected). Keeps the current sort.
    void Refill(const TMainData& data, const std::string* group);
    // Redraws every row (state icons, texts); the order stays until the next refill.
    void RefreshRows();

    TTask* TaskAt(int row) const;
    int RowOf(const TTask* task) const;
    int RowOfId(const std::string& id) const;
    int TaskCount() const { return static_cast<int>(rows_.size()); }

    // Sorts by the shown text of `column`, letter case ignored.
    void SortBy(int column, bool ascending);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return ascending_; }

    // The column's text of `task`, as the list shows it.
    static QString ColumnText(TTask& task, int column);
    // Whether row text `a` goes before `b` in that order.
    static bool TextBefore(const QString& a, const QString& b, bool ascending);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

  private:
    void SortRows();
    QIcon StateIcon(const TTask& task) const;

    std::vector<TTask*> rows_;
    int sortColumn_ = -1;  // -1: collection order
    bool ascending_ = true;
};

}  // namespace qb
