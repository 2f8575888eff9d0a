/*
 * Shows a task's dry run. The constructor builds the summary label, the four-column table and
 * disabled "Run now" and "Close" buttons, then queues RunPreview. RunPreview hands PreviewRun a
 * watch: each RunEvent becomes a table row through AddRow, and cancelled_, set by reject, is
 * polled to stop. When PreviewRun returns, the summary shows the counts or the refusal, "Run now"
 * may be enabled, and PreviewFinished is emitted.
 */
#include "app/preview/RunPreviewDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/properties/TaskPage.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// An enum value not listed here gives an empty cell.
QString DecisionText(RunEventKind kind) {
    switch (kind) {
        case RunEventKind::CopiedNew:
            return Tr("Copy new", "strPreviewCopyNew");
        case RunEventKind::Replaced:
            return Tr("Replace", "strPreviewReplace");
        case RunEventKind::VersionKept:
            return Tr("Keep version", "strPreviewKeepVersion");
        case RunEventKind::SkippedUnchanged:
            return Tr("Skip unchanged", "strPreviewSkipUnchanged");
        case RunEventKind::Moved:
            return Tr("Move", "strPreviewMove");
        case RunEventKind::SyncedBack:
            return Tr("Copy back to source", "strPreviewSyncBack");
        case RunEventKind::ObsoleteDeleted:
            return Tr("Delete obsolete", "strPreviewDeleteObsolete");
        case RunEventKind::ObsoleteRecycled:
            return Tr("Recycle obsolete", "strPreviewRecycleObsolete");
        case RunEventKind::ObsoleteRenamed:
            return Tr("Keep obsolete as", "strPreviewRenameObsolete");
        case RunEventKind::Error:
            return Tr("Error", "strPreviewError");
        case RunEventKind::Warning:
            return Tr("Warning", "strPreviewWarning");
    }
    return {};
}

// A size of 0 leaves the cell blank rather than showing a zero size.
QString SizeText(std::uint64_t bytes) {
    return bytes == 0 ? QString() : QLocale().formattedDataSize(qint64(bytes));
}

}  // namespace

RunPreviewDialog::RunPreviewDialog(TTask& task, MainThread& mainThread, AppHost& host,
                                   QWidget* parent)
    : QDialog(parent), task_(task), mainThread_(mainThread), host_(host) {
    setObjectName(QStringLiteral("RunPreviewDialog"));
    setWindowTitle(
        Format(GetLangString("Preview of \"%s\"", "strPreviewTitle"), {task.Name}).c_str());
    resize(820, 480);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(
        Tr("Looking at the sources and the destination; nothing is changed...", "strPreviewBusy"),
        this);
    Name(summary_, "LabelPreviewSummary", QStringLiteral("Summary"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    // Columns: decision, file, destination, size. File and destination share the spare width.
    table_ = new QTableWidget(0, 4, this);
    Name(table_, "TablePreview", QStringLiteral("Decisions"));
    table_->setHorizontalHeaderLabels(
        {Tr("Decision", "strPreviewDecision"), Tr("File", "strPreviewFile"),
         Tr("Destination", "strPreviewDestination"), Tr("Size", "strPreviewSize")});
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(table_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    runNow_ = buttons->addButton(Tr("Run now", "strPreviewRunNow"), QDialogButtonBox::AcceptRole);
    Name(runNow_, "ButtonPreviewRunNow", QStringLiteral("Run now"));
    // Stays disabled until a dry run has started and finished, and then only if the task is not
    // running.
    runNow_->setEnabled(false);
    Name(buttons->button(QDialogButtonBox::Close), "ButtonPreviewClose", QStringLiteral("Close"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &RunPreviewDialog::reject);
    // kRunNow is 2, distinct from QDialog::Rejected (0) and Accepted (1), so the caller can tell
    // "Run now" from any other close.
    connect(runNow_, &QPushButton::clicked, this, [this] { done(kRunNow); });
    // Once the dialog is up: the dry run then fills it as it goes.
    QTimer::singleShot(0, this, &RunPreviewDialog::RunPreview);
}

void RunPreviewDialog::reject() {
    // The dry run sees this at its next look and ends; the dialog closes after it.
    cancelled_ = true;
    QDialog::reject();
}

// Rows are appended in arrival order. For errors and warnings the File column shows the event's
// message instead of its path.
void RunPreviewDialog::AddRow(const RunEvent& event) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    const bool problem = event.Kind == RunEventKind::Error || event.Kind == RunEventKind::Warning;
    const QStringList cells = {
        DecisionText(event.Kind),
        QString::fromStdString(problem ? event.Text : event.Path),
        QString::fromStdString(event.Destination),
        SizeText(event.Size),
    };
    for (int column = 0; column < cells.size(); ++column)
        table_->setItem(row, column, new QTableWidgetItem(cells[column]));
}

void RunPreviewDialog::RunPreview() {
    RunPreviewWatch watch;
    // Both callbacks capture this. AddRow fills the table while PreviewRun is still running, and
    // Cancelled reports whether reject has been called.
    watch.Event = [this](const RunEvent& event) { AddRow(event); };
    watch.Cancelled = [this] { return cancelled_; };
    const RunPreviewOutcome outcome = PreviewRun(task_, mainThread_, host_, watch);
    finished_ = true;
    // A refused preview leaves "Run now" disabled.
    if (!outcome.Started) {
        summary_->setText(QString::fromStdString(
            Format(GetLangString("No preview: %s", "strPreviewRefused"), {outcome.Refusal})));
    } else {
        const RunSummary& s = outcome.Summary;
        // Nine values fill the nine %d in order. Deleted stands for all obsolete files, whether
        // deleted, recycled or renamed.
        std::string text =
            Format(GetLangString("A run now would copy %d new and replace %d files, keep %d "
                                 "versions, skip %d unchanged, move %d, copy back %d and handle "
                                 "%d obsolete files; %d errors, %d warnings. Nothing was changed.",
                                 "strPreviewSummary"),
                   {s.Copied, s.Replaced, s.Versioned, s.Unchanged, s.Moved, s.SyncedBack,
                    s.Deleted, s.Errors, s.Warnings});
        if (outcome.Stopped)
            text += " " + GetLangString("The preview ended early, as the run would.",
                                        "strPreviewStopped");
        summary_->setText(QString::fromStdString(text));
        // Running is checked when the run ends, so a task started meanwhile leaves "Run now" off.
        runNow_->setEnabled(!task_.Running);
    }
    // A label's text reaches assistive tools through its description.
    summary_->setAccessibleDescription(summary_->text());
    // The decision column is sized only once all rows exist.
    table_->resizeColumnToContents(0);
    emit PreviewFinished();
}

}  // namespace qb
