/*
 * Imports tasks from a settings backup file in three pages whose order and checks are given as
 * TWizardPage callbacks. Leaving the file page calls ReadFile, which fills file_. Entering the
 * tasks page lists file_'s tasks, one ticked row each. The commit on that page calls Import, which
 * hands the ticked tasks to ImportTasks, and the last page shows the result. Row i of the tree
 * stands for file_.Tasks[i], because ListTasks fills the rows in that order and Import reads them
 * back by index, so file_ must not change between the two calls.
 */
#include "app/wizards/TaskImportWizard.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "app/wizards/WizardPage.h"
#include "model/collection/TaskCollection.h"

namespace qb {

TTaskImportForm::TTaskImportForm(QWidget* parent, TMainData& data) : QWizard(parent), data_(data) {
    setObjectName(QStringLiteral("TaskImportForm"));
    setWindowTitle(QStringLiteral("Task Import Wizard"));
    setAccessibleName(windowTitle());
    // The tasks page is a commit page, so once Import succeeds the user cannot go back. Hiding
    // Back on the last page fits that.
    setOption(QWizard::NoBackButtonOnLastPage);
    setButtonText(QWizard::CommitButton, QStringLiteral("&Import"));

    auto* filePage = new TWizardPage;
    filePage->setTitle(QStringLiteral("Settings backup file"));
    auto* fileLayout = new QVBoxLayout(filePage);
    auto* intro = new QLabel(QStringLiteral(
        "Choose a settings backup file made with the Settings Maintenance Wizard on another "
        "computer or by another user. Its tasks are listed next, and you choose which to add."));
    intro->setWordWrap(true);
    fileLayout->addWidget(intro);
    fileName_ = new QLineEdit;
    fileName_->setObjectName(QStringLiteral("ImportFileEdit"));
    fileName_->setAccessibleName(QStringLiteral("Backup file"));
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    browse->setObjectName(QStringLiteral("ImportFileBrowse"));
    browse->setAccessibleName(QStringLiteral("Browse"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Settings backup file"), fileName_->text(),
            QStringLiteral("Registration Files (*.reg);;All files (*)"));
        if (!chosen.isEmpty()) fileName_->setText(chosen);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(fileName_, 1);
    row->addWidget(browse);
    fileLayout->addWidget(new QLabel(QStringLiteral("File name:")));
    fileLayout->addLayout(row);
    fileLayout->addStretch(1);
    filePage->Validate = [this] { return ReadFile(); };
    filePage->Next = [] { return TasksPage; };
    setPage(FilePage, filePage);

    auto* tasksPage = new TWizardPage;
    tasksPage->setTitle(QStringLiteral("Tasks to import"));
    auto* tasksLayout = new QVBoxLayout(tasksPage);
    tasks_ = new QTreeWidget;
    tasks_->setObjectName(QStringLiteral("ImportTasksList"));
    tasks_->setAccessibleName(QStringLiteral("Tasks in the file"));
    tasks_->setRootIsDecorated(false);
    tasks_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"),
                             QStringLiteral("Source"), QStringLiteral("Destination")});
    tasksLayout->addWidget(tasks_, 1);
    tasksPage->Enter = [this] { ListTasks(); };
    tasksPage->Validate = [this] { return Import(); };
    tasksPage->Next = [] { return DonePage; };
    tasksPage->setCommitPage(true);
    setPage(TasksPage, tasksPage);

    auto* donePage = new TWizardPage;
    donePage->setTitle(QStringLiteral("Import finished"));
    auto* doneLayout = new QVBoxLayout(donePage);
    result_ = new QLabel;
    result_->setObjectName(QStringLiteral("ImportResultLabel"));
    result_->setWordWrap(true);
    doneLayout->addWidget(result_);
    doneLayout->addStretch(1);
    donePage->Next = [] { return -1; };
    setPage(DonePage, donePage);

    setStartId(FilePage);
    resize(720, 440);
    TranslateForms({this});
}

bool TTaskImportForm::ReadFile() {
    // Replaces file_ on every attempt, so a second Next after changing the name reads the new
    // file.
    file_ = ReadTasksFromSettingsFile(fileName_->text().trimmed().toStdString());
    if (!file_.Error.empty()) {
        QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(file_.Error));
        return false;
    }
    // A readable file with no tasks also keeps the wizard on the file page.
    if (file_.Tasks.empty()) {
        QMessageBox::critical(
            this, QStringLiteral("Error"),
            QStringLiteral("The file \"%1\" holds no task.").arg(fileName_->text().trimmed()));
        return false;
    }
    return true;
}

void TTaskImportForm::ListTasks() {
    // Cleared first, because this runs on each forward entry and would otherwise add the rows
    // again after Back then Next.
    tasks_->clear();
    for (const auto& task : file_.Tasks) {
        auto* item = new QTreeWidgetItem(tasks_, {QString::fromStdString(task->Name),
                                                  QString::fromStdString(task->TypeDescription()),
                                                  QString::fromStdString(task->SourceText()),
                                                  QString::fromStdString(task->DestinationText())});
        item->setCheckState(0, Qt::Checked);
    }
    for (int c = 0; c < tasks_->columnCount(); ++c) tasks_->resizeColumnToContents(c);
}

bool TTaskImportForm::Import() {
    std::vector<std::unique_ptr<TTask>> picked;
    std::vector<std::unique_ptr<TTask>> rest;
    // Moves each task out by row: with three rows and rows 0 and 2 ticked, picked holds tasks 0
    // and 2 and rest holds task 1.
    for (int i = 0; i < tasks_->topLevelItemCount(); ++i)
        (tasks_->topLevelItem(i)->checkState(0) == Qt::Checked ? picked : rest)
            .push_back(std::move(file_.Tasks[static_cast<std::size_t>(i)]));
    file_.Tasks.clear();
    // With nothing ticked, rest is every row in its original order, so putting it back keeps rows
    // and file_.Tasks matched for another try.
    if (picked.empty()) {
        for (auto& t : rest) file_.Tasks.push_back(std::move(t));
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Tick the tasks to import."));
        return false;
    }
    const TTaskImportResult result = ImportTasks(data_, std::move(picked));
    if (!result.Done) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("The tasks could not be imported: %1\nNothing was "
                                             "changed.")
                                  .arg(QString::fromStdString(result.Error)));
        // The tasks now belong to the failed call, so file_ is read from disk again to refill it.
        ReadFile();  // the tasks went to the failed import: read them again
        return false;
    }
    QStringList lines;
    lines << QStringLiteral("Imported tasks:");
    for (const std::string& name : result.ImportedNames)
        lines << QStringLiteral("    ") + QString::fromStdString(name);
    // The "New groups:" heading appears only when the import created at least one group.
    if (!result.CreatedGroups.empty()) {
        lines << QStringLiteral("New groups:");
        for (const std::string& group : result.CreatedGroups)
            lines << QStringLiteral("    ") + QString::fromStdString(group);
    }
    result_->setText(lines.join(QLatin1Char('\n')));
    return true;
}

void TTaskImportForm::Run(QWidget* parent, TMainData& data) {
    // The wizard lives on the stack and exec blocks until the user closes it.
    TTaskImportForm wizard(parent, data);
    wizard.exec();
}

}  // namespace qb
