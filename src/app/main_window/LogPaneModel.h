#pragma once
// The log pane's rows: the in-memory log of the selected task, read where it lies (no
// copy), so a log of a hundred thousand records scrolls as fast as a short one. The pane
// polls the record count (Follow) rather than being told of each record: a run that
// writes thousands of lines a second costs one update per poll.

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <cstdint>
#include <memory>

#include "model/settings/Settings.h"

namespace qb {

class TTask;
class TTaskLogger;
struct TLogItem;

class LogPaneModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { ColumnIcon, ColumnNumber, ColumnDate, ColumnTime, ColumnEvent, ColumnCount };

    explicit LogPaneModel(QObject* parent = nullptr);

    // Shows the log of `task` (null: an empty pane).
    void ShowTask(TTask* task);
    TTask* Task() const { return task_; }
    // Takes the record count of the log; true when rows were added or removed.
    bool Follow();
    // Colours and font from the log display options.
    void ApplyDisplayOptions(const TLogDisplayOptions& options);
    const QFont& Font() const { return font_; }

    const std::vector<TLogItem>* Items() const;

    // The colours of a record of `kind` with `text` (the FTP replies, which begin with
    // the byte 0xAB, have their own).
    struct RowColours {
        QColor Background, Foreground;
    };
    static RowColours ColoursOf(const TLogDisplayOptions& options, int kind,
                                const std::string& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    int LogCount() const;

    TTask* task_ = nullptr;
    std::shared_ptr<TTaskLogger> logger_;  // kept: the task may get a new logger
    int rows_ = 0;
    std::uint64_t generation_ = 0;  // the logger's, when the rows were taken
    TLogDisplayOptions options_;
    QFont font_;
};

}  // namespace qb
