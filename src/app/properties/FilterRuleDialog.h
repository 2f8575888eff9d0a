#pragma once
// The editor of one filter rule, for all five kinds (file name, folder name, date and
// time, attributes, size). The rule is parked in the settings' scratch key while the
// dialog is open and read back from there on Cancel, so a cancelled edit leaves it
// exactly as it was.

#include <QDialog>

#include "model/task/TaskFilters.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

namespace qb {

class FilterRuleDialog final : public QDialog {
    Q_OBJECT
  public:
    FilterRuleDialog(TTaskFilterItem& rule, QWidget* parent = nullptr);

    // Runs the dialog; true when the user pressed OK and the rule holds the edits.
    static bool Edit(TTaskFilterItem& rule, QWidget* parent);

    void accept() override;
    void reject() override;

  private:
    void Fill();
    TTaskFilterItem& rule_;
    QComboBox *type_, *kind_;
    QCheckBox* enabled_;
    QStackedWidget* pages_;
    QRadioButton *wildcard_, *singleFile_, *contains_, *emptyFolder_;
    QLineEdit *wildcardText_, *singleFileText_, *containsText_;
    QComboBox *dateKind_, *dateSelector_;
    QSpinBox *months_, *days_, *hours_, *minutes_;
    QDateEdit *dateStart_, *dateEnd_;
    QTimeEdit *timeStart_, *timeEnd_;
    QCheckBox *readOnly_, *archive_, *hidden_, *system_, *compressed_, *encrypted_;
    QComboBox *sizeKind_, *sizeMeasure_;
    QSpinBox* sizeValue_;
};

}  // namespace qb
