#pragma once
// The triggers of a task's system scheduler job as a list the user adds to, edits and
// thins out. Lines written outside the program are listed as they stand; they stay
// unless the user deletes or replaces them here.

#include <QDialog>
#include <vector>

#include "schedule/system_jobs/JobTrigger.h"

class QListWidget;
class QPushButton;

namespace qb {

class TJobTriggersDialog final : public QDialog {
    Q_OBJECT
  public:
    TJobTriggersDialog(const QString& jobName, std::vector<JobTrigger> triggers,
                       bool logOnAvailable, QWidget* parent = nullptr);

    const std::vector<JobTrigger>& Triggers() const { return triggers_; }

  private:
    void Refill(int select);
    void EditAt(int row);

    std::vector<JobTrigger> triggers_;
    bool logOnAvailable_;
    QListWidget* list_;
    QPushButton* edit_;
    QPushButton* delete_;
};

}  // namespace qb
