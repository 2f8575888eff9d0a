/*
 * A modal window for browsing what a task's destination holds and restoring from it. Open checks
 * the task's password and works out the restore source settings. The constructor builds the
 * widgets and starts reading the destination on the background job. When the read ends, Loaded
 * fills the time line; picking a moment sets asOf_ and rebuilds the file tree, and selecting one
 * file lists its stored versions. Open copies the chosen version to a temporary folder on the same
 * job and hands it to the desktop viewer, while Restore runs the target and progress dialogs.
 * source_ stays null until a read succeeds, and Open and Restore both check it and the job's busy
 * flag.
 */
#include "app/restore/RestoreBrowser.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <map>

#include "app/TranslateForms.h"
#include "app/properties/PasswordPrompt.h"
#include "app/restore/RestoreProgressDialog.h"
#include "app/restore/RestoreTargetDialog.h"
#include "app/restore/RestoreTexts.h"
#include "common/language.h"
#include "engine/restore/RestoreTimeLine.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// Item data roles: the catalogue path, whether the row is a folder, a version's index in the
// file's list of states, and a moment's as-of time.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kAsOfRole = Qt::UserRole + 3;

// Finds or makes the tree row for a folder path, making its ancestors first by recursion and
// caching every row in `folders`, so each folder appears once. For "a/b/", inner is "a/b", the
// parent folder is "a/" and the name is "b"; for "a/", the parent is "" and the row goes at the
// top level.
QTreeWidgetItem* FolderItem(QTreeWidget* tree, std::map<std::string, QTreeWidgetItem*>& folders,
                            const std::string& folder) {
    // `folder` ends with "/"; the root of the tree is "".
    if (folder.empty()) return nullptr;
    if (const auto known = folders.find(folder); known != folders.end()) return known->second;
    const std::string inner = folder.substr(0, folder.size() - 1);
    const auto slash = inner.rfind('/');
    const std::string parentFolder = slash == std::string::npos ? "" : inner.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? inner : inner.substr(slash + 1);
    QTreeWidgetItem* parent = FolderItem(tree, folders, parentFolder);
    // A null parent means the top level, so the row is added to the tree itself.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, NameText(name));
    // The path is kept as raw bytes and read back with toStdString for the catalogue lookups.
    item->setData(0, kPathRole, QByteArray::fromStdString(folder));
    item->setData(0, kFolderRole, true);
    folders[folder] = item;
    return item;
}

}  // namespace

void RestoreBrowser::Open(QWidget* parent, TMainData& data, TTask& task) {
    // A protected task needs its password first: a cancelled prompt or a wrong entry ends here
    // without opening the window. An empty password means no prompt.
    if (const std::string password = task.Password(); !password.empty()) {
        std::string given;
        if (!PasswordPrompt::Ask(parent, QString::fromStdString(task.Name), task.Reminder(), given))
            return;
        if (given != password) {
            QMessageBox::warning(parent, QString::fromStdString(task.Name),
                                 UiText("Invalid password.", "strPasswordInvalid"));
            return;
        }
    }
    RestoreSourceSettings settings;
    std::string error;
    // A failure to work out the source is shown with the error capitalised and a full stop, and no
    // window opens.
    if (!RestoreSourceOfTask(task, settings, error)) {
        QMessageBox::warning(parent, UiText("Restore", "strRestoreCaption"),
                             QString::fromStdString(Capitalised(error)) + ".");
        return;
    }
    // The browser lives on the stack and is destroyed when exec returns, which abandons any job
    // still running.
    RestoreBrowser browser(data, task, settings, parent);
    browser.exec();
}

RestoreBrowser::RestoreBrowser(TMainData& data, TTask& task, const RestoreSourceSettings& settings,
                               QWidget* parent)
    : QDialog(parent), data_(data), taskId_(task.ID), taskName_(task.Name), settings_(settings) {
    setObjectName(QStringLiteral("RestoreBrowser"));
    setWindowTitle(UiText("Restore", "strRestoreCaption") + QStringLiteral(" - ") +
                   QString::fromStdString(task.Name));
    setAccessibleName(windowTitle());
    resize(980, 620);
    auto* layout = new QVBoxLayout(this);

    auto* where = Named(new QLabel(UiText("Backup in:", "strRestoreBackupIn") + QLatin1Char(' ') +
                                   NameText(settings.Layout.DestinationRoot)),
                        "DestinationLabel", QStringLiteral("Destination"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    status_ = Named(new QLabel, "StatusLabel", QStringLiteral("Status"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("Splitter"));
    auto* timeLine = new QWidget;
    auto* timeLayout = new QVBoxLayout(timeLine);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    auto* momentsLabel = new QLabel(UiText("&Time line:", "strRestoreTimeLine"));
    moments_ = Named(new QListWidget, "MomentsList", QStringLiteral("Moments"));
    momentsLabel->setBuddy(moments_);
    timeLayout->addWidget(momentsLabel);
    timeLayout->addWidget(moments_);
    split->addWidget(timeLine);

    auto* right = new QSplitter(Qt::Vertical);
    files_ = Named(new QTreeWidget, "FilesTree", QStringLiteral("Files"));
    files_->setHeaderLabels({UiText("Name", "strRestoreColName"),
                             UiText("Size", "strRestoreColSize"),
                             UiText("Modified", "strRestoreColModified")});
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files_->header()->setStretchLastSection(false);
    // Sorting is on from the start; FillTree turns it off while it fills the tree.
    files_->setSortingEnabled(true);
    files_->sortByColumn(0, Qt::AscendingOrder);
    right->addWidget(files_);
    auto* versionsBox = new QWidget;
    auto* versionsLayout = new QVBoxLayout(versionsBox);
    versionsLayout->setContentsMargins(0, 0, 0, 0);
    auto* versionsLabel = new QLabel(UiText("Stored &versions of the file:", "strRestoreVersions"));
    versions_ = Named(new QTreeWidget, "VersionsList", QStringLiteral("Versions"));
    versionsLabel->setBuddy(versions_);
    versions_->setHeaderLabels(
        {UiText("Current until", "strRestoreColUntil"), UiText("Kind", "strRestoreColKind"),
         UiText("Modified", "strRestoreColModified"), UiText("Size", "strRestoreColSize")});
    versions_->setRootIsDecorated(false);
    versionsLayout->addWidget(versionsLabel);
    versionsLayout->addWidget(versions_);
    right->addWidget(versionsBox);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    split->addWidget(right);
    split->setStretchFactor(1, 3);
    split->setSizes({300, 680});
    layout->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    reload_ = Named(new QPushButton(UiText("Read &Again", "strRestoreReload")), "ReloadButton",
                    QStringLiteral("Read Again"));
    open_ = Named(new QPushButton(UiText("&Open", "strRestoreOpen")), "OpenButton",
                  QStringLiteral("Open"));
    open_->setToolTip(
        UiText("Opens the chosen version with the desktop's viewer", "strRestoreOpenHint"));
    restore_ = Named(new QPushButton(UiText("&Restore...", "strRestoreButton")), "RestoreButton",
                     QStringLiteral("Restore"));
    auto* close =
        Named(new QPushButton(UiText("Close", "strClose")), "CloseButton", QStringLiteral("Close"));
    buttons->addWidget(reload_);
    buttons->addStretch(1);
    buttons->addWidget(open_);
    buttons->addWidget(restore_);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(reload_, &QPushButton::clicked, this, [this] { StartReading(); });
    connect(open_, &QPushButton::clicked, this, [this] { OpenSelectedVersion(); });
    connect(restore_, &QPushButton::clicked, this, [this] { RestoreSelection(); });
    // A moment's row carries its as-of time, but the "now" row has none, so asOf_ becomes empty
    // and the tree shows the latest states. A row of -1 comes from clearing the list and is
    // ignored.
    connect(moments_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) return;
        const QVariant value = moments_->item(row)->data(kAsOfRole);
        asOf_ = value.isValid() ? std::optional<TDateTime>(value.toDouble()) : std::nullopt;
        FillTree();
    });
    // The file selection drives the versions list, and both selections decide which buttons are
    // enabled.
    connect(files_, &QTreeWidget::itemSelectionChanged, this, [this] {
        FillVersions();
        UpdateButtons();
    });
    connect(versions_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(versions_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { OpenSelectedVersion(); });
    TranslateForms({this});
    UpdateButtons();
    // The first read starts at once; the buttons stay disabled until it ends.
    StartReading();
}

RestoreBrowser::~RestoreBrowser() {
    // A listing of a slow server cannot be interrupted: it ends on its own, holding what
    // it reads, and nobody waits for it. A copy for the viewer sees the stop and removes
    // itself.
    stop_->store(true);
    job_.Abandon();
    // The copies made for the viewer are private and temporary: none outlives the browser.
    for (const ViewingCopy& copy : viewed_) {
        // Errors are ignored, so a folder that is already gone or cannot be removed does not stop
        // the others from being removed.
        std::error_code ignored;
        std::filesystem::remove_all(copy.Folder, ignored);
    }
}

// Raises the stop flag when the window closes, so a viewer copy in progress gives up and removes
// what it made.
void RestoreBrowser::closeEvent(QCloseEvent* event) {
    stop_->store(true);
    QDialog::closeEvent(event);
}

void RestoreBrowser::SetStatus(const QString& text, bool problem) {
    ShowText(status_, text);
    // A problem shows in red; otherwise the style sheet is cleared back to the default.
    status_->setStyleSheet(problem ? QStringLiteral("color: #b00000;") : QString());
}

void RestoreBrowser::StartReading() {
    SetStatus(UiText("Reading the destination...", "strRestoreReading"));
    // The current source is dropped and all three views are emptied before reading, so nothing
    // stale stays selectable while the job runs.
    source_.reset();
    moments_->clear();
    files_->clear();
    versions_->clear();
    UpdateButtons();
    // The worker and the completion share the result and the error, so both outlive the browser if
    // the job is abandoned.
    auto fresh = std::make_shared<RestoreSource>();
    auto error = std::make_shared<std::string>();
    // The worker gets its own copy of the settings and never touches the browser.
    const RestoreSourceSettings settings = settings_;
    // Start refuses while a job runs; the Read Again button is disabled then, so that case does
    // not arise from the button.
    job_.Start(
        this, [fresh, error, settings] { OpenRestoreSource(settings, *fresh, *error); },
        [this, fresh, error] { Loaded(error->empty() ? fresh : nullptr, *error); });
    // Called again after Start, so the buttons see the job as busy.
    UpdateButtons();
}

// Runs on the window's thread when the read ends, and only while the browser still exists.
void RestoreBrowser::Loaded(std::shared_ptr<RestoreSource> source, const std::string& error) {
    if (!source) {
        SetStatus(UiText("Cannot read the destination:", "strRestoreCannotRead") +
                      QLatin1Char(' ') + QString::fromStdString(error) + QLatin1Char('.'),
                  true);
        UpdateButtons();
        return;
    }
    source_ = std::move(source);
    const auto& warnings = source_->Catalogue.Warnings();
    // The moment count adds one for the "now" row that FillMoments puts before the time line's
    // entries, so a time line of 4 shows 5.
    QString text = UiText("%1 files stored, %2 moments on the time line.", "strRestoreLoaded")
                       .arg(source_->Catalogue.Files().size())
                       .arg(TimeLineOf(source_->Catalogue).size() + 1);
    // Only the first warning is shown in full: with 3 warnings the rest read "(and 2 more)". Any
    // warning turns the status red.
    if (!warnings.empty())
        text +=
            QLatin1Char(' ') + QString::fromStdString(warnings.front()) +
            (warnings.size() > 1
                 ? QLatin1Char(' ') +
                       UiText("(and %1 more)", "strRestoreMoreWarnings").arg(warnings.size() - 1)
                 : QString());
    SetStatus(text, !warnings.empty());
    FillMoments();
}

// The first row stands for the latest state and carries no as-of data. Each later row is a time
// line moment with its AsOf.
void RestoreBrowser::FillMoments() {
    moments_->clear();
    auto* now = new QListWidgetItem(UiText("Now (the last run)", "strRestoreMomentNow"));
    moments_->addItem(now);
    for (const TimeLineMoment& moment : TimeLineOf(source_->Catalogue)) {
        auto* item = new QListWidgetItem(
            UiText("Before %1", "strRestoreMomentBefore").arg(MomentText(moment.Change)));
        item->setData(kAsOfRole, moment.AsOf);
        moments_->addItem(item);
    }
    // Selecting row 0 after the clear fires currentRowChanged, which builds the tree.
    moments_->setCurrentRow(0);
}

void RestoreBrowser::FillTree() {
    // Sorting is off while rows are added, so they are not placed one by one; turning it back on
    // sorts the whole tree at once.
    files_->setSortingEnabled(false);
    files_->clear();
    versions_->clear();
    // With no source, because a read is still running or has failed, the views stay empty.
    if (!source_) return;
    std::map<std::string, QTreeWidgetItem*> folders;
    // TreeAsOf gives each path's state at the chosen moment, or the latest when asOf_ is empty. A
    // path "a/b/c.txt" goes under the folder rows "a/" and "a/b/" with the name "c.txt".
    for (const auto& [path, state] : TreeAsOf(source_->Catalogue, asOf_)) {
        const auto slash = path.rfind('/');
        QTreeWidgetItem* parent = FolderItem(
            files_, folders, slash == std::string::npos ? "" : path.substr(0, slash + 1));
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(files_);
        item->setText(0, NameText(slash == std::string::npos ? path : path.substr(slash + 1)));
        item->setText(1, SizeText(state->Size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // A zero modification time shows as an empty cell.
        item->setText(2, state->Modified != 0 ? MomentText(state->Modified) : QString());
        item->setData(0, kPathRole, QByteArray::fromStdString(path));
        item->setData(0, kFolderRole, false);
    }
    files_->setSortingEnabled(true);
    // Only the top-level rows are expanded.
    files_->expandToDepth(0);
    files_->resizeColumnToContents(1);
    files_->resizeColumnToContents(2);
    UpdateButtons();
}

void RestoreBrowser::FillVersions() {
    versions_->clear();
    const QList<QTreeWidgetItem*> selected = files_->selectedItems();
    // Versions are listed only when exactly one file row, not a folder, is selected.
    if (!source_ || selected.size() != 1 || selected.front()->data(0, kFolderRole).toBool()) return;
    const std::string path = selected.front()->data(0, kPathRole).toByteArray().toStdString();
    const std::vector<FileState>* states = source_->Catalogue.StatesOf(path);
    if (!states) return;
    // The state matching the chosen moment, or the latest when none is chosen, is made the current
    // row below, so it starts out selected.
    const FileState* shown =
        asOf_ ? RestoreCatalogue::StateAsOf(*states, *asOf_) : RestoreCatalogue::Latest(*states);
    // Newest first, as a person looks back in time.
    for (int i = int(states->size()) - 1; i >= 0; --i) {
        const FileState& state = (*states)[std::size_t(i)];
        auto* item = new QTreeWidgetItem(versions_);
        // The current state has no replacement time and reads "now"; older states show when they
        // were replaced.
        item->setText(0, state.Kind == StateKind::Current ? UiText("now", "strRestoreUntilNow")
                                                          : MomentText(state.Replaced));
        item->setText(1, KindText(state.Kind));
        item->setText(2, state.Modified != 0 ? MomentText(state.Modified) : QString());
        item->setText(3, SizeText(state.Size));
        // The row keeps the state's index in the file's list, which runs oldest first, so
        // SelectedState can find the state again.
        item->setData(0, kStateRole, i);
        if (&state == shown) versions_->setCurrentItem(item);
    }
    for (int column = 0; column < 4; ++column) versions_->resizeColumnToContents(column);
}

// Read Again needs an idle job. Restore also needs a loaded source and any selection, files or
// folders. Open needs a single file with a single version.
void RestoreBrowser::UpdateButtons() {
    const bool idle = !job_.Busy();
    reload_->setEnabled(idle);
    restore_->setEnabled(idle && source_ && !files_->selectedItems().isEmpty());
    open_->setEnabled(idle && source_ && SelectedState());
}

// Turns the one selected file and the one selected version into the catalogue state, checking the
// stored index against the file's list. It returns null for any other selection or when no source
// is loaded.
const FileState* RestoreBrowser::SelectedState() const {
    if (!source_) return nullptr;
    const QList<QTreeWidgetItem*> files = files_->selectedItems();
    const QList<QTreeWidgetItem*> versions = versions_->selectedItems();
    if (files.size() != 1 || versions.size() != 1) return nullptr;
    const std::string path = files.front()->data(0, kPathRole).toByteArray().toStdString();
    const std::vector<FileState>* states = source_->Catalogue.StatesOf(path);
    const int index = versions.front()->data(0, kStateRole).toInt();
    if (!states || index < 0 || std::size_t(index) >= states->size()) return nullptr;
    return &(*states)[std::size_t(index)];
}

// The path of every selected row, folders included; folder paths end with "/".
std::vector<std::string> RestoreBrowser::SelectedPaths() const {
    std::vector<std::string> paths;
    for (QTreeWidgetItem* item : files_->selectedItems())
        paths.push_back(item->data(0, kPathRole).toByteArray().toStdString());
    return paths;
}

void RestoreBrowser::OpenSelectedVersion() {
    const FileState* state = SelectedState();
    // Ignored while a job runs, so two jobs never overlap.
    if (!state || job_.Busy()) return;
    const std::string path =
        files_->selectedItems().front()->data(0, kPathRole).toByteArray().toStdString();
    SetStatus(UiText("Copying the version for the viewer...", "strRestoreCopyingForViewer"));
    // The stop flag is lowered before each copy, so only a close after this point stops it.
    stop_->store(false);
    auto copy = std::make_shared<ViewingCopy>();
    auto error = std::make_shared<std::string>();
    // The worker holds its own share of the source and a copy of the chosen state, so it does not
    // depend on the browser or its selection while it runs.
    std::shared_ptr<RestoreSource> source = source_;
    const FileState chosen = *state;
    job_.Start(
        this,
        [source, chosen, path, copy, error, stop = stop_] {
            if (MakeViewingCopy(*source->Reader, chosen, path, source->Layout, stop.get(), *copy,
                                *error) &&
                stop->load()) {
                // The browser closed meanwhile: nobody will open or remove the copy.
                std::error_code ignored;
                std::filesystem::remove_all(copy->Folder, ignored);
                *error = "stopped";
            }
        },
        [this, copy, error] {
            // Runs only while the browser exists. The buttons are updated first, whatever the
            // outcome.
            UpdateButtons();
            if (!error->empty()) {
                SetStatus(UiText("Cannot open the version:", "strRestoreCannotOpen") +
                              QLatin1Char(' ') + QString::fromStdString(*error),
                          true);
                return;
            }
            // Recorded before opening, so the destructor removes the folder even when no viewer
            // takes the file.
            viewed_.push_back(*copy);
            SetStatus(UiText("Opened a copy of the version.", "strRestoreOpened"));
            // When no program opens the file, the copy is kept and its folder is named in the
            // status, so it can be reached by hand.
            if (!QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QString::fromUtf8(copy->Path.c_str()))))
                SetStatus(UiText("No program opens this kind of file; the copy is in %1",
                                 "strRestoreNoViewer")
                              .arg(NameText(copy->Folder)),
                          true);
        });
    // Disables the buttons while the copy runs.
    UpdateButtons();
}

void RestoreBrowser::RestoreSelection() {
    if (!source_ || job_.Busy()) return;
    // The task is looked up again by ID because the browser keeps no reference to it.
    TTask* task = data_.FindById(taskId_);
    if (!task) {
        SetStatus(UiText("The task no longer exists.", "strRestoreTaskGone"), true);
        return;
    }
    // The target dialog gets the catalogue, the layout, the chosen moment and all selected paths;
    // a cancel ends here.
    RestoreTargetDialog target(*task, source_->Catalogue, source_->Layout, asOf_, SelectedPaths(),
                               this);
    if (target.exec() != QDialog::Accepted) return;
    // The progress dialog shares the loaded source and runs the request and the plan that the
    // target dialog produced.
    RestoreProgressDialog progress(data_, *task, source_, target.Request(), target.Plan(), this);
    progress.Run();
    // What is now in the destination did not change; a restore in place may have changed
    // the targets, which the next preview looks at afresh.
    UpdateButtons();
}

}  // namespace qb
