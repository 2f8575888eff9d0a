/*
 * Builds the pages for automatic starts: schedule rules, disk arrival, folder monitoring, the hot
 * key and the system scheduler. SchedulePage keeps a pointer to the loaded task and edits its
 * Schedule vector in place, refilling the list after every change, so rule edits reach the task at
 * once rather than at Store. MediaPage lists the mounted volumes so their label or serial can be
 * taken as detection criteria, and it can switch on a detection test mode. HotKeyPage checks each
 * new combination through the CanRegister hook, while SystemSchedulerPage makes a new scheduler
 * panel for every task it loads.
 */
#include "app/properties/PagesAutorun.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/properties/ScheduleRuleDialog.h"
#include "app/system_jobs/SystemSchedulerPanel.h"
#include "common/DateTime.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/task/ScheduleNextRuns.h"
#include "platform/Mounts.h"
#include "platform/files/FileUtils.h"
#include "schedule/MediaMonitor.h"

namespace qb {

namespace {

// Creates a button in the layout and takes its object description from the caption without dots,
// so "Add..." is described as "Add".
QPushButton* Button(QWidget* parent, QBoxLayout* layout, const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, parent);
    Name(b, name, QString(caption).remove(QLatin1Char('.')));
    layout->addWidget(b);
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------

SchedulePage::SchedulePage(QWidget* parent) : TaskPage(parent) {
    auto* layout = new QVBoxLayout(this);
    List = new QTreeWidget(this);
    Name(List, "ListSchedule", QStringLiteral("Schedule"));
    List->setRootIsDecorated(false);
    // Column 0 shows the rule's caption and column 1 its next run time.
    List->setHeaderLabels(
        {Tr("Rule", "strTaskPropScheduleRule"), Tr("Next run", "strTaskPropScheduleNextRun")});
    List->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(List);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    QPushButton* add =
        Button(this, buttons, Tr("Add...", "strTaskPropScheduleAdd"), "ButtonScheduleAdd");
    QPushButton* modify =
        Button(this, buttons, Tr("Modify...", "strTaskPropScheduleModify"), "ButtonScheduleModify");
    QPushButton* remove =
        Button(this, buttons, Tr("Remove...", "strTaskPropScheduleRemove"), "ButtonScheduleRemove");
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The current state of this box, not the stored one, is passed to NextRunTimes and to the rule
    // dialog.
    SkipMissed =
        AddCheck(form, Tr("Skip a run that is more than a minute late", "strTaskPropSkipMissed"),
                 "CheckSkipMissed", [](TTask& t) -> bool& { return t.ScheduleSkipMissed; });
    QSpinBox* stale = AddSpin(
        form, Tr("Warn when no successful run for (days, 0 = never):", "strTaskPropStaleAfterDays"),
        "SpinStaleAfterDays", 0, 3650, [](TTask& t) -> std::int32_t& { return t.StaleAfterDays; });
    stale->setToolTip(Tr("Raises the task's warning alerts once a day while the backup is stale",
                         "strTaskPropStaleAfterDaysHint"));
    connect(add, &QPushButton::clicked, this, &SchedulePage::AddRule);
    connect(modify, &QPushButton::clicked, this, &SchedulePage::ModifySelected);
    connect(remove, &QPushButton::clicked, this, &SchedulePage::RemoveSelected);
    // A double click on a rule does the same as Modify.
    connect(List, &QTreeWidget::itemDoubleClicked, this, &SchedulePage::ModifySelected);
    // The check box of a row is the rule's Enabled flag, changed in the list at once.
    connect(List, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // Refill adds the items in Schedule order, so the row index is also the rule index; rows
        // without a task or outside the vector are ignored.
        const int row = List->indexOfTopLevelItem(item);
        if (!task_ || row < 0 || row >= static_cast<int>(task_->Schedule.size())) return;
        // The Enabled flag is written to the task at once, and Refill redraws the list with that
        // row still selected.
        task_->Schedule[static_cast<std::size_t>(row)].Enabled = item->checkState(0) == Qt::Checked;
        Refill(row);
    });
}

// The page edits the task through this pointer, so the task must outlive every later button action
// on the page.
void SchedulePage::Load(TTask& task) {
    TaskPage::Load(task);
    task_ = &task;
    Refill(0);
}

void SchedulePage::Refill(int select) {
    // The blocker keeps itemChanged from firing for the check states set below, which would
    // otherwise write back into Schedule while the list is being built.
    const QSignalBlocker quiet(List);
    List->clear();
    if (!task_) return;
    for (const TTaskScheduleItem& rule : task_->Schedule) {
        // Asks for one run time from now, given the last run and the skip setting; an empty result
        // leaves the column blank.
        const std::vector<TDateTime> next =
            NextRunTimes(rule, task_->LastRun, Now(), SkipMissed->isChecked(), 1);
        const QString when = next.empty()
                                 ? QString()
                                 : QString::fromStdString(FormatDateTime("ddddd t", next.front()));
        auto* item =
            new QTreeWidgetItem(List, {QString::fromStdString(rule.GetStrCaption()), when});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, rule.Enabled ? Qt::Checked : Qt::Unchecked);
    }
    // An index outside the list, such as 0 on an empty list, selects nothing.
    if (select >= 0 && select < List->topLevelItemCount())
        List->setCurrentItem(List->topLevelItem(select));
}

void SchedulePage::AddRule() {
    if (!task_) return;
    // A new rule is seeded with the current time and added only if the dialog is accepted; with
    // three rules it becomes index 3, which Refill then selects.
    TTaskScheduleItem rule(Now());
    if (!ScheduleRuleDialog::Edit(rule, task_->LastRun, SkipMissed->isChecked(), this)) return;
    task_->Schedule.push_back(rule);
    Refill(static_cast<int>(task_->Schedule.size()) - 1);
}

void SchedulePage::ModifySelected() {
    // With no current item the row is -1, and the method does nothing.
    const int row = List->currentItem() ? List->indexOfTopLevelItem(List->currentItem()) : -1;
    if (!task_ || row < 0) return;
    // The rule is edited in place, and the list is refilled whether or not the dialog was
    // accepted.
    ScheduleRuleDialog::Edit(task_->Schedule[static_cast<std::size_t>(row)], task_->LastRun,
                             SkipMissed->isChecked(), this);
    Refill(row);
}

void SchedulePage::RemoveSelected() {
    const int row = List->currentItem() ? List->indexOfTopLevelItem(List->currentItem()) : -1;
    if (!task_ || row < 0) return;
    // The confirmation text comes from the language table, with the rule's caption put in for %s.
    const std::string text =
        Format(GetLangString("Remove this Schedule (%s) from the list?",
                             "strProgectPropScheduleRemoveConfirm"),
               {task_->Schedule[static_cast<std::size_t>(row)].GetStrCaption()});
    if (QMessageBox::question(this, Tr("Warning!", "strWarning"), QString::fromStdString(text),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Once the rule is erased, the row above it is selected: removing row 2 selects row 1, and
    // removing row 0 selects the new row 0.
    task_->Schedule.erase(task_->Schedule.begin() + row);
    Refill(std::max(0, row - 1));
}

// ---------------------------------------------------------------------------

MediaPage::MediaPage(QWidget* parent) : TaskPage(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    AddCheck(form, Tr("Run the task when this disk is attached", "strTaskPropSmartDetectUse"),
             "CheckSmartDetectUse", [](TTask& t) -> bool& { return t.SmartDetectUse; });
    // Drive, Label and Serial are kept so that picking a volume and the detection test can use
    // them.
    Drive = AddLine(form, Tr("Mount point:", "strTaskPropSmartDetectDrive"), "EditSmartDrive",
                    [](TTask& t) -> std::string& { return t.SmartDetectDriveLetter; });
    Label = AddLine(form, Tr("Volume label:", "strTaskPropSmartDetectLabel"), "EditSmartLabel",
                    [](TTask& t) -> std::string& { return t.SmartDetectVolumeInfo; });
    Serial = AddLine(form, Tr("Serial number:", "strTaskPropSmartDetectSerial"), "EditSmartSerial",
                     [](TTask& t) -> std::string& { return t.SmartDetectSerialNumber; });
    AddCheck(form, Tr("Don't run the task while this disk is absent", "strTaskPropSmartNoMedia"),
             "CheckSmartNoMediaNoRun", [](TTask& t) -> bool& { return t.SmartDetectNoMediaNoRun; });
    Volumes = new QTreeWidget(this);
    Name(Volumes, "ListVolumes", QStringLiteral("Available disks"));
    Volumes->setRootIsDecorated(false);
    Volumes->setHeaderLabels(
        {Tr("Mount point", "strTaskPropMountPoint"), Tr("Label", "strTaskPropVolumeLabel"),
         Tr("Serial", "strTaskPropVolumeSerial"), Tr("Type", "strTaskPropVolumeType")});
    Volumes->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(Volumes);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    QPushButton* refresh =
        Button(this, buttons, Tr("Refresh", "strTaskPropVolumesRefresh"), "ButtonVolumesRefresh");
    QPushButton* test = Button(this, buttons, Tr("Test Detection...", "strTaskPropSmartTest"),
                               "ButtonSmartDetectTest");
    connect(refresh, &QPushButton::clicked, this, &MediaPage::RefreshVolumes);
    connect(test, &QPushButton::clicked, this, &MediaPage::TestDetection);
    // Picking a disk takes its label and serial as the criteria.
    connect(Volumes, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        Drive->clear();
        Label->setText(item->text(1));
        Serial->setText(item->text(2));
        // The mount point is taken only when the volume has neither label nor serial, so it
        // becomes the sole criterion in that case.
        if (item->text(1).isEmpty() && item->text(2).isEmpty()) Drive->setText(item->text(0));
    });
}

// The volume list is read again every time a task is loaded.
void MediaPage::Load(TTask& task) {
    TaskPage::Load(task);
    RefreshVolumes();
}

void MediaPage::RefreshVolumes() {
    Volumes->clear();
    // Only entries accepted by IsVolumeMount are listed; the columns are mount point, label,
    // serial and type, which the double-click handler reads as columns 0, 1 and 2.
    for (const MountEntry& mount : ReadMountTable()) {
        if (!IsVolumeMount(mount)) continue;
        const VolumeIdentity identity = ReadVolumeIdentity(mount);
        new QTreeWidgetItem(Volumes, {QString::fromStdString(mount.mountPoint),
                                      QString::fromStdString(identity.label),
                                      QString::fromStdString(VolumeSerialText(identity)),
                                      QString::fromStdString(DriveTypeName(DriveTypeOf(mount)))});
    }
}

void MediaPage::TestDetection() {
    // The test uses the criteria as typed in the fields, whether or not they have been stored.
    SetMediaTestMode(true, {Drive->text().toStdString(), Label->text().toStdString(),
                            Serial->text().toStdString()});
    QMessageBox::information(this, Tr("SmartDetect", "strTaskPropSmartDetect"),
                             Tr("SmartDetect: Please don't close this dialog and plug/insert "
                                "removable disk to this computer.",
                                "strTaskPropMediaDetectTest"));
    // An arrival reported just after the box closed still counts as a test.
    QTimer::singleShot(2000, [] { SetMediaTestMode(false); });
}

// ---------------------------------------------------------------------------

FolderMonitorPage::FolderMonitorPage(QWidget* parent) : TaskPage(parent) {
    // Every row is a plain binding; the wait can be set from 0 to 86400 seconds.
    auto* form = new QFormLayout(this);
    AddCheck(form, Tr("Run the task when its folders change", "strTaskPropMonitorUse"),
             "CheckMonitorUse", [](TTask& t) -> bool& { return t.FoldersMonitor.Use; });
    AddCheck(form, Tr("Wait until the changes stop", "strTaskPropMonitorWait"), "CheckMonitorWait",
             [](TTask& t) -> bool& { return t.FoldersMonitor.DoWait; });
    AddSpin(form, Tr("Seconds:", "strTaskPropMonitorSeconds"), "SpinMonitorSeconds", 0, 86400,
            [](TTask& t) -> std::int32_t& { return t.FoldersMonitor.WaitSeconds; });
    AddCheck(form, Tr("File names", "strTaskPropMonitorFileName"), "CheckMonitorFileName",
             [](TTask& t) -> bool& { return t.FoldersMonitor.MonitorFileName; });
    AddCheck(form, Tr("Folder names", "strTaskPropMonitorFolderName"), "CheckMonitorFolderName",
             [](TTask& t) -> bool& { return t.FoldersMonitor.MonitorFolderName; });
    AddCheck(form, Tr("Attributes", "strTaskPropMonitorAttributes"), "CheckMonitorAttributes",
             [](TTask& t) -> bool& { return t.FoldersMonitor.MonitorAttributes; });
    AddCheck(form, Tr("Size", "strTaskPropMonitorSize"), "CheckMonitorSize",
             [](TTask& t) -> bool& { return t.FoldersMonitor.MonitorSize; });
    AddCheck(form, Tr("Last write", "strTaskPropMonitorLastWrite"), "CheckMonitorLastWrite",
             [](TTask& t) -> bool& { return t.FoldersMonitor.MonitorLastWrite; });
    AddCheck(form, Tr("Security", "strTaskPropMonitorSecurity"), "CheckMonitorSecurity",
             [](TTask& t) -> bool& { return t.FoldersMonitor.MonitorSecurity; });
}

// ---------------------------------------------------------------------------

HotKeyPage::HotKeyPage(QWidget* parent) : TaskPage(parent) {
    auto* form = new QFormLayout(this);
    Key = new HotKeyEdit(this);
    Name(Key, "EditHotKey", QStringLiteral("Hot key"));
    auto* none = new QPushButton(Tr("Reset to 'None'", "strTaskPropHotKeyNone"), this);
    Name(none, "ButtonHotKeyNone", QStringLiteral("Reset to None"));
    auto* row = new QHBoxLayout;
    row->addWidget(Key, 1);
    row->addWidget(none);
    form->addRow(Tr("Hot key:", "strTaskPropHotKey"), row);
    Validity = new QLabel(this);
    Name(Validity, "LabelHotKeyValidity", QStringLiteral("Hot key validity"));
    form->addRow(Validity);
    AddCheck(form, Tr("Bring the main window to the front", "strTaskPropHotKeyFront"),
             "CheckHotKeyBringToFront", [](TTask& t) -> bool& { return t.HotKeyBringToFront; });
    // Every change of the combination checks its validity again.
    connect(Key, &HotKeyEdit::ShortcutChanged, this, &HotKeyPage::Check);
    // A shortcut of 0 means no hot key.
    connect(none, &QPushButton::clicked, this, [this] { Key->SetShortcut(0); });
}

void HotKeyPage::Load(TTask& task) {
    TaskPage::Load(task);
    // own_ is set before SetShortcut, so a check done for the loaded key already finds that key is
    // the task's own.
    own_ = task.HotKey;
    Key->SetShortcut(task.HotKey);
}

void HotKeyPage::Store(TTask& task) {
    TaskPage::Store(task);
    // The key is read from the editor, the only place the combination is kept while the dialog is
    // open.
    task.HotKey = Key->Shortcut();
}

void HotKeyPage::Check(std::uint16_t shortcut) {
    // With no key there is nothing to report, so the message is cleared.
    if (shortcut == 0) {
        Validity->clear();
        return;
    }
    // The task's own key is held by this program already; it stays the task's.
    const bool valid = shortcut == own_ || (CanRegister && CanRegister(shortcut));
    // If CanRegister is not set, every key other than the task's own shows as invalid.
    Validity->setText(valid ? Tr("Hot key valid!", "strTaskPropHotKeyValid")
                            : Tr("Hot key invalid or already used by another action!",
                                 "strTaskPropHotKeyInvalid"));
}

// ---------------------------------------------------------------------------

SystemSchedulerPage::SystemSchedulerPage(QWidget* parent) : TaskPage(parent) {
    // The page starts with only a layout; Load adds the panel.
    layout_ = new QVBoxLayout(this);
}

// The job is named after the task and found by its ID, so the panel is made for the task
// the dialog edits; it writes the job at once, as the system's own editor would.
void SystemSchedulerPage::Load(TTask& task) {
    TaskPage::Load(task);
    // The previous task's panel is deleted first, so the layout holds one panel at a time; on the
    // first load panel_ is null and the delete does nothing.
    delete panel_;
    panel_ = new TSystemSchedulerPanel(QString::fromStdString(task.Name),
                                       QString::fromStdString(task.ID), this);
    Name(panel_, "PanelSystemScheduler", QStringLiteral("System scheduler"));
    layout_->addWidget(panel_);
}

}  // namespace qb
