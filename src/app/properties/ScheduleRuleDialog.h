#pragma once
// The editor of one schedule rule, for every kind, with the rule's caption and its next
// five start times kept up to date while it is edited. The rule is parked in the
// settings' scratch key while the dialog is open and read back from there on Cancel.

#include <QDialog>
#include <functional>
#include <vector>

#include "model/task/ScheduleRules.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

namespace qb {

class ScheduleRuleDialog final : public QDialog {
    Q_OBJECT
  public:
    // `lastRun` and `skipMissed` are the task's, for the preview of the next runs.
    ScheduleRuleDialog(TTaskScheduleItem& rule, TDateTime lastRun, bool skipMissed,
                       QWidget* parent = nullptr);

    static bool Edit(TTaskScheduleItem& rule, TDateTime lastRun, bool skipMissed, QWidget* parent);

    // The rule as the controls describe it now.
    TTaskScheduleItem Current() const;
    void accept() override;
    void reject() override;

  private:
    void Refresh();
    TTaskScheduleItem& rule_;
    TDateTime lastRun_;
    bool skipMissed_;
    // How each control reads into and from a rule.
    std::vector<std::function<void(const TTaskScheduleItem&)>> fills_;
    std::vector<std::function<void(TTaskScheduleItem&)>> reads_;
    QComboBox* kind_;
    QStackedWidget* pages_;
    QLabel* caption_ = nullptr;
    QListWidget* nextRuns_ = nullptr;
};

}  // namespace qb
