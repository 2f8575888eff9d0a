#pragma once
// Edits one trigger of a system scheduler job: every day, on chosen days of the week, on
// a day of the month, at log-on, or every so many minutes, with the time of day (or of
// the first start). The words it will be shown in are previewed as the user edits.

#include <QDialog>

#include "schedule/system_jobs/JobTrigger.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace qb {

class TJobTriggerDialog final : public QDialog {
    Q_OBJECT
  public:
    // `logOnAvailable` false: the scheduler cannot start a task at log-on (the crontab).
    explicit TJobTriggerDialog(bool logOnAvailable, QWidget* parent = nullptr);

    void SetTrigger(const JobTrigger& trigger);
    JobTrigger Trigger() const;

  private:
    void Update();

    QComboBox* kind_;
    QLabel* timeLabel_;
    QTimeEdit* time_;
    QWidget* days_;
    QCheckBox* day_[7];
    QSpinBox* monthDay_;
    QComboBox* interval_;
    QLabel* preview_;
    QPushButton* ok_;
};

}  // namespace qb
