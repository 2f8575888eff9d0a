#include "app/preferences/InstallPreferencesDialogs.h"

#include <QMessageBox>

#include "app/DialogHooks.h"
#include "app/preferences/PrefsForm.h"
#include "app/wizards/InitialWizard.h"
#include "app/wizards/SettingsMaintenanceWizard.h"
#include "app/wizards/TaskImportWizard.h"
#include "model/collection/TaskCollection.h"

namespace qb {

namespace {

void SaveOptions(QWidget* parent) {
    std::string error;
    if (!SaveSettings(&error))
        QMessageBox::critical(parent, QStringLiteral("Error"), QString::fromStdString(error));
}

// "New..." as the main window does it: a task with the defaults, edited, then added.
void CreateNewTask(QWidget* parent, TMainData& data) {
    if (!Dialogs().EditTaskProperties) return;
    std::unique_ptr<TTask> task = TMainData::NewTask();
    if (!Dialogs().EditTaskProperties(parent, data, *task)) return;
    data.AddTask(std::move(task));
    std::string error;
    if (!data.SaveAll(&error))
        QMessageBox::critical(parent, QStringLiteral("Error"), QString::fromStdString(error));
}

}  // namespace

void InstallPreferencesDialogs() {
    DialogHooks& hooks = Dialogs();
    hooks.ShowPreferences = [](QWidget* parent, TMainData&, int page, int item) {
        TPrefsForm::ShowPreferences(parent, page, item);
        // The definition lists keep what their own buttons did even when cancelled.
        SaveOptions(parent);
    };
    hooks.RunSettingsMaintenanceWizard = [](QWidget* parent, TMainData& data) {
        TMaintenanceForm::Run(parent, data);
    };
    hooks.RunTaskImportWizard = [](QWidget* parent, TMainData& data) {
        TTaskImportForm::Run(parent, data);
    };
    hooks.RunInitialWizard = [](QWidget* parent, TMainData& data) {
        TInitialWizard wizard(parent);
        const bool finished = wizard.exec() == QDialog::Accepted;
        // Shown once by itself, whether finished or not; Tools offers it again.
        UpdateOptions([](TOptions& o) { o.Main.FirstStart = false; });
        SaveOptions(parent);
        if (!finished) return;
        if (wizard.WantsSettingsRestore()) TMaintenanceForm::Run(parent, data);
        if (wizard.WantsTaskImport()) TTaskImportForm::Run(parent, data);
        if (wizard.WantsNewTask()) CreateNewTask(parent, data);
    };
}

}  // namespace qb
