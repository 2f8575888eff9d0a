/*
 * Lets the user choose where the chosen paths are restored and what happens to files already
 * there, and shows the engine's plan for that choice before anything is written. The constructor
 * fills the fixed parts of the request from the layout and the chosen moment. UpdatePreview runs
 * again on every change: it rebuilds the target rule, the overwrite rule and the plan, and enables
 * Restore only for a plan with something to write and no conflicts. After acceptance the caller
 * reads Request and Plan, which are the ones computed at the moment of acceptance.
 */
#include "app/restore/RestoreTargetDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "app/restore/RestoreTexts.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// Gives the text of the preview's action column. Refused, and any action not listed, shows the
// engine's reason after "Refused:".
QString ActionText(const PlannedFile& file) {
    switch (file.Action) {
        case PlannedAction::Write:
            return UiText("Write", "strRestoreActionWrite");
        case PlannedAction::Overwrite:
            return UiText("Overwrite (the old file is kept as a version)",
                          "strRestoreActionOverwrite");
        case PlannedAction::Unchanged:
            return UiText("Already there", "strRestoreActionUnchanged");
        case PlannedAction::KeepNewer:
            return UiText("Skip: the file there is newer", "strRestoreActionKeepNewer");
        case PlannedAction::Refused:
            break;
    }
    return UiText("Refused: %1", "strRestoreActionRefused").arg(NameText(file.Reason));
}

}  // namespace

RestoreTargetDialog::RestoreTargetDialog(TTask& task, const RestoreCatalogue& catalogue,
                                         const RestoreLayout& layout,
                                         const std::optional<TDateTime>& asOf,
                                         std::vector<std::string> paths, QWidget* parent)
    : QDialog(parent), task_(task), catalogue_(catalogue), layout_(layout) {
    setObjectName(QStringLiteral("RestoreTargetDialog"));
    setWindowTitle(UiText("Restore Files", "strRestoreTargetCaption"));
    setAccessibleName(windowTitle());
    resize(820, 520);
    // The paths, the moment and the passwords or decrypt command stay fixed while the dialog is
    // open, so they are set once here. The target and the overwrite rule are set by UpdatePreview.
    request_.Paths = std::move(paths);
    request_.AsOf = asOf;
    request_.ZipPassword = layout.ZipPassword;
    request_.DecryptCommand = layout.DecryptCommand;
    request_.CryptPassword = layout.CryptPassword;

    auto* layoutBox = new QVBoxLayout(this);
    const QString moment = asOf ? UiText("as they were before %1", "strRestoreAsOfMoment")
                                      .arg(MomentText(*asOf + 0.5 / 86400.0))
                                : UiText("as the last run left them", "strRestoreAsOfNow");
    layoutBox->addWidget(
        Named(new QLabel(UiText("Restore %1 chosen item(s), %2.", "strRestoreTargetHeading")
                             .arg(request_.Paths.size())
                             .arg(moment)),
              "HeadingLabel", QStringLiteral("Heading")));

    const QString toFolderText = UiText("To &another folder:", "strRestoreToFolder");
    toFolder_ =
        Named(new QRadioButton(toFolderText), "ToFolderRadio", QStringLiteral("To another folder"));
    toFolder_->setChecked(true);
    // The default target is a new folder in the user's home directory, named from the task's name
    // and the current time.
    folder_ = Named(new QLineEdit(QDir::home().filePath(
                        QString::fromStdString(DefaultRestoreFolderName(task.Name, Now())))),
                    "FolderEdit", QStringLiteral("Target folder"));
    browse_ = Named(new QPushButton(UiText("Browse...", "strBrowse")), "BrowseButton",
                    QStringLiteral("Browse"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(toFolder_);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    layoutBox->addLayout(folderRow);
    inPlace_ = Named(new QRadioButton(UiText("To the &original place", "strRestoreInPlace")),
                     "InPlaceRadio", QStringLiteral("To the original place"));
    layoutBox->addWidget(inPlace_);

    auto* form = new QFormLayout;
    overwrite_ = Named(new QComboBox, "OverwriteCombo", QStringLiteral("If a file is there"));
    // UpdatePreview casts the selected index to OverwriteRule, so these items must stay in that
    // enum's order.
    overwrite_->addItem(UiText("Never overwrite it", "strRestoreOverwriteNever"));
    overwrite_->addItem(UiText("Overwrite it when it is older", "strRestoreOverwriteOlder"));
    overwrite_->addItem(UiText("Always overwrite it", "strRestoreOverwriteAlways"));
    form->addRow(UiText("If a file is &there:", "strRestoreIfThere"), overwrite_);
    layoutBox->addLayout(form);

    layoutBox->addWidget(new QLabel(UiText("What will be written:", "strRestorePreview")));
    preview_ = Named(new QTreeWidget, "PreviewList", QStringLiteral("Preview"));
    preview_->setHeaderLabels(
        {UiText("Action", "strRestoreColAction"), UiText("Target", "strRestoreColTarget"),
         UiText("Size", "strRestoreColSize"), UiText("Modified", "strRestoreColModified")});
    preview_->setRootIsDecorated(false);
    preview_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    preview_->header()->setStretchLastSection(false);
    layoutBox->addWidget(preview_, 1);
    summary_ = Named(new QLabel, "SummaryLabel", QStringLiteral("Summary"));
    summary_->setWordWrap(true);
    layoutBox->addWidget(summary_);

    auto* buttons = new QDialogButtonBox;
    restore_ = Named(
        buttons->addButton(UiText("&Restore", "strRestoreStart"), QDialogButtonBox::AcceptRole),
        "StartButton", QStringLiteral("Start restore"));
    Named(buttons->addButton(QDialogButtonBox::Cancel), "CancelButton", QStringLiteral("Cancel"));
    layoutBox->addWidget(buttons);

    // This single-shot 300 ms timer restarts on every keystroke, so the plan is rebuilt once
    // typing pauses. For example, five quick keystrokes give one plan, not five.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(300);
    connect(typing_, &QTimer::timeout, this, [this] { UpdatePreview(); });
    connect(folder_, &QLineEdit::textChanged, this, [this] { typing_->start(); });
    connect(toFolder_, &QRadioButton::toggled, this, [this] { UpdatePreview(); });
    connect(overwrite_, &QComboBox::currentIndexChanged, this, [this] { UpdatePreview(); });
    // A cancelled folder picker returns an empty string, which leaves the folder as it was.
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, UiText("Browse for folder", "strBrowseForFolder"), folder_->text());
        if (!chosen.isEmpty()) folder_->setText(chosen);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The preview shown is the plan carried out: look once more, now.
        typing_->stop();
        UpdatePreview();
        if (restore_->isEnabled()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    TranslateForms({this});
    // Builds the first plan, for the default folder and "Never overwrite it".
    UpdatePreview();
}

// Clears the preview and the plan and disables Restore first, so every early return leaves nothing
// that could be started.
void RestoreTargetDialog::UpdatePreview() {
    const bool toFolder = toFolder_->isChecked();
    folder_->setEnabled(toFolder);
    browse_->setEnabled(toFolder);
    preview_->clear();
    plan_ = RestorePlan();
    restore_->setEnabled(false);

    std::string folder;
    if (toFolder) {
        // The trimmed text is cleaned and encoded to the local file-name bytes. For the original
        // place, the folder stays empty.
        folder = QFile::encodeName(QDir::cleanPath(folder_->text().trimmed())).toStdString();
        if (folder_->text().trimmed().isEmpty()) {
            ShowText(summary_, UiText("Give the folder to restore to.", "strRestoreNoFolder"));
            return;
        }
    }
    std::string error;
    // TargetRuleOfTask builds rule_ from the task, the destination root and the folder. On failure
    // its message is shown as a sentence and Restore stays disabled.
    if (!TargetRuleOfTask(task_, layout_.DestinationRoot, folder, rule_, error)) {
        ShowText(summary_, QString::fromStdString(Capitalised(error)) + QLatin1Char('.'));
        return;
    }
    request_.Overwrite = static_cast<OverwriteRule>(overwrite_->currentIndex());
    // The rule is copied into the lambda, so the request's TargetOf keeps working after the dialog
    // and rule_ are gone.
    const RestoreTargetRule rule = rule_;
    request_.TargetOf = [rule](const std::string& relative) {
        return RestoreTargetOf(rule, relative);
    };
    plan_ = PlanRestore(catalogue_, request_);

    // Only Write and Overwrite count as writes. Unchanged, KeepNewer and Refused files are listed
    // but add nothing, so a plan made only of those leaves Restore disabled.
    int writes = 0;
    for (const PlannedFile& file : plan_.Files) {
        auto* item = new QTreeWidgetItem(preview_);
        item->setText(0, ActionText(file));
        item->setText(1, NameText(file.Target));
        item->setText(2, SizeText(file.State.Size));
        // A modified time of zero leaves the column empty.
        item->setText(3, file.State.Modified != 0 ? MomentText(file.State.Modified) : QString());
        if (file.Action == PlannedAction::Write || file.Action == PlannedAction::Overwrite)
            ++writes;
    }
    // The target column stretches, so only the other columns are sized to their text.
    for (int column : {0, 2, 3}) preview_->resizeColumnToContents(column);
    QString text = UiText("%1 file(s) to write, %2.", "strRestorePlanSummary")
                       .arg(writes)
                       .arg(SizeText(std::int64_t(plan_.BytesToWrite)));
    if (!plan_.Conflicts.empty())
        text +=
            QLatin1Char(' ') + UiText(
                                   "%1 file(s) are there already: choose another folder or allow "
                                   "overwriting.",
                                   "strRestorePlanConflicts")
                                   .arg(plan_.Conflicts.size());
    // Each chosen path with nothing stored at that moment adds its own sentence to the summary.
    for (const std::string& path : plan_.Unmatched)
        text += QLatin1Char(' ') +
                UiText("Nothing stored as \"%1\" at that moment.", "strRestorePlanUnmatched")
                    .arg(NameText(path));
    ShowText(summary_, text);
    // For example, 3 writes and 1 conflict keep Restore disabled until another folder or an
    // overwrite choice removes the conflict.
    restore_->setEnabled(writes > 0 && plan_.Conflicts.empty());
}

}  // namespace qb
