/*
 * Runs one restore plan on a worker thread while the dialog shows its lines, a per-mille progress
 * bar and one button that first stops and then closes. Run takes the task's restore lock, sends
 * the worker's line and progress callbacks back to this window's thread, and blocks in exec.
 * Finished releases the lock and turns the button into Close. The flag stop_ reaches the worker
 * through the events, and every way of closing before Finished only sets it, so the dialog stays
 * until the worker has ended.
 */
#include "app/restore/RestoreProgressDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "app/restore/RestoreTexts.h"
#include "engine/log/LogLevels.h"
#include "engine/restore/RestoreLock.h"
#include "engine/restore/RestoreReport.h"
#include "engine/run/TaskRunner.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// Maps the engine's line kinds to log levels; Information, and any kind not listed, gives
// llInformation.
int LevelOf(RestoreLineKind kind) {
    switch (kind) {
        case RestoreLineKind::FileOperation:
            return llFileOperation;
        case RestoreLineKind::Warning:
            return llWarning;
        case RestoreLineKind::Error:
            return llError;
        case RestoreLineKind::Information:
            break;
    }
    return llInformation;
}

}  // namespace

RestoreProgressDialog::RestoreProgressDialog(TMainData& data, TTask& task,
                                             std::shared_ptr<RestoreSource> source,
                                             RestoreRequest request, RestorePlan plan,
                                             QWidget* parent)
    : QDialog(parent),
      data_(data),
      taskId_(task.ID),
      taskName_(task.Name),
      source_(std::move(source)),
      request_(std::move(request)),
      plan_(std::move(plan)) {
    setObjectName(QStringLiteral("RestoreProgressDialog"));
    setWindowTitle(UiText("Restoring", "strRestoreProgressCaption") + QStringLiteral(" - ") +
                   QString::fromStdString(task.Name));
    setAccessibleName(UiText("Restoring", "strRestoreProgressCaption"));
    resize(680, 360);
    auto* layout = new QVBoxLayout(this);
    status_ = Named(new QLabel(UiText("Restoring...", "strRestoreRunning")), "StatusLabel",
                    QStringLiteral("Restore status"));
    layout->addWidget(status_);
    progress_ = Named(new QProgressBar, "ProgressBar", QStringLiteral("Restore progress"));
    // A range of 0 to 1000 lets Progress turn 64-bit byte counts into per-mille steps that fit an
    // int.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    layout->addWidget(progress_);
    lines_ = Named(new QPlainTextEdit, "LinesEdit", QStringLiteral("Restore log"));
    lines_->setReadOnly(true);
    lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(lines_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    button_ = Named(new QPushButton(UiText("&Stop", "strRestoreStop")), "StopButton",
                    QStringLiteral("Stop"));
    row->addWidget(button_);
    layout->addLayout(row);
    // While the restore runs the button stops it, and once it has finished the button closes the
    // dialog. Disabling the button after Stop means a second press does nothing until Finished
    // enables it again.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (finished_) {
            accept();
            return;
        }
        stop_ = true;
        button_->setEnabled(false);
        ShowText(status_, UiText("Stopping...", "strRestoreStopping"));
    });
    TranslateForms({this});
}

// Stops the worker and waits for it, because its work reads plan_, request_ and stop_ of this
// object.
RestoreProgressDialog::~RestoreProgressDialog() {
    stop_ = true;
    job_.Wait();
}

bool RestoreProgressDialog::Run() {
    std::string message;
    // If the lock cannot be taken, the user is warned and the dialog is never shown. The engine's
    // message gets a capital first letter and a full stop.
    if (!TakeRestoreLock(taskId_, taskName_, lock_, message)) {
        QMessageBox::warning(parentWidget(), UiText("Restore", "strRestoreCaption"),
                             QString::fromStdString(Capitalised(message)) + QLatin1Char('.'));
        return false;
    }
    Line(llInformation, RestoreStartedText(request_.AsOf));
    RestoreEvents events;
    events.Stop = &stop_;
    // The worker's lines and progress are shown and logged on this window's thread.
    events.Line = [this](RestoreLineKind kind, const std::string& text) {
        QMetaObject::invokeMethod(
            this, [this, kind, text] { Line(LevelOf(kind), text); }, Qt::QueuedConnection);
    };
    events.Progress = [this](std::uint64_t done, std::uint64_t total) {
        QMetaObject::invokeMethod(
            this, [this, done, total] { Progress(done, total); }, Qt::QueuedConnection);
    };
    // The worker writes the summary and the completion callback reads it, and the shared pointer
    // keeps it alive for both. The copy of source_ keeps the reader alive for the work.
    auto summary = std::make_shared<RestoreSummary>();
    std::shared_ptr<RestoreSource> source = source_;
    job_.Start(
        this,
        [source, summary, events, this] {
            *summary = ExecuteRestore(plan_, *source->Reader, request_, events);
        },
        [this, summary] { Finished(*summary); });
    // Blocks until the user closes the dialog after the end. True means the restore ran, even if
    // it was stopped or had errors.
    exec();
    return true;
}

void RestoreProgressDialog::Line(int level, const std::string& text) {
    // The prefix marks only the on-screen line; the task's log gets the bare text with its level.
    // The task is looked up by ID on every line, so if the task was removed in the meantime its
    // lines appear only in the window.
    const char* prefix = level == llError ? "ERROR: " : level == llWarning ? "WARNING: " : "";
    lines_->appendPlainText(NameText(prefix + text));
    // A restore is a run of its own: the task's log keeps its lines.
    if (TTask* task = data_.FindById(taskId_)) WriteTaskLog(*task, level, text);
}

void RestoreProgressDialog::Progress(std::uint64_t done, std::uint64_t total) {
    // A total of zero would divide by zero, so the bar keeps its value. For example, done 250 of
    // total 1000 gives 250, a quarter of the bar.
    if (total == 0) return;
    progress_->setValue(int(done * 1000 / total));
}

void RestoreProgressDialog::Finished(const RestoreSummary& summary) {
    // Set first, so that from now on the button, the close box and Escape close the dialog instead
    // of stopping.
    finished_ = true;
    // The task's lock is released as soon as the work ends, before the user closes the window.
    lock_.Release();
    Line(summary.Errors > 0 ? llWarning : llInformation, RestoreTotalsText(summary));
    Line(summary.Stopped ? llWarning : llInformation, RestoreEndText(summary));
    // The bar is filled only for a restore that ran to its end, not for one that was stopped or
    // refused.
    if (!summary.Stopped && !summary.Refused) progress_->setValue(progress_->maximum());
    ShowText(status_, NameText(RestoreEndText(summary) + " " + RestoreTotalsText(summary)));
    button_->setText(UiText("Close", "strClose"));
    button_->setAccessibleName(QStringLiteral("Close"));
    button_->setEnabled(true);
    button_->setFocus();
}

void RestoreProgressDialog::closeEvent(QCloseEvent* event) {
    // Closing while the restore runs stops it first: the dialog goes only once it ended.
    if (!finished_) {
        stop_ = true;
        button_->setEnabled(false);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void RestoreProgressDialog::reject() {
    // Escape goes through reject, so while the restore runs it too only asks the worker to stop.
    if (!finished_) {
        stop_ = true;
        button_->setEnabled(false);
        return;
    }
    QDialog::reject();
}

}  // namespace qb
