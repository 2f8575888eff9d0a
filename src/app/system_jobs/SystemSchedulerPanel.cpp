/*
 * Shows and changes a task's system scheduler job through a TTaskSchedulerControl that is made for
 * the task's name and id and the given store. When the control reports that it is not available,
 * the panel shows the reason, disables both buttons and does nothing more. Otherwise AddOrModify
 * and Remove each call the control, show its LastError in a message box on failure, and then call
 * Refresh. Refresh reloads the trigger text and enables Remove only while the control has a job
 * name.
 */
#include "app/system_jobs/SystemSchedulerPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/system_jobs/JobTriggersDialog.h"
#include "common/language.h"
#include "schedule/system_jobs/TaskSchedulerControl.h"

namespace qb {

namespace {

QString Text(const char* defaultText, const char* id) {
    return QString::fromStdString(GetLangString(defaultText, id));
}

}  // namespace

TSystemSchedulerPanel::TSystemSchedulerPanel(const QString& taskName, const QString& taskId,
                                             QWidget* parent, SystemJobStore* store)
    : QWidget(parent),
      control_(std::make_unique<TTaskSchedulerControl>(taskName.toStdString(), taskId.toStdString(),
                                                       store)) {
    setObjectName(QStringLiteral("SystemSchedulerPanel"));
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("StatusLabel"));
    status_->setAccessibleName(QStringLiteral("System scheduler"));
    status_->setWordWrap(true);
    // Plain text, so a reason or error message is shown literally and never read as markup.
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);
    memo_ = new QPlainTextEdit;
    memo_->setObjectName(QStringLiteral("TriggersMemo"));
    memo_->setAccessibleName(QStringLiteral("Job triggers"));
    memo_->setReadOnly(true);
    layout->addWidget(memo_);
    auto* row = new QHBoxLayout;
    addModify_ = new QPushButton(Text("&Add/Modify...", "strMsSchedulerAddModify"));
    addModify_->setObjectName(QStringLiteral("AddModifyButton"));
    addModify_->setAccessibleName(QStringLiteral("Add or modify"));
    remove_ = new QPushButton(Text("&Remove...", "strMsSchedulerRemove"));
    remove_->setObjectName(QStringLiteral("RemoveButton"));
    remove_->setAccessibleName(QStringLiteral("Remove"));
    row->addWidget(addModify_);
    row->addWidget(remove_);
    row->addStretch();
    layout->addLayout(row);
    connect(addModify_, &QPushButton::clicked, this, &TSystemSchedulerPanel::AddOrModify);
    connect(remove_, &QPushButton::clicked, this, &TSystemSchedulerPanel::Remove);
    // Refresh is never reached here, so the memo keeps the "Not scheduled." text.
    if (!control_->Available()) {
        status_->setText(QString::fromStdString(control_->UnavailableReason()));
        memo_->setPlainText(Text("Not scheduled.", "strMsSchedulerNotScheduled"));
        addModify_->setEnabled(false);
        remove_->setEnabled(false);
        return;
    }
    // The %s is replaced by the store's description. If the control already holds an error, that
    // error replaces this line.
    status_->setText(Text("The task runs at these times even while Quillbarrow is closed (%s).",
                          "strMsSchedulerKeptBy")
                         .replace(QStringLiteral("%s"),
                                  QString::fromStdString(control_->Store()->Description())));
    if (!control_->LastError().empty())
        status_->setText(QString::fromStdString(control_->LastError()));
    Refresh();
}

TSystemSchedulerPanel::~TSystemSchedulerPanel() = default;

void TSystemSchedulerPanel::Refresh() {
    // Trimmed so that blank lines around the triggers text are not shown.
    memo_->setPlainText(QString::fromStdString(control_->TriggersText()).trimmed());
    // Remove is offered only when a job exists, that is, when the control has a non-empty job
    // name.
    remove_->setEnabled(!control_->JobName().empty());
}

void TSystemSchedulerPanel::ShowError(const QString& text) {
    QMessageBox::warning(this, QStringLiteral("Quillbarrow"), text);
}

void TSystemSchedulerPanel::AddOrModify() {
    if (!control_->Available()) return;
    // Runs before JobName and Triggers are read, so the dialog is seeded from the job as it is
    // now.
    control_->FindJob();  // changed outside since the page was opened?
    // Log-on triggers are offered unless the store describes itself as "crontab".
    const bool logOn = control_->Store()->Description() != "crontab";
    TJobTriggersDialog dialog(control_->JobName().empty()
                                  ? Text("New system scheduler job", "strMsSchedulerNewJob")
                                  : QString::fromStdString(control_->JobName()),
                              control_->Triggers(), logOn, this);
    // Only an accepted dialog writes anything. Refresh still runs after Cancel and shows whatever
    // FindJob found.
    if (dialog.exec() == QDialog::Accepted && !control_->AddOrEditJob(dialog.Triggers()))
        ShowError(QString::fromStdString(control_->LastError()));
    Refresh();
}

void TSystemSchedulerPanel::Remove() {
    // A failed delete shows LastError; the panel is refreshed in either case.
    if (!control_->DeleteJob()) ShowError(QString::fromStdString(control_->LastError()));
    Refresh();
}

}  // namespace qb
