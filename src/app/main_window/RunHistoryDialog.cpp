/*
 * Shows the earlier runs of one task, one row for each run RunHistory returns, and the lines of
 * the run selected below them. The constructor fills the list once, connects the selection to
 * ShowRun and selects the first row. ShowRun opens the history again and fetches the chosen run by
 * the number stored in its first column.
 */
#include "app/main_window/RunHistoryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "engine/history/RunHistory.h"
#include "engine/log/TaskLogLine.h"

namespace qb {

namespace {

QString DurationText(const RunRecord& run) {
    // Started and Ended are in days, so multiplying by 86400 gives seconds. A negative span, with
    // the end before the start, is clamped to 0.
    const long long seconds = std::max(0LL, std::llround((run.Ended - run.Started) * 86400.0));
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    // Under an hour: 0.0125 days is 1080 s and shows as "18 min 00 s", with the seconds padded to
    // two digits.
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
    // From an hour up the seconds are dropped: 3725 s shows as "1 h 02 min".
    return QStringLiteral("%1 h %2 min")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QChar('0'));
}

}  // namespace

TRunHistoryDialog::TRunHistoryDialog(const std::string& taskId, const std::string& taskName,
                                     QWidget* parent)
    : QDialog(parent), taskId_(taskId) {
    setObjectName(QStringLiteral("RunHistoryForm"));
    setWindowTitle(QStringLiteral("Earlier Runs - %1").arg(QString::fromStdString(taskName)));
    setAccessibleName(QStringLiteral("Earlier Runs"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    runs_ = new QTreeWidget(split);
    runs_->setObjectName(QStringLiteral("RunsList"));
    runs_->setAccessibleName(QStringLiteral("Runs"));
    runs_->setRootIsDecorated(false);
    runs_->setHeaderLabels({QStringLiteral("Run"), QStringLiteral("Started"),
                            QStringLiteral("Duration"), QStringLiteral("Trigger"),
                            QStringLiteral("Result"), QStringLiteral("Errors"),
                            QStringLiteral("Warnings"), QStringLiteral("First error")});
    runs_->header()->setStretchLastSection(true);
    lines_ = new QPlainTextEdit(split);
    lines_->setObjectName(QStringLiteral("RunLines"));
    lines_->setAccessibleName(QStringLiteral("Lines of the run"));
    lines_->setReadOnly(true);
    lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(split, 1);

    RunHistory history;
    std::string error;
    // A failed open adds the reason as a label under the list; the dialog still opens and the loop
    // below still runs.
    if (!history.Open(false, &error)) {
        auto* problem =
            new QLabel(QString::fromStdString("The run history cannot be read: " + error), this);
        problem->setObjectName(QStringLiteral("HistoryProblem"));
        layout->addWidget(problem);
    }
    for (const RunRecord& run : history.Runs(taskId_)) {
        auto* item = new QTreeWidgetItem(runs_);
        // The run number is stored as a number in the display role, both so the column sorts
        // numerically and so ShowRun can read it back to look the run up.
        item->setData(0, Qt::DisplayRole, static_cast<qlonglong>(run.Number));
        // The ISO 8601 start time is shown with a blank in place of the "T".
        item->setText(1, QString::fromStdString(FormatIso8601(run.Started)).replace('T', ' '));
        item->setText(2, DurationText(run));
        item->setText(3, QString::fromStdString(run.Trigger));
        item->setText(4, QString::fromLatin1(RunResultName(run.Result)));
        item->setText(5, QString::number(run.Errors));
        item->setText(6, QString::number(run.Warnings));
        // Control characters in the first error are escaped so it stays on one line of its cell.
        item->setText(7, QString::fromStdString(EscapeControlCharacters(run.FirstError)));
    }
    if (runs_->topLevelItemCount() == 0)
        lines_->setPlainText(QStringLiteral("No run of this task is recorded yet."));
    // Connected before the first row is selected below, so that selection already fills the lines
    // pane.
    connect(runs_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        ShowRun(item ? runs_->indexOfTopLevelItem(item) : -1);
    });
    if (runs_->topLevelItemCount() > 0) runs_->setCurrentItem(runs_->topLevelItem(0));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int TRunHistoryDialog::RunCount() const {
    return runs_->topLevelItemCount();
}

QString TRunHistoryDialog::LinesText() const {
    return lines_->toPlainText();
}

void TRunHistoryDialog::ShowRun(int row) {
    // A negative row or one past the list clears the lines pane.
    QTreeWidgetItem* item = row >= 0 ? runs_->topLevelItem(row) : nullptr;
    if (!item) {
        lines_->clear();
        return;
    }
    // When called directly, the row is also made current. That emits currentItemChanged, which
    // calls ShowRun again; the inequality stops it from selecting a second time.
    if (runs_->currentItem() != item) runs_->setCurrentItem(item);
    RunHistory history;
    // The history is opened anew for each run shown. A failed open is treated like a run that is
    // no longer there.
    const std::optional<RunRecord> run =
        history.Open(false, nullptr)
            ? history.Run(taskId_, item->data(0, Qt::DisplayRole).toLongLong())
            : std::nullopt;
    if (!run) {
        lines_->setPlainText(QStringLiteral("This run is no longer kept."));
        return;
    }
    QString text;
    // Each stored line is formatted with its time by LogItemLine and ends in a newline.
    for (const TLogItem& line : run->Lines)
        text += QString::fromStdString(LogItemLine(line.Time, line.Text)) + QLatin1Char('\n');
    lines_->setPlainText(text);
}

}  // namespace qb
