/*
 * Keeps a working copy of one job's triggers, shows each trigger as the words DescribeTrigger
 * gives it, and lets the user add, edit or delete entries; the caller reads the result with
 * Triggers(). Every change to triggers_ ends in Refill, which rebuilds the whole list from the
 * vector, so list row i is always triggers_[i]. Adding and editing open a TJobTriggerDialog for
 * one trigger, and logOnAvailable_ is passed on to each of them.
 */
#include "app/system_jobs/JobTriggersDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "app/system_jobs/JobTriggerDialog.h"
#include "common/language.h"

namespace qb {

namespace {

// Converts the language string for `id`, given with its default text, to a QString.
QString Text(const char* defaultText, const char* id) {
    return QString::fromStdString(GetLangString(defaultText, id));
}

// The button is created without a parent; the layout it is added to gives it one.
QPushButton* NewButton(const QString& text, const char* objectName, const QString& accessible) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(accessible);
    return button;
}

}  // namespace

// The triggers are taken by value and moved in, so edits change only this copy until the caller
// reads Triggers().
TJobTriggersDialog::TJobTriggersDialog(const QString& jobName, std::vector<JobTrigger> triggers,
                                       bool logOnAvailable, QWidget* parent)
    : QDialog(parent), triggers_(std::move(triggers)), logOnAvailable_(logOnAvailable) {
    setObjectName(QStringLiteral("JobTriggersForm"));
    setWindowTitle(jobName);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(Text("Start the task:", "strJobTriggersHeading"));
    heading->setObjectName(QStringLiteral("HeadingLabel"));
    layout->addWidget(heading);

    auto* row = new QHBoxLayout;
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("TriggersList"));
    list_->setAccessibleName(QStringLiteral("Triggers"));
    row->addWidget(list_);
    auto* side = new QVBoxLayout;
    auto* add = NewButton(Text("&Add...", "strAdd"), "AddButton", QStringLiteral("Add"));
    edit_ = NewButton(Text("&Edit...", "strEdit"), "EditButton", QStringLiteral("Edit"));
    delete_ = NewButton(Text("&Delete", "strDelete"), "DeleteButton", QStringLiteral("Delete"));
    for (QPushButton* button : {add, edit_, delete_}) side->addWidget(button);
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row);

    // The note is added at most once: the loop stops at the first Raw trigger.
    for (const JobTrigger& trigger : triggers_)
        if (trigger.Kind == JobTriggerKind::Raw) {
            auto* note = new QLabel(Text(
                "Lines written outside Quillbarrow are kept as they are unless you delete them.",
                "strJobTriggersForeign"));
            note->setObjectName(QStringLiteral("ForeignNote"));
            note->setWordWrap(true);
            layout->addWidget(note);
            break;
        }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Row -1 tells EditAt to append a new trigger instead of replacing one.
    connect(add, &QPushButton::clicked, this, [this] { EditAt(-1); });
    connect(edit_, &QPushButton::clicked, this, [this] { EditAt(list_->currentRow()); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { EditAt(list_->currentRow()); });
    // After a delete, the selection moves to the row that took the deleted one's place, or to the
    // new last row. Example: with 3 triggers, deleting row 2 gives min(2, 1) = 1. Deleting the
    // only trigger gives min(0, -1) = -1, which selects nothing and disables Edit and Delete.
    connect(delete_, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        if (row < 0) return;
        triggers_.erase(triggers_.begin() + row);
        Refill(std::min<int>(row, static_cast<int>(triggers_.size()) - 1));
    });
    // Keeps Edit and Delete usable only while a row is selected.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        edit_->setEnabled(row >= 0);
        delete_->setEnabled(row >= 0);
    });
    // The first trigger is selected at the start, or none when the list is empty.
    Refill(triggers_.empty() ? -1 : 0);
    resize(460, 300);
    TranslateForms({this});
}

// Refill rebuilds every row and then selects `select`; -1 clears the selection and disables both
// row buttons.
void TJobTriggersDialog::Refill(int select) {
    list_->clear();
    for (const JobTrigger& trigger : triggers_)
        list_->addItem(QString::fromStdString(DescribeTrigger(trigger)));
    list_->setCurrentRow(select);
    edit_->setEnabled(select >= 0);
    delete_->setEnabled(select >= 0);
}

// If the user cancels, nothing changes. A Raw trigger opens the editor with its defaults, so
// accepting replaces the raw line.
void TJobTriggersDialog::EditAt(int row) {
    TJobTriggerDialog dialog(logOnAvailable_, this);
    // A hand-written line is replaced by what the user builds here.
    if (row >= 0 && triggers_[row].Kind != JobTriggerKind::Raw) dialog.SetTrigger(triggers_[row]);
    if (dialog.exec() != QDialog::Accepted) return;
    if (row >= 0) {
        triggers_[row] = dialog.Trigger();
    } else {
        triggers_.push_back(dialog.Trigger());
        // A new trigger is the last entry, so the row to select after Refill is the last index.
        row = static_cast<int>(triggers_.size()) - 1;
    }
    Refill(row);
}

}  // namespace qb
