/*
 * Edits one task in a modal dialog that shows a tree of pages beside a stacked widget. Each tree
 * item stores its stack index, so the tree, the page links and ShowPage all select pages by that
 * index. The constructor fills every TaskPage from the task, wires the cross-page rules and opens
 * the remembered page. On OK, the entries are checked and written into a scratch task for review,
 * and only then into the real task. Cancel reloads the task from the settings scratch key, which
 * EditTaskProperties writes and verifies before the dialog is built.
 */
#include "app/properties/TaskPropertiesForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/DialogHooks.h"
#include "app/properties/FiltersPage.h"
#include "app/properties/PagesAdvanced.h"
#include "app/properties/PagesAlerts.h"
#include "app/properties/PagesAutorun.h"
#include "app/properties/PagesGeneral.h"
#include "app/properties/PagesProcessing.h"
#include "app/properties/PasswordPrompt.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskChangeChecks.h"
#include "model/collection/TaskCollection.h"
#include "model/task/TaskFields.h"

namespace qb {

namespace {

// The page shown when the dialog opens: the one selected last, for the program's life.
int& RememberedPage() {
    // This is a function-local static, so the value lasts across dialogs. It is only ever set from
    // shown_, and the constructor still checks it against PageCount before use.
    static int page = 0;
    return page;
}

// Looks the text up through GetLangString and converts the result, as Tr in TaskPage does.
QString Lang(const char* text, const char* id) {
    return QString::fromStdString(GetLangString(text, id));
}

}  // namespace

TTaskPropertiesForm::TTaskPropertiesForm(TMainData& data, TTask& task, QWidget* parent)
    : QDialog(parent), data_(data), task_(task) {
    setObjectName(QStringLiteral("TaskPropertiesForm"));
    resize(860, 600);
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);
    tree_ = new QTreeWidget(this);
    Name(tree_, "TreeNavigation", QStringLiteral("Pages"));
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(230);
    body->addWidget(tree_);
    stack_ = new QStackedWidget(this);
    body->addWidget(stack_, 1);

    general_ = new GeneralPage;
    source_ = new SourcePage;
    destination_ = new DestinationPage;
    filters_ = new FiltersPage;
    compression_ = new CompressionPage;
    encryption_ = new EncryptionPage;
    auto* versions = new VersionsPage;
    obsolete_ = new ObsoletePage;
    options_ = new OptionsPage;
    auto* errors = new ErrorHandlingPage;
    schedule_ = new SchedulePage;
    auto* media = new MediaPage;
    auto* monitor = new FolderMonitorPage;
    hotKey_ = new HotKeyPage;
    auto* system = new SystemSchedulerPage;
    protection_ = new ProtectionPage;
    alerts_ = new EventAlertsPage;
    email_ = new EmailSettingsPage;

    // AddPage returns indexes in call order, so the pages are numbered 0, 1, 2 and so on in the
    // order listed. The stored indexes let ShowPage(TaskEditPage) reach the named pages.
    generalIndex_ = AddPage(Lang("General", "strTaskPropGeneral"), general_);
    sourceIndex_ = AddPage(Lang("Source", "strTaskPropSource"), source_);
    destinationIndex_ = AddPage(Lang("Destination", "strTaskPropDestination"), destination_);
    filtersIndex_ = AddPage(Lang("File Filters", "strTaskPropFileFilters"), filters_);
    compressionIndex_ = AddPage(Lang("Compression", "strTaskPropCompression"), compression_);
    encryptionIndex_ = AddPage(Lang("Encryption", "strTaskPropEncryption"), encryption_);
    AddPage(Lang("Old Versions", "strTaskPropOldVersions"), versions);
    AddPage(Lang("Obsolete Files", "strTaskPropObsoleteFiles"), obsolete_);
    AddPage(Lang("Options", "strTaskPropOptions"), options_);
    AddPage(Lang("Error Handling", "strTaskPropErrorHandling"), errors);

    // A placeholder stands in for the group page because its links need the children's indexes,
    // and those do not exist until the children are added.
    const int autorun =
        AddPage(Lang("Autorun and Schedule", "strTaskPropAutorunAndSchedule"), new QWidget);
    QTreeWidgetItem* autorunItem = items_[static_cast<std::size_t>(autorun)];
    std::vector<int> autorunChildren = {
        AddPage(Lang("Internal Schedule", "strTaskPropAutorunInternalSchedule"), schedule_,
                autorunItem),
        AddPage(Lang("Media SmartDetect", "strTaskPropAutorunMediaSmartDetect"), media,
                autorunItem),
        AddPage(Lang("Folder Monitor", "strTaskPropAutorunFolderMonitor"), monitor, autorunItem),
        AddPage(Lang("Hot Key", "strTaskPropAutorunHotKey"), hotKey_, autorunItem),
        AddPage(Lang("MS Task Scheduler", "strTaskPropAutorunMsTaskScheduler"), system,
                autorunItem)};

    const int advanced = AddPage(Lang("Advanced", "strTaskPropAdvanced"), new QWidget);
    QTreeWidgetItem* advancedItem = items_[static_cast<std::size_t>(advanced)];
    std::vector<int> advancedChildren;
    // Adds a page under the Advanced entry and collects its index for that entry's links page.
    auto child = [&](const char* caption, const char* id, QWidget* page) {
        const int index = AddPage(Lang(caption, id), page, advancedItem);
        advancedChildren.push_back(index);
        return index;
    };
    child("Run Programs", "strTaskPropAdvancedRunPrograms", MakeRunProgramsPage());
    child("Auto Dial", "strTaskPropAdvancedAutoDial", MakeDialPage());
    child("Hardware Profile", "strTaskPropAdvancedHardwareProfile", MakeHardwareProfilePage());
    child("Limit Bandwith", "strTaskPropAdvancedLimitBandwith", MakeBandwidthPage());
    protectionIndex_ = child("Task Password", "strTaskPropAdvancedTaskPassword", protection_);
    child("Log Settings", "strTaskPropAdvancedLogSettings", MakeLogPage());
    child("Event Alerts", "strTaskPropAdvancedEventAlerts", alerts_);
    child("CPU Performance", "strTaskPropAdvancedCPUPerformance", MakePerformancePage());
    child("Power Management", "strTaskPropAdvancedPowerManagement", MakePowerManagementPage());
    child("Email Settings", "strTaskPropAdvancedEmailSettings", email_);
    // The two group entries show links to their children.
    auto replace = [this](int index, QWidget* links) {
        // insertWidget pushes the old scroll area to index + 1, and removing it restores the
        // numbering. Deleting the scroll area also deletes the placeholder inside it. The links
        // page goes into the stack directly, without a scroll area.
        QWidget* old = stack_->widget(index);
        stack_->insertWidget(index, links);
        stack_->removeWidget(old);
        delete old;
    };
    replace(autorun, LinksPage(autorunChildren));
    replace(advanced, LinksPage(advancedChildren));
    tree_->expandAll();

    folderNote_ = new QLabel(this);
    Name(folderNote_, "NoteMissingFolders", QStringLiteral("Folder note"));
    folderNote_->setWordWrap(true);
    // The note is shown as plain text, so folder paths in the warnings are never read as markup.
    folderNote_->setTextFormat(Qt::PlainText);
    folderNote_->hide();
    layout->addWidget(folderNote_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Name(buttons->button(QDialogButtonBox::Ok), "ButtonOk", QStringLiteral("OK"));
    Name(buttons->button(QDialogButtonBox::Cancel), "ButtonCancel", QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TTaskPropertiesForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TTaskPropertiesForm::reject);

    // Wiring of the rules kept while editing.
    source_->ExpandProblem = [this] {
        // An empty string means no problem, so the source page is told of one only while the
        // action is synchronize.
        return general_->Action->currentIndex() == taSynchronize
                   ? QString::fromStdString(SyncNeedsOneSourceText())
                   : QString();
    };
    filters_->CurrentSources = [this] {
        // Reads the folders as the source page holds them now, not as the task was saved, by
        // storing that page into a blank task.
        TTask scratch;
        source_->Store(scratch);
        return scratch.SourceFolders;
    };
    hotKey_->CanRegister = [this](std::uint16_t key) { return data_.CanRegisterHotKey(key); };
    alerts_->SendTest = [this](const std::string& to) { email_->SendTest(to); };
    // The button stays disabled until UpdateDependentControls checks the compressor and the
    // preferences hook.
    compression_->Settings->setEnabled(false);
    connect(compression_->Settings, &QPushButton::clicked, this, [this] {
        if (!Dialogs().ShowPreferences) return;
        constexpr int kCompressorsPage = 4;
        // Noted before the preferences open so that the same compressor can be selected again
        // after the list is refilled.
        const std::string chosen = compression_->CompressType();
        Dialogs().ShowPreferences(this, data_, kCompressorsPage, -1);
        compression_->FillCompressors(chosen);  // the definitions may have changed
        UpdateDependentControls();
    });
    connect(general_->NameEdit, &QLineEdit::textChanged, this, &TTaskPropertiesForm::UpdateTitle);
    connect(general_->Action, &QComboBox::currentIndexChanged, this,
            &TTaskPropertiesForm::ActionChanged);
    connect(destination_->TypeChoice, &QComboBox::currentIndexChanged, this,
            &TTaskPropertiesForm::DestinationChanged);
    connect(compression_->Use, &QCheckBox::toggled, this,
            &TTaskPropertiesForm::UpdateDependentControls);
    connect(compression_->Type, &QComboBox::currentIndexChanged, this,
            &TTaskPropertiesForm::UpdateDependentControls);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem* previous) {
                // Each tree item's UserRole holds its stack index. LeavingPage runs only when a
                // previous item existed, so the first selection does not trigger it.
                const int index = item ? item->data(0, Qt::UserRole).toInt() : 0;
                if (previous) LeavingPage(shown_);
                shown_ = index;
                stack_->setCurrentIndex(index);
                UpdateFolderNote();
            });
    connect(source_->SingleFolder, &QLineEdit::textChanged, this,
            &TTaskPropertiesForm::UpdateFolderNote);
    connect(source_->List->model(), &QAbstractItemModel::rowsInserted, this,
            &TTaskPropertiesForm::UpdateFolderNote);
    connect(source_->List->model(), &QAbstractItemModel::rowsRemoved, this,
            &TTaskPropertiesForm::UpdateFolderNote);
    connect(source_->List->model(), &QAbstractItemModel::dataChanged, this,
            &TTaskPropertiesForm::UpdateFolderNote);
    connect(destination_->LocalFolder, &QLineEdit::textChanged, this,
            &TTaskPropertiesForm::UpdateFolderNote);
    connect(destination_->TypeChoice, &QComboBox::currentIndexChanged, this,
            &TTaskPropertiesForm::UpdateFolderNote);

    // Fill every control from the task, without the dependency messages.
    {
        // The blockers stop ActionChanged and DestinationChanged from showing their messages while
        // the saved values load. The dependent controls are then set once, explicitly, below.
        const QSignalBlocker a(general_->Action), d(destination_->TypeChoice);
        for (TaskPage* page : pages_) page->Load(task_);
    }
    UpdateDependentControls();
    UpdateTitle();
    UpdateFolderNote();
    const int remembered = RememberedPage();
    // A remembered index outside the current pages falls back to 0, the General page.
    ShowPage(remembered >= 0 && remembered < PageCount() ? remembered : 0);
}

TTaskPropertiesForm::~TTaskPropertiesForm() = default;

int TTaskPropertiesForm::AddPage(const QString& caption, QWidget* page, QTreeWidgetItem* parent) {
    // The next index equals the stack's count, because each call adds exactly one tree item and
    // one stack widget.
    const int index = static_cast<int>(items_.size());
    auto* item =
        parent ? new QTreeWidgetItem(parent, {caption}) : new QTreeWidgetItem(tree_, {caption});
    item->setData(0, Qt::UserRole, index);
    items_.push_back(item);
    // Every page is wrapped in its own scroll area, so the stack holds the scroll areas rather
    // than the pages.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    page->setAccessibleName(caption);
    stack_->addWidget(scroll);
    // Only TaskPage widgets join pages_ for Load and Store. The group placeholders and links pages
    // are plain widgets.
    if (auto* taskPage = qobject_cast<TaskPage*>(page)) pages_.push_back(taskPage);
    return index;
}

QWidget* TTaskPropertiesForm::LinksPage(const std::vector<int>& children) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (int index : children) {
        // Each link is a flat button captioned like the child's tree item, and clicking it opens
        // that child.
        auto* link = new QPushButton(items_[static_cast<std::size_t>(index)]->text(0), page);
        link->setFlat(true);
        link->setStyleSheet(QStringLiteral("text-align: left; color: palette(link);"));
        link->setAccessibleName(link->text());
        connect(link, &QPushButton::clicked, this, [this, index] { ShowPage(index); });
        layout->addWidget(link);
    }
    layout->addStretch();
    return page;
}

int TTaskPropertiesForm::PageCount() const {
    return static_cast<int>(items_.size());
}

int TTaskPropertiesForm::CurrentPage() const {
    return shown_;
}

void TTaskPropertiesForm::ShowPage(int index) {
    if (index < 0 || index >= PageCount()) return;
    // Selecting the item emits currentItemChanged, whose handler also calls LeavingPage. Setting
    // shown_ and the stack here covers the case where the item was already current and nothing is
    // emitted.
    tree_->setCurrentItem(items_[static_cast<std::size_t>(index)]);
    shown_ = index;
    stack_->setCurrentIndex(index);
}

void TTaskPropertiesForm::ShowPage(TaskEditPage page) {
    switch (page) {
        case TaskEditPage::General:
            return ShowPage(generalIndex_);
        case TaskEditPage::Source:
            return ShowPage(sourceIndex_);
        case TaskEditPage::Destination:
            return ShowPage(destinationIndex_);
        case TaskEditPage::FileFilters:
            return ShowPage(filtersIndex_);
        case TaskEditPage::Compression:
            return ShowPage(compressionIndex_);
        case TaskEditPage::Encryption:
            return ShowPage(encryptionIndex_);
        case TaskEditPage::TaskPassword:
            return ShowPage(protectionIndex_);
    }
}

void TTaskPropertiesForm::LeavingPage(int index) {
    // Only leaving the General page rewrites the archive name, because that page holds the task
    // name.
    if (index != generalIndex_) return;
    // The archive name follows the task name and the compressor's extension.
    const std::string fixed = FixedArchiveName(
        compression_->FileName->text().toStdString(), general_->NameEdit->text().toStdString(),
        compression_->Use->isChecked(), compression_->CompressType());
    compression_->FileName->setText(QString::fromStdString(fixed));
}

void TTaskPropertiesForm::UpdateFolderNote() {
    TTask scratch;
    source_->Store(scratch);
    // Only the source page, the destination type and the local folder are copied, which is all
    // MissingFolderWarnings is given here. Each warning becomes one line, and the note hides when
    // there are none.
    scratch.DestType = destination_->Type();
    scratch.DestLocal = destination_->LocalFolder->text().toStdString();
    QStringList lines;
    for (const std::string& warning : MissingFolderWarnings(scratch))
        lines << QString::fromStdString(warning);
    folderNote_->setText(lines.join(QLatin1Char('\n')));
    folderNote_->setVisible(!lines.isEmpty());
}

void TTaskPropertiesForm::ActionChanged(int action) {
    // Choosing synchronize is refused when the source folder count, the use of multiple folders or
    // the destination type conflict with it. The action then goes back to backup with signals
    // blocked, so this handler does not run again for that change.
    if (action == taSynchronize) {
        const std::string problem =
            SynchronizationProblem(static_cast<std::size_t>(source_->FolderCount()),
                                   source_->MultipleInUse(), destination_->Type());
        if (!problem.empty()) {
            QMessageBox::critical(this, Lang("Error", "strError"), QString::fromStdString(problem));
            const QSignalBlocker quiet(general_->Action);
            general_->Action->setCurrentIndex(taBackup);
        }
    }
    UpdateDependentControls();
}

void TTaskPropertiesForm::DestinationChanged(int type) {
    // Destination type 1 is refused while the action is synchronize, and the choice returns to
    // type 0.
    if (type == 1 && general_->Action->currentIndex() == taSynchronize) {
        QMessageBox::information(this, Lang("Information", "strInformation"),
                                 QString::fromStdString(SyncNeedsLocalDestinationText()));
        const QSignalBlocker quiet(destination_->TypeChoice);
        destination_->TypeChoice->setCurrentIndex(0);
        emit destination_->TypeChoice->currentIndexChanged(0);  // the page follows
    }
    UpdateDependentControls();
}

void TTaskPropertiesForm::UpdateDependentControls() {
    const auto action = static_cast<TTaskAction>(general_->Action->currentIndex());
    // The compression checkbox, overwrite-newer and clear-archive-bit follow the action. The
    // obsolete choices follow the compression checkbox and the destination type. The settings
    // button also needs a preferences hook.
    const bool allowed = CompressionAllowed(action);
    compression_->Use->setEnabled(allowed);
    options_->OverwriteNewer->setEnabled(allowed);
    options_->ClearArchiveBit->setEnabled(allowed);
    obsolete_->Choices->setEnabled(
        ObsoleteChoicesAllowed(compression_->Use->isChecked(), destination_->Type()));
    compression_->Settings->setEnabled(CompressorHasSettings(compression_->CompressType()) &&
                                       static_cast<bool>(Dialogs().ShowPreferences));
}

void TTaskPropertiesForm::UpdateTitle() {
    // This is connected to textChanged on the name, so the title follows every keystroke.
    setWindowTitle(QString::fromStdString(
        Format(GetLangString("Quillbarrow Task Properties - [%s]", "strProgectPropFormTitle"),
               {general_->NameEdit->text().toStdString()})));
}

TaskEditEntries TTaskPropertiesForm::Entries() const {
    TTask scratch;
    // Only whether a source folder exists is taken from the source page, through a scratch task.
    source_->Store(scratch);
    TaskEditEntries e;
    e.HasSourceFolder = scratch.SourceFolders.HasFolder();
    e.DestType = destination_->Type();
    e.DestLocal = destination_->LocalFolder->text().toStdString();
    // Filters come from task_ itself, which the filters page edits in place.
    e.Filters = task_.Filters;
    // A compression checkbox that is checked but disabled by the action counts as unused, so its
    // passwords are not checked.
    e.CompressUse = compression_->Use->isChecked() && compression_->Use->isEnabled();
    e.CompressPassword = compression_->Password->text().toStdString();
    e.CompressPasswordAgain = compression_->PasswordAgain->text().toStdString();
    e.CryptUse = encryption_->Use->isChecked();
    e.CryptPassword = encryption_->Password->text().toStdString();
    e.CryptPasswordAgain = encryption_->PasswordAgain->text().toStdString();
    e.CustomProtection = protection_->Custom->isChecked();
    e.TaskPassword = protection_->Password->text().toStdString();
    e.TaskPasswordAgain = protection_->PasswordAgain->text().toStdString();
    return e;
}

void TTaskPropertiesForm::accept() {
    // Runs first so that the archive name is current even when OK is pressed on the General page.
    LeavingPage(shown_);
    for (const TaskEditCheck& check : TaskChecksOnOk(Entries())) {
        const QString text = QString::fromStdString(check.Text);
        if (check.Question) {
            // Yes opens the page the question refers to, and Cancel keeps the dialog open where it
            // is. Both end the checks, while No moves on to the next check.
            const auto answer = QMessageBox::warning(
                this, Lang("Warning!", "strWarning"), text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
            if (answer == QMessageBox::No) continue;
            if (answer == QMessageBox::Yes) ShowPage(check.Page);
            return;
        }
        QMessageBox::critical(this, Lang("Error", "strError"), text);
        ShowPage(check.Page);
        return;
    }
    // The checks every editor of a task goes through (the command line's too), on what the
    // pages hold now; the task itself changes only when they pass.
    TTask edited;
    // The ID, the group and the filters are copied from task_ before the pages write, so the
    // review sees them as they are.
    edited.ID = task_.ID;
    edited.BelongToGroup = task_.BelongToGroup;
    edited.Filters = task_.Filters;
    for (TaskPage* page : pages_) page->Store(edited);
    if (const TaskChangeReview review = ReviewTaskChange(data_, edited, task_.BelongToGroup);
        !review.Problem.empty()) {
        QMessageBox::critical(this, Lang("Error", "strError"),
                              QString::fromStdString(review.Problem));
        return;
    }
    // The pages write into task_ only after the review found no problem, so a refused change
    // leaves task_ as it was.
    for (TaskPage* page : pages_) page->Store(task_);
    ReviewTaskChange(data_, task_,
                     task_.BelongToGroup);  // the same completions: absolute folders, archive name
    task_.RestartFoldersMonitor();
    // Both OK and Cancel remember the page, so the next dialog opens on it.
    RememberedPage() = shown_;
    QDialog::accept();
}

void TTaskPropertiesForm::reject() {
    // The lists were edited in place: the scratch copy brings them back.
    task_.LoadFromRegistry(EditTaskScratchKey());
    RememberedPage() = shown_;
    QDialog::reject();
}

bool TTaskPropertiesForm::EditTaskProperties(QWidget* parent, TMainData& data, TTask& task) {
    // Editing stays set for the whole call. ClearEditing's destructor clears it on every return
    // path, including the early refusals.
    task.Editing = true;
    struct ClearEditing {
        TTask& task;
        ~ClearEditing() { task.Editing = false; }
    } clear{task};
    // A running task is refused before the password prompt, so nothing is asked for in vain.
    if (task.Running) {
        QMessageBox::critical(
            parent, Lang("Error", "strError"),
            Lang("You can't modify properties of the running task. Please wait while task's work "
                 "finished and then try again.",
                 "strProgectPropCantModifyRunning"));
        return false;
    }
    if (const std::string password = task.Password(); !password.empty()) {
        std::string given;
        if (!PasswordPrompt::Ask(parent, QString::fromStdString(task.Name), task.Reminder(), given))
            return false;
        // Both a cancelled prompt and a wrong password return false, and the task is untouched.
        if (given != password) {
            QMessageBox::critical(parent, Lang("Error", "strError"),
                                  Lang("Invalid password.", "strPasswordInvalid"));
            return false;
        }
    }
    // Cancel restores the task from this copy: without a faithful copy, Cancel would load
    // whatever the scratch key held before, so the dialog does not open.
    task.SaveToRegistry(EditTaskScratchKey());
    TTask copy;
    copy.LoadFromRegistry(EditTaskScratchKey());
    if (!SameTaskDefinition(task, copy)) {
        QMessageBox::critical(parent, Lang("Error", "strError"),
                              Lang("The task could not be set aside for editing: the settings "
                                   "cannot be written. Nothing was changed.",
                                   "strProgectPropScratchFailed"));
        return false;
    }
    TTaskPropertiesForm form(data, task, parent);
    return form.exec() == QDialog::Accepted;
}

}  // namespace qb
