#pragma once
// The settings maintenance wizard: saves the whole settings tree (options, tasks, window
// positions) to a REGEDIT4 backup file, or restores one. A restore is all or nothing: a
// damaged file changes nothing and the wizard names its faulty line.

#include <QWizard>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qb {

class TMainData;

class TMaintenanceForm : public QWizard {
    Q_OBJECT

  public:
    enum PageId {
        Welcome,
        BackupOptions,
        BackupAction,
        BackupDone,
        RestoreOptions,
        RestoreAction,
        RestoreDone
    };

    TMaintenanceForm(QWidget* parent, TMainData& data);

    static void Run(QWidget* parent, TMainData& data);

  private:
    void Backup();
    void Restore();

    TMainData& data_;
    QRadioButton* backupChoice_ = nullptr;
    QLineEdit* backupFile_ = nullptr;
    QLineEdit* restoreFile_ = nullptr;
    QLabel* backupResult_ = nullptr;
    QLabel* restoreResult_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    std::string backupFolder_;  // of the last written backup, for "Open the folder"
};

}  // namespace qb
