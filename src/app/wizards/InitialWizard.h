#pragma once
// The initialisation wizard, shown on the first start and from Tools: how the program
// alerts (balloons, the sounds of a theme, e-mail, a warning about new tasks that have
// had no successful run for a week), the e-mail settings with a test
// message, whether the program starts with the desktop session, and what to do next
// (restore a settings backup, import tasks, create a task).

#include <QPointer>
#include <QWizard>
#include <cstdint>

#include "model/settings/AlertStyle.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace qb {

class TSoundThemePreview;

class TInitialWizard : public QWizard {
    Q_OBJECT

  public:
    enum PageId { AlertPage, EmailPage, StartupPage, NextStepsPage };

    explicit TInitialWizard(QWidget* parent);

    // The style as the pages show it now.
    TAlertStyle ChosenStyle() const;

    // What the user asked to do after the wizard (valid once it was accepted).
    bool WantsSettingsRestore() const;
    bool WantsTaskImport() const;
    bool WantsNewTask() const;

    // The period the wizard suggests for that warning, in days.
    static constexpr std::int32_t kSuggestedStaleDays = 7;

    // Checks the e-mail fields, applies the style, writes or removes the autostart entry
    // and saves the options; stays open (false) when a field needs the user.
    void accept() override;

  private:
    void PreviewTheme();
    void StopPreview();

    QCheckBox* balloons_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QComboBox* theme_ = nullptr;
    QCheckBox* email_ = nullptr;
    QCheckBox* stale_ = nullptr;
    QLineEdit* server_ = nullptr;
    QSpinBox* port_ = nullptr;
    QCheckBox* auth_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QCheckBox* autostart_ = nullptr;
    QCheckBox* restore_ = nullptr;
    QCheckBox* import_ = nullptr;
    QCheckBox* newTask_ = nullptr;
    QPointer<TSoundThemePreview> preview_;
};

}  // namespace qb
