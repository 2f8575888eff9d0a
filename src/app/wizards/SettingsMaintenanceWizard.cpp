/*
 * A wizard with two branches that leave the welcome page: backup (options, action, done) and
 * restore (options, action, done); the radio choice picks the branch through Next. Each options
 * page checks the file name in Validate before the user can move on. Each action page is a commit
 * page whose Enter queues the work with a zero-delay timer. That lets the page show first; the
 * work then runs Backup or Restore, which writes the result label, and moves to the done page. Run
 * shows the wizard modally.
 */
#include "app/wizards/SettingsMaintenanceWizard.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "app/wizards/WizardPage.h"
#include "common/Utils.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsMaintenance.h"
#include "platform/ShellOpen.h"

namespace qb {

namespace {

const QString kFilter = QStringLiteral("Registration Files (*.reg);;All files (*)");

// Adds a labelled file-name row with a Browse button and returns the edit. The edit starts with
// kSettingsBackupFileName in the current directory. Browse opens a save or open dialog, chosen by
// forSaving, starting from the current text. A cancelled dialog returns an empty name and leaves
// the text unchanged.
QLineEdit* FileRow(QVBoxLayout* layout, const QString& name, bool forSaving) {
    auto* edit =
        new QLineEdit(QDir::current().absoluteFilePath(QString::fromUtf8(kSettingsBackupFileName)));
    edit->setObjectName(name);
    edit->setAccessibleName(QStringLiteral("Backup file"));
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    browse->setObjectName(name + QStringLiteral("Browse"));
    browse->setAccessibleName(QStringLiteral("Browse"));
    // The edit is the connection's context, so the lambda is disconnected when the edit is
    // destroyed.
    QObject::connect(browse, &QPushButton::clicked, edit, [edit, forSaving] {
        const QString chosen =
            forSaving ? QFileDialog::getSaveFileName(edit->window(), QStringLiteral("Backup file"),
                                                     edit->text(), kFilter)
                      : QFileDialog::getOpenFileName(edit->window(), QStringLiteral("Backup file"),
                                                     edit->text(), kFilter);
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    layout->addWidget(new QLabel(QStringLiteral("File name:")));
    layout->addLayout(row);
    layout->addStretch(1);
    return edit;
}

// Creates the page's layout and hands it back through `layout`, which the constructor reuses for
// each page.
TWizardPage* MakePage(const QString& title, QVBoxLayout*& layout) {
    auto* page = new TWizardPage;
    page->setTitle(title);
    layout = new QVBoxLayout(page);
    return page;
}

QLabel* WrappedLabel(const QString& text, const QString& name = QString()) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

}  // namespace

TMaintenanceForm::TMaintenanceForm(QWidget* parent, TMainData& data)
    : QWizard(parent), data_(data) {
    setObjectName(QStringLiteral("MaintenanceForm"));
    setWindowTitle(QStringLiteral("Settings Maintenance Wizard"));
    setAccessibleName(windowTitle());
    setOption(QWizard::NoBackButtonOnLastPage);
    // Commit pages show the same button text as Next.
    setButtonText(QWizard::CommitButton, buttonText(QWizard::NextButton));
    QVBoxLayout* layout = nullptr;

    TWizardPage* welcome = MakePage(QStringLiteral("Settings Maintenance"), layout);
    layout->addWidget(WrappedLabel(QStringLiteral(
        "This wizard saves the settings and tasks of Quillbarrow to a file, or loads them back "
        "from one: to carry them to another computer or to keep a copy.")));
    backupChoice_ = new QRadioButton(QStringLiteral("Backup: Save current settings to a file"));
    backupChoice_->setObjectName(QStringLiteral("BackupRadio"));
    backupChoice_->setAccessibleName(backupChoice_->text());
    auto* restoreChoice = new QRadioButton(QStringLiteral("Restore: Load settings from a file"));
    restoreChoice->setObjectName(QStringLiteral("RestoreRadio"));
    restoreChoice->setAccessibleName(restoreChoice->text());
    backupChoice_->setChecked(true);
    layout->addWidget(backupChoice_);
    layout->addWidget(restoreChoice);
    // The whole tree always goes: the parts are shown, not chosen.
    for (const char* part : {"Settings", "Tasks", "Window Position"}) {
        auto* box = new QCheckBox(QString::fromUtf8(part));
        box->setChecked(true);
        box->setEnabled(false);
        layout->addWidget(box);
    }
    layout->addStretch(1);
    welcome->Next = [this] { return backupChoice_->isChecked() ? BackupOptions : RestoreOptions; };
    setPage(Welcome, welcome);

    TWizardPage* backupOptions = MakePage(QStringLiteral("Backup"), layout);
    backupFile_ = FileRow(layout, QStringLiteral("BackupFileEdit"), true);
    backupOptions->Next = [] { return BackupAction; };
    // An empty name is refused. An existing file is kept unless the user answers Yes to overwrite
    // it; any other answer keeps the user on this page.
    backupOptions->Validate = [this] {
        const QString file = backupFile_->text().trimmed();
        if (file.isEmpty()) {
            QMessageBox::critical(this, QStringLiteral("Error"),
                                  QStringLiteral("Please enter valid file name!"));
            return false;
        }
        if (QFileInfo::exists(file) &&
            QMessageBox::question(
                this, QStringLiteral("Confirmation"),
                QStringLiteral("File \"%1\" already exists. Do you want to overwrite it?")
                    .arg(file)) != QMessageBox::Yes)
            return false;
        return true;
    };
    setPage(BackupOptions, backupOptions);

    TWizardPage* backupAction = MakePage(QStringLiteral("Backup"), layout);
    layout->addWidget(WrappedLabel(QStringLiteral("Saving settings to backup...")));
    // After this page is left, the pages before it cannot be returned to.
    backupAction->setCommitPage(true);
    backupAction->Next = [] { return BackupDone; };
    backupAction->Enter = [this] {
        // The result label is set before next(), so the done page shows it as soon as it appears.
        QTimer::singleShot(0, this, [this] {
            Backup();
            next();
        });
    };
    setPage(BackupAction, backupAction);

    TWizardPage* backupDone = MakePage(QStringLiteral("Backup"), layout);
    backupResult_ = WrappedLabel(QString(), QStringLiteral("BackupResultLabel"));
    layout->addWidget(backupResult_);
    openFolder_ = new QPushButton(QStringLiteral("Open the folder"));
    openFolder_->setObjectName(QStringLiteral("OpenFolderButton"));
    openFolder_->setAccessibleName(openFolder_->text());
    connect(openFolder_, &QPushButton::clicked, this, [this] {
        std::string error;
        // backupFolder_ is set only by a successful Backup, which is also the only case that shows
        // this button.
        if (!ShellOpen(backupFolder_, "", error))
            QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(error));
    });
    layout->addWidget(openFolder_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    backupDone->Next = [] { return -1; };
    setPage(BackupDone, backupDone);

    TWizardPage* restoreOptions = MakePage(QStringLiteral("Restore"), layout);
    restoreFile_ = FileRow(layout, QStringLiteral("RestoreFileEdit"), false);
    restoreOptions->Next = [] { return RestoreAction; };
    restoreOptions->Validate = [this] {
        const QString file = restoreFile_->text().trimmed();
        // The name must point to an existing regular file; a directory or a missing path is
        // refused.
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            QMessageBox::critical(this, QStringLiteral("Error"),
                                  QStringLiteral("File \"%1\" not found!").arg(file));
            return false;
        }
        return true;
    };
    setPage(RestoreOptions, restoreOptions);

    TWizardPage* restoreAction = MakePage(QStringLiteral("Restore"), layout);
    layout->addWidget(WrappedLabel(QStringLiteral("Restoring settings from backup...")));
    restoreAction->setCommitPage(true);
    restoreAction->Next = [] { return RestoreDone; };
    restoreAction->Enter = [this] {
        QTimer::singleShot(0, this, [this] {
            Restore();
            next();
        });
    };
    setPage(RestoreAction, restoreAction);

    TWizardPage* restoreDone = MakePage(QStringLiteral("Restore"), layout);
    restoreResult_ = WrappedLabel(QString(), QStringLiteral("RestoreResultLabel"));
    layout->addWidget(restoreResult_);
    layout->addStretch(1);
    restoreDone->Next = [] { return -1; };
    setPage(RestoreDone, restoreDone);

    setStartId(Welcome);
    resize(560, 400);
    TranslateForms({this});
}

void TMaintenanceForm::Backup() {
    // Trimmed the same way the Validate check did.
    const std::string file = backupFile_->text().trimmed().toStdString();
    // The file holds what the program holds now, not what it last saved.
    std::string error;
    // If SaveSettings fails, SaveAll is not tried. Either failure hides the Open the folder
    // button.
    if (!SaveSettings(&error) || !data_.SaveAll(&error)) {
        backupResult_->setText(QStringLiteral("Backup failed!\n\n") +
                               QString::fromStdString(error));
        openFolder_->setVisible(false);
        return;
    }
    // BackupSettingsToFile returns an error text, which is empty on success.
    error = BackupSettingsToFile(file);
    if (!error.empty()) {
        backupResult_->setText(QStringLiteral("Backup failed!\n\n") +
                               QString::fromStdString(error));
        openFolder_->setVisible(false);
        return;
    }
    // Records the folder of the backup file for the Open the folder button.
    backupFolder_ = QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
    backupResult_->setText(QStringLiteral("Backup succesfully finished!"));
    openFolder_->setVisible(true);
}

void TMaintenanceForm::Restore() {
    // A run holds its task: the tasks cannot be replaced under it.
    if (data_.HasRunning(TMainData::AllTasksName())) {
        restoreResult_->setText(
            QStringLiteral("Restore failed!\n\nTasks are running. Stop them or wait until they "
                           "have finished, then restore again. Nothing was changed."));
        return;
    }
    // An empty error text means the restore succeeded.
    const std::string error = RestoreSettingsFromFile(restoreFile_->text().trimmed().toStdString());
    if (!error.empty()) {
        restoreResult_->setText(QStringLiteral("Restore failed!\n\n") +
                                QString::fromStdString(error));
        return;
    }
    // Reloads the restored settings first, then all the task data.
    LoadSettings();
    data_.LoadAll();
    restoreResult_->setText(QStringLiteral("Restore succesfully finished!"));
}

// Shows the wizard modally; its result is not used.
void TMaintenanceForm::Run(QWidget* parent, TMainData& data) {
    TMaintenanceForm wizard(parent, data);
    wizard.exec();
}

}  // namespace qb
