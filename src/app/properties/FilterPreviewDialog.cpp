/*
 * Tests a task's filters on a worker QThread. The dialog shares two things with the worker: a
 * cancel flag, which Stop and the destructor set, and a result, which PreviewFilters fills. The
 * thread's finished signal brings control back to the dialog's thread. There the thread object is
 * released, Stop is disabled, and Show lists every entry and writes the summary.
 */
#include "app/properties/FilterPreviewDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/properties/TaskPage.h"
#include "common/Format.h"
#include "common/language.h"

namespace qb {

// cancel_ is shared, so the worker keeps the flag alive even if the dialog goes first.
FilterPreviewDialog::FilterPreviewDialog(FilterPreviewRequest request, QWidget* parent)
    : QDialog(parent), cancel_(std::make_shared<std::atomic<bool>>(false)) {
    setWindowTitle(Tr("Test Current Filters", "strFilterPreviewTitle"));
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(Tr("Reading the source folders...", "strFilterPreviewReading"), this);
    Name(summary_, "LabelPreviewSummary", QStringLiteral("Summary"));
    layout->addWidget(summary_);
    list_ = new QTreeWidget(this);
    Name(list_, "ListPreview", QStringLiteral("Files and folders"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({Tr("Taken", "strFilterPreviewTaken"),
                            Tr("Path", "strFilterPreviewPath"), Tr("Why", "strFilterPreviewWhy")});
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    stop_ = buttons->addButton(Tr("Stop", "strFilterPreviewStop"), QDialogButtonBox::ActionRole);
    Name(stop_, "ButtonPreviewStop", QStringLiteral("Stop"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(stop_, &QPushButton::clicked, this, &FilterPreviewDialog::Stop);

    // The worker writes the result and the finished handler reads it. Both hold the shared
    // pointer, and the read happens only after the thread has finished.
    auto result = std::make_shared<FilterPreviewResult>();
    std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    worker_ = QThread::create([request = std::move(request), result, cancel] {
        *result = PreviewFilters(request, *cancel);
    });
    connect(worker_, &QThread::finished, this, [this, result] {
        worker_->deleteLater();
        // Nulling worker_ tells the destructor the thread is already done, so it neither waits nor
        // deletes it twice.
        worker_ = nullptr;
        stop_->setEnabled(false);
        Show(*result);
        emit WalkFinished();
    });
    worker_->start();
}

// A thread still walking is told to cancel and then waited for; destroying a running QThread is
// not allowed.
FilterPreviewDialog::~FilterPreviewDialog() {
    if (worker_) {
        cancel_->store(true);
        worker_->wait();
        delete worker_;
    }
}

void FilterPreviewDialog::Stop() {
    cancel_->store(true);
}

// Only taken entries that are not folders are counted. For example, three taken files and one
// taken folder give "3 of the files listed are taken."
void FilterPreviewDialog::Show(const FilterPreviewResult& result) {
    int taken = 0;
    for (const FilterPreviewEntry& e : result.Entries) {
        auto* item = new QTreeWidgetItem(
            list_, {e.Taken ? Tr("Yes", "strYes") : Tr("No", "strNo"),
                    QString::fromStdString(e.Path), QString::fromStdString(e.Reason)});
        // The path of an entry that is not taken is drawn in the palette's disabled text colour.
        if (!e.Taken) item->setForeground(1, palette().color(QPalette::Disabled, QPalette::Text));
        if (e.Taken && !e.Folder) ++taken;
    }
    std::string text = Format(
        GetLangString("%d of the files listed are taken.", "strFilterPreviewCount"), {taken});
    if (result.Cancelled)
        text += " " + GetLangString("Stopped before the end.", "strFilterPreviewStopped");
    if (result.Truncated)
        text += " " + GetLangString("Only the first entries are listed.", "strFilterPreviewCut");
    // Each unreadable place adds its own line below the summary.
    for (const std::string& problem : result.Problems)
        text += "\n" + Format(GetLangString("Can't read %s", "strFilterPreviewProblem"), {problem});
    summary_->setText(QString::fromStdString(text));
}

}  // namespace qb
