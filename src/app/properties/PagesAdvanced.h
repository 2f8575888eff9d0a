#pragma once
// The "Advanced" pages: the ten setting groups a task either takes from the common task
// defaults or sets for itself.

#include <QRadioButton>
#include <functional>

#include "app/properties/TaskPage.h"

namespace qb {

// A group page: "use the common settings" or "use these", and the group's own fields,
// enabled only for the latter.
class SettingGroupPage : public TaskPage {
    Q_OBJECT
  public:
    SettingGroupPage(std::function<bool&(TTask&)> useDefault, QWidget* parent = nullptr);
    QRadioButton *Common = nullptr, *Custom = nullptr;

  protected:
    QFormLayout* Fields = nullptr;  // rows of the group's own fields go here

  private:
    QWidget* fieldsBox_ = nullptr;
};

// Each makes one group's page, named as the navigation tree names it.
SettingGroupPage* MakeRunProgramsPage();
SettingGroupPage* MakeDialPage();
SettingGroupPage* MakeHardwareProfilePage();
SettingGroupPage* MakeBandwidthPage();
SettingGroupPage* MakePerformancePage();
SettingGroupPage* MakePowerManagementPage();
SettingGroupPage* MakeLogPage();

// "Task Password": the password asked before the task is edited or deleted, entered
// twice, and its reminder.
class ProtectionPage final : public SettingGroupPage {
    Q_OBJECT
  public:
    explicit ProtectionPage(QWidget* parent = nullptr);
    QLineEdit *Password = nullptr, *PasswordAgain = nullptr;
};

}  // namespace qb
