/*
 * Builds the pages for setting groups that a task either takes from the common defaults or sets
 * for itself. SettingGroupPage pairs two exclusive radio buttons with a box of fields, and a
 * caller-supplied accessor ties the radio choice to the group's UseDefault flag when the page
 * loads and stores. Each Make function creates a SimpleGroupPage and adds bound rows to its Fields
 * form through the TaskPage Add helpers. ProtectionPage adds a second password box that no binding
 * stores. Every page made here is created without a parent, so whoever receives one must give it a
 * parent or delete it.
 */
#include "app/properties/PagesAdvanced.h"

#include <QButtonGroup>
#include <QVBoxLayout>

#include "platform/files/FileUtils.h"

namespace qb {

// useDefault returns a reference into the task, so the same accessor serves for reading on load
// and for writing on store.
SettingGroupPage::SettingGroupPage(std::function<bool&(TTask&)> useDefault, QWidget* parent)
    : TaskPage(parent) {
    auto* layout = new QVBoxLayout(this);
    Common = new QRadioButton(Tr("Use common (default) settings", "strTaskPropUseDefault"), this);
    Name(Common, "RadioUseDefault", QStringLiteral("Use common settings"));
    Custom = new QRadioButton(Tr("Use these settings for this task", "strTaskPropUseCustom"), this);
    Name(Custom, "RadioUseCustom", QStringLiteral("Use custom settings"));
    // The button group makes the two radio buttons exclusive, so checking one always clears the
    // other.
    auto* group = new QButtonGroup(this);
    group->addButton(Common);
    group->addButton(Custom);
    layout->addWidget(Common);
    layout->addWidget(Custom);
    // The fields sit in one container widget, so a single setEnabled call enables or disables
    // every row of the group at once.
    fieldsBox_ = new QWidget(this);
    Fields = new QFormLayout(fieldsBox_);
    layout->addWidget(fieldsBox_);
    layout->addStretch();
    // toggled fires on both check and uncheck, so choosing Common disables the fields while the
    // dialog is open.
    connect(Custom, &QRadioButton::toggled, fieldsBox_, &QWidget::setEnabled);
    // The flag picks the radio button; if that button is already checked no toggled signal is
    // sent, which is why the enabled state is also set directly below.
    OnLoad([this, useDefault](TTask& t) {
        (useDefault(t) ? Common : Custom)->setChecked(true);
        fieldsBox_->setEnabled(Custom->isChecked());
    });
    // Store writes back only the radio choice, as the flag behind the accessor.
    OnStore([this, useDefault](TTask& t) { useDefault(t) = Common->isChecked(); });
}

namespace {

// A group page whose fields are all simple bindings.
class SimpleGroupPage final : public SettingGroupPage {
  public:
    using SettingGroupPage::SettingGroupPage;
    using TaskPage::AddCheck;
    using TaskPage::AddChoice;
    using TaskPage::AddLine;
    using TaskPage::AddProgram;
    using TaskPage::AddSpin;
    // Together with the using declarations, this makes the protected Fields form and Add helpers
    // reachable from the free Make functions below.
    QFormLayout* Form() { return Fields; }
};

}  // namespace

SettingGroupPage* MakeRunProgramsPage() {
    // Each Make function passes an accessor to its own group's UseDefault flag; the rows added
    // afterwards are the group's fields.
    auto* p = new SimpleGroupPage([](TTask& t) -> bool& { return t.RunPrograms.UseDefault; });
    QFormLayout* f = p->Form();
    p->AddCheck(f, Tr("Run a program before the task", "strTaskPropRunBefore"), "CheckRunBefore",
                [](TTask& t) -> bool& { return t.RunPrograms.Before; });
    p->AddProgram(f, Tr("Command line:", "strTaskPropRunBeforeProgram"), "EditRunBefore",
                  [](TTask& t) -> std::string& { return t.RunPrograms.BeforeProgramName; });
    p->AddCheck(f, Tr("Wait until it ends", "strTaskPropRunBeforeWait"), "CheckRunBeforeWait",
                [](TTask& t) -> bool& { return t.RunPrograms.BeforeWaitProgram; });
    p->AddCheck(f, Tr("Run a program after the task", "strTaskPropRunAfter"), "CheckRunAfter",
                [](TTask& t) -> bool& { return t.RunPrograms.After; });
    p->AddProgram(f, Tr("Command line:", "strTaskPropRunAfterProgram"), "EditRunAfter",
                  [](TTask& t) -> std::string& { return t.RunPrograms.AfterProgramName; });
    p->AddCheck(f, Tr("Wait until it ends", "strTaskPropRunAfterWait"), "CheckRunAfterWait",
                [](TTask& t) -> bool& { return t.RunPrograms.AfterWaitProgram; });
    return p;
}

SettingGroupPage* MakeDialPage() {
    auto* p = new SimpleGroupPage([](TTask& t) -> bool& { return t.Dial.UseDefault; });
    QFormLayout* f = p->Form();
    p->AddLine(f, Tr("Network connection:", "strTaskPropDialEntry"), "EditDialEntry",
               [](TTask& t) -> std::string& { return t.Dial.DialEntry; });
    p->AddCheck(f, Tr("Disconnect after the task", "strTaskPropDialDisconnect"),
                "CheckDialDisconnect", [](TTask& t) -> bool& { return t.Dial.DisconnectAfter; });
    return p;
}

SettingGroupPage* MakeHardwareProfilePage() {
    auto* p = new SimpleGroupPage([](TTask& t) -> bool& { return t.HardwareProfile.UseDefault; });
    p->AddLine(p->Form(), Tr("Skip in these profiles:", "strTaskPropHardwareSkip"),
               "EditHardwareSkipList",
               [](TTask& t) -> std::string& { return t.HardwareProfile.SkipList; });
    return p;
}

SettingGroupPage* MakeBandwidthPage() {
    auto* p = new SimpleGroupPage([](TTask& t) -> bool& { return t.Bandwidth.UseDefault; });
    QFormLayout* f = p->Form();
    p->AddCheck(f, Tr("Limit the transfer rate", "strTaskPropBandwidthUse"), "CheckBandwidthUse",
                [](TTask& t) -> bool& { return t.Bandwidth.Use; });
    p->AddSpin(f, Tr("Rate:", "strTaskPropBandwidthValue"), "SpinBandwidthValue", 1, 1000000,
               [](TTask& t) -> std::int32_t& { return t.Bandwidth.Value; });
    // The combo index is cast straight to the enum, so the item order must follow
    // TBandwidthMeasureKind: index 1, "MBit/s", is stored as TBandwidthMeasureKind(1).
    p->AddChoice(
        f, Tr("Unit:", "strTaskPropBandwidthUnit"), "ComboBandwidthUnit",
        {QStringLiteral("KBit/s"), QStringLiteral("MBit/s")},
        [](const TTask& t) { return static_cast<int>(t.Bandwidth.MeasureKind); },
        [](TTask& t, int i) { t.Bandwidth.MeasureKind = static_cast<TBandwidthMeasureKind>(i); });
    return p;
}

SettingGroupPage* MakePerformancePage() {
    auto* p = new SimpleGroupPage([](TTask& t) -> bool& { return t.Performance.UseDefault; });
    // The seven items must stay in the order of TCpuPriority, because the index and the enum value
    // convert by a plain cast; "Normal" at index 3 becomes TCpuPriority(3).
    p->AddChoice(
        p->Form(), Tr("Priority:", "strTaskPropCpuPriority"), "ComboCpuPerformance",
        {Tr("Idle", "strCpuIdle"), Tr("Low", "strCpuLow"), Tr("Below normal", "strCpuBelowNormal"),
         Tr("Normal", "strCpuNormal"), Tr("Above normal", "strCpuAboveNormal"),
         Tr("High", "strCpuHigh"), Tr("Realtime", "strCpuRealtime")},
        [](const TTask& t) { return static_cast<int>(t.Performance.CpuPerformance); },
        [](TTask& t, int i) { t.Performance.CpuPerformance = static_cast<TCpuPriority>(i); });
    return p;
}

SettingGroupPage* MakePowerManagementPage() {
    auto* p = new SimpleGroupPage([](TTask& t) -> bool& { return t.PowerManagement.UseDefault; });
    QFormLayout* f = p->Form();
    p->AddCheck(f, Tr("Don't start on batteries", "strTaskPropPowerBatteries"),
                "CheckPowerBatteries",
                [](TTask& t) -> bool& { return t.PowerManagement.DontStartOnBatteries; });
    p->AddCheck(f, Tr("Wake the computer to run", "strTaskPropPowerWake"), "CheckPowerWake",
                [](TTask& t) -> bool& { return t.PowerManagement.WakeToRun; });
    // The battery mode is stored as a one-letter string; the position of each letter must match
    // the position of its item in the combo.
    static const char* const modes[] = {"C", "S", "A"};
    p->AddChoice(
        f, Tr("On batteries:", "strTaskPropPowerMode"), "ComboBatteryMode",
        {Tr("Continue", "strPowerContinue"), Tr("Suspend", "strPowerSuspend"),
         Tr("Abort", "strPowerAbort")},
        [](const TTask& t) {
            // Finds the index of the stored letter, so "S" gives 1; an empty or unknown value
            // falls back to 0, "Continue".
            for (int i = 0; i < 3; ++i)
                if (t.PowerManagement.BatteryMode == modes[i]) return i;
            return 0;
        },
        [](TTask& t, int i) { t.PowerManagement.BatteryMode = modes[i]; });
    return p;
}

SettingGroupPage* MakeLogPage() {
    auto* p = new SimpleGroupPage([](TTask& t) -> bool& { return t.Log.UseDefault; });
    QFormLayout* f = p->Form();
    p->AddCheck(f, Tr("Keep a log", "strTaskPropLogEnabled"), "CheckLogEnabled",
                [](TTask& t) -> bool& { return t.Log.Enabled; });
    p->AddLine(f, Tr("Log file:", "strTaskPropLogFile"), "EditLogFileName",
               [](TTask& t) -> std::string& { return t.Log.FileName; });
    // The spin allows 0 to 2000000000; per the caption, 0 means a new log at each start.
    p->AddSpin(f, Tr("Largest size (KB, 0 = new at each start):", "strTaskPropLogMaxSize"),
               "SpinLogMaxSize", 0, 2000000000,
               [](TTask& t) -> std::int32_t& { return t.Log.MaxSize; });
    // Each entry holds the untranslated caption, its translation ID, the object name and a pointer
    // to the bool member of TLogSettings that the check box edits.
    struct Include {
        const char *caption, *id, *name;
        bool TLogSettings::*member;
    };
    static const Include includes[] = {
        {"Summary", "strLogSummary", "CheckLogSummary", &TLogSettings::IncludeSummary},
        {"Files", "strLogFiles", "CheckLogFiles", &TLogSettings::IncludeFiles},
        {"Skipped files", "strLogSkipping", "CheckLogSkipping", &TLogSettings::IncludeSkipping},
        {"Warnings", "strLogWarnings", "CheckLogWarnings", &TLogSettings::IncludeWarnings},
        {"Errors", "strLogErrors", "CheckLogErrors", &TLogSettings::IncludeErrors},
        {"FTP conversation", "strLogFtp", "CheckLogFtp", &TLogSettings::IncludeFtp},
        {"Console output", "strLogConsole", "CheckLogConsole", &TLogSettings::IncludeConsole},
    };
    // One check box is added per table entry, in table order.
    for (const Include& inc : includes) {
        // The member pointer is copied so that each lambda captures its own pointer by value and
        // binds to a different flag of t.Log.
        bool TLogSettings::*member = inc.member;
        p->AddCheck(f, Tr(inc.caption, inc.id), inc.name,
                    [member](TTask& t) -> bool& { return t.Log.*member; });
    }
    return p;
}

// ProtectionPage passes its group accessor directly to the base constructor, so the common/custom
// radio buttons work as on every other group page.
ProtectionPage::ProtectionPage(QWidget* parent)
    : SettingGroupPage([](TTask& t) -> bool& { return t.Protection.UseDefault; }, parent) {
    Password =
        AddPassword(Fields, Tr("Password:", "strTaskPropProtectionPassword"), "EditTaskPassword",
                    [](TTask& t) -> std::string& { return t.Protection.Password; });
    // The confirmation box has no binding, so Store never writes it; the page itself never
    // compares it with Password.
    PasswordAgain = new QLineEdit(this);
    PasswordAgain->setEchoMode(QLineEdit::Password);
    Name(PasswordAgain, "EditTaskPasswordAgain", QStringLiteral("Task password again"));
    Fields->addRow(Tr("Confirm password:", "strTaskPropConfirmPassword"), PasswordAgain);
    // Loading fills the confirmation with the stored password, so an unchanged task opens with two
    // matching entries.
    OnLoad([this](TTask& t) {
        PasswordAgain->setText(QString::fromStdString(t.Protection.Password));
    });
    // The reminder is a plain text binding.
    AddLine(Fields, Tr("Reminder:", "strTaskPropProtectionReminder"), "EditTaskReminder",
            [](TTask& t) -> std::string& { return t.Protection.Reminder; });
}

}  // namespace qb
