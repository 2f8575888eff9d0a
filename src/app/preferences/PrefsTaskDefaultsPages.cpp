// The Task Defaults sub-pages: what tasks use for each group of settings whose
// "UseDefault" is set.

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/preferences/PrefsForm.h"
#include "common/language.h"
#include "engine/run/TaskThreadRunParts.h"

namespace qb {

namespace {

// Wraps a layout in a fresh widget. QWidget::setLayout makes the widget own the layout and
// everything in it.
QWidget* Page(QLayout* layout) {
    auto* page = new QWidget;
    page->setLayout(layout);
    return page;
}

// Two matching blocks, one for before and one for after the task: whether to run a program, its
// name, and whether to wait for it to end.
QWidget* RunProgramsPage(OptionBindings& b) {
    auto* layout = new QFormLayout;
    layout->addRow(b.Check(
        QStringLiteral("Run program before the task:"), QStringLiteral("RunBeforeCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.RunBefore; }));
    layout->addRow(QStringLiteral("Program:"),
                   b.Text(
                       QStringLiteral("RunBeforeProgramName"),
                       [](TOptions & o) -> auto& { return o.TaskDefaults.RunBeforeProgramName; }));
    layout->addRow(b.Check(
        QStringLiteral("Wait until the program ends"), QStringLiteral("RunBeforeWaitCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.RunBeforeWaitProgram; }));
    layout->addRow(b.Check(
        QStringLiteral("Run program after the task:"), QStringLiteral("RunAfterCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.RunAfter; }));
    layout->addRow(QStringLiteral("Program:"),
                   b.Text(
                       QStringLiteral("RunAfterProgramName"),
                       [](TOptions & o) -> auto& { return o.TaskDefaults.RunAfterProgramName; }));
    layout->addRow(b.Check(
        QStringLiteral("Wait until the program ends"), QStringLiteral("RunAfterWaitCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.RunAfterWaitProgram; }));
    return Page(layout);
}

// Every item's data holds the connection name, and the "[none]" item holds an empty string. What
// is saved is the current item's data, never its shown text, so the translated "[none]" label is
// never stored.
QWidget* AutoDialPage(OptionBindings& b) {
    auto* layout = new QFormLayout;
    auto* entries = new QComboBox;
    OptionBindings::Name(entries, QStringLiteral("DialEntryCombo"), QStringLiteral("Connection"));
    entries->addItem(QString::fromStdString(GetLangString("[none]", "strRasNoneSelected")),
                     QString());
    for (const std::string& name : DialUpEntryNames())
        entries->addItem(QString::fromStdString(name), QString::fromStdString(name));
    const QString stored = QString::fromStdString(b.Initial().TaskDefaults.DialEntry);
    int at = entries->findData(stored);
    // For example, a stored "Office" that DialUpEntryNames no longer returns is appended as a last
    // item and selected. Saving unchanged keeps "Office".
    if (at < 0 && !stored.isEmpty()) {  // a connection since removed stays chosen
        entries->addItem(stored, stored);
        at = entries->count() - 1;
    }
    // at is below 0 here only when the stored name is empty; "[none]" at index 0 is then chosen.
    entries->setCurrentIndex(at < 0 ? 0 : at);
    b.Add([entries](TOptions& o) {
        o.TaskDefaults.DialEntry = entries->currentData().toString().toStdString();
    });
    layout->addRow(QStringLiteral("Connect with:"), entries);
    layout->addRow(b.Check(
        QStringLiteral("Disconnect after the task"), QStringLiteral("DialDisconnectCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.DialDisconnectAfter; }));
    return Page(layout);
}

QWidget* HardwareProfilePage(OptionBindings& b) {
    auto* layout = new QVBoxLayout;
    // HardwareProfileNames() gives a callable, and the trailing () asks it for the system's
    // profiles now.
    const std::vector<std::string> profiles = TPrefsForm::HardwareProfileNames()();
    if (profiles.empty()) {
        auto* note = new QLabel(QStringLiteral(
            "This system has no hardware profiles: tasks run in every configuration."));
        note->setObjectName(QStringLiteral("NoHardwareProfilesLabel"));
        note->setWordWrap(true);
        layout->addWidget(note);
        layout->addStretch(1);
        // No b.Add step is registered on this path, so HardwareSkipList is never rewritten from
        // this page.
        return Page(layout);  // the stored list stays as it is
    }
    layout->addWidget(new QLabel(QStringLiteral("Skip triggered runs in these profiles:")));
    auto* list = new QListWidget;
    OptionBindings::Name(list, QStringLiteral("HardwareProfileList"),
                         QStringLiteral("Hardware profiles"));
    // The stored list is comma-joined. For example, "Docked,Undocked" ticks exactly those two
    // names. An empty stored string splits into one empty name, which ticks nothing.
    const QStringList skipped =
        QString::fromStdString(b.Initial().TaskDefaults.HardwareSkipList).split(QLatin1Char(','));
    for (const std::string& name : profiles) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(skipped.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list, 1);
    // Rebuilds the list from the ticked rows, in the order the profiles were listed. A stored name
    // that is not a current profile has no row, so it is not written back.
    b.Add([list](TOptions& o) {
        QStringList ticked;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) ticked << list->item(i)->text();
        o.TaskDefaults.HardwareSkipList = ticked.join(QLatin1Char(',')).toStdString();
    });
    return Page(layout);
}

QWidget* BandwidthPage(OptionBindings& b) {
    auto* layout = new QHBoxLayout;
    layout->addWidget(b.Check(
        QStringLiteral("Limit bandwidth to"), QStringLiteral("BandwidthUseCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.BandwidthUse; }));
    // Bounds 1 to 1000000, in the unit chosen beside it.
    layout->addWidget(b.Number(
        QStringLiteral("BandwidthValue"), 1, 1000000,
        [](TOptions & o) -> auto& { return o.TaskDefaults.BandwidthValue; }));
    // The user sees "KBits/s" or "MBits/s"; "KBits" or "MBits" is what is stored.
    layout->addWidget(b.Choice(
        QStringLiteral("BandwidthMeasure"),
        {{QStringLiteral("KBits/s"), "KBits"}, {QStringLiteral("MBits/s"), "MBits"}},
        [](TOptions & o) -> auto& { return o.TaskDefaults.BandwidthMeasure; }));
    layout->addStretch(1);
    // The outer stretch keeps the single row at the top of the page instead of centred.
    auto* outer = new QVBoxLayout;
    outer->addLayout(layout);
    outer->addStretch(1);
    return Page(outer);
}

QWidget* LogSettingsPage(OptionBindings& b) {
    auto* layout = new QFormLayout;
    layout->addRow(b.Check(
        QStringLiteral("Write a log"), QStringLiteral("LogEnabledCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogEnabled; }));
    layout->addRow(QStringLiteral("Log file:"),
                   b.Text(
                       QStringLiteral("LogFileName"),
                       [](TOptions & o) -> auto& { return o.TaskDefaults.LogFileName; }));
    // The upper bound is the largest 32-bit signed int, and 0 is the "no limit" value the label
    // names.
    layout->addRow(QStringLiteral("Maximum size (KB, 0 = no limit):"),
                   b.Number(
                       QStringLiteral("LogMaxSize"), 0, 2147483647,
                       [](TOptions & o) -> auto& { return o.TaskDefaults.LogMaxSize; }));
    layout->addRow(b.Check(
        QStringLiteral("Summary"), QStringLiteral("LogIncludeSummaryCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogIncludeSummary; }));
    layout->addRow(b.Check(
        QStringLiteral("Processed files"), QStringLiteral("LogIncludeFilesCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogIncludeFiles; }));
    layout->addRow(b.Check(
        QStringLiteral("Skipped files"), QStringLiteral("LogIncludeSkippingCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogIncludeSkipping; }));
    layout->addRow(b.Check(
        QStringLiteral("Warnings"), QStringLiteral("LogIncludeWarningsCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogIncludeWarnings; }));
    layout->addRow(b.Check(
        QStringLiteral("Errors"), QStringLiteral("LogIncludeErrorsCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogIncludeErrors; }));
    layout->addRow(b.Check(
        QStringLiteral("FTP commands"), QStringLiteral("LogIncludeFtpCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogIncludeFtp; }));
    layout->addRow(b.Check(
        QStringLiteral("Console output"), QStringLiteral("LogIncludeConsoleCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.LogIncludeConsole; }));
    return Page(layout);
}

// The combo index is the stored value: 0 is "Idle (recommended)" through 6 "Realtime", in the
// order of the items added below.
QWidget* CpuPerformancePage(OptionBindings& b) {
    auto* layout = new QFormLayout;
    auto* priority = new QComboBox;
    OptionBindings::Name(priority, QStringLiteral("CpuPerformanceCombo"),
                         QStringLiteral("Run priority"));
    priority->addItems({QStringLiteral("Idle (recommended)"), QStringLiteral("Low"),
                        QStringLiteral("Below Normal"), QStringLiteral("Normal"),
                        QStringLiteral("Above Normal"), QStringLiteral("High"),
                        QStringLiteral("Realtime")});
    const int stored = b.Initial().TaskDefaults.CpuPerformance;
    // A stored value outside 0..6 shows index 2, "Below Normal". For example, a stored 9 is shown
    // as 2 and saved as 2 unless changed.
    priority->setCurrentIndex(stored >= 0 && stored <= 6 ? stored : 2);
    b.Add([priority](TOptions& o) {
        o.TaskDefaults.CpuPerformance = static_cast<std::uint8_t>(priority->currentIndex());
    });
    layout->addRow(QStringLiteral("Run priority:"), priority);
    return Page(layout);
}

QWidget* PowerManagementPage(OptionBindings& b) {
    auto* layout = new QFormLayout;
    layout->addRow(b.Check(
        QStringLiteral("Don't start the task while on batteries"),
        QStringLiteral("PowerDontStartOnBatteriesCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.PowerDontStartOnBatteries; }));
    layout->addRow(b.Check(
        QStringLiteral("Wake the computer to run the task"), QStringLiteral("PowerWakeToRunCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.PowerWakeToRun; }));
    // "C", "S" and "A" are the stored codes for continue, suspend and abort.
    layout->addRow(QStringLiteral("When the computer switches to batteries:"),
                   b.Choice(
                       QStringLiteral("PowerBatteryMode"),
                       {{QStringLiteral("Continue as before"), "C"},
                        {QStringLiteral("Suspend"), "S"},
                        {QStringLiteral("Abort/Stop"), "A"}},
                       [](TOptions & o) -> auto& { return o.TaskDefaults.PowerBatteryMode; }));
    return Page(layout);
}

}  // namespace

// The sub-pages come in this order. The password, event-alert and e-mail pages are built from the
// whole form; the others need only its bindings.
std::vector<QWidget*> MakeTaskDefaultsSubPages(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    return {RunProgramsPage(b),         AutoDialPage(b),        HardwareProfilePage(b),
            BandwidthPage(b),           MakePasswordPage(form), LogSettingsPage(b),
            MakeEventAlertsPage(form),  CpuPerformancePage(b),  PowerManagementPage(b),
            MakeEmailSettingsPage(form)};
}

}  // namespace qb
