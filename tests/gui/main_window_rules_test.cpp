// The main window's rules apart from its widgets: command states, close rules, sorting
// keys, tips, the log pane's copy text, search and saving, the stored layout, help
// topics, the splash date and the status texts.
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "app/main_window/AboutDialog.h"
#include "app/main_window/HelpTopics.h"
#include "app/main_window/LogPaneText.h"
#include "app/main_window/MainCommandStates.h"
#include "app/main_window/MainLayoutStore.h"
#include "app/main_window/MainStatusTexts.h"
#include "app/main_window/ProgramTips.h"
#include "app/main_window/SplashForm.h"
#include "app/main_window/TaskListModel.h"
#include "app/main_window/WindowCloseRules.h"
#include "common/DateTime.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "platform/SettingsStore.h"

using namespace qb;

// Registered so these types can serve as QTest data columns.
Q_DECLARE_METATYPE(MainCommandFacts)
Q_DECLARE_METATYPE(CloseFacts)
Q_DECLARE_METATYPE(CloseAction)

namespace {

// Short names used in the expected lists; only commands listed here are compared, each by whether
// its name appears among the enabled and checked ones.
const std::pair<MainCommand, const char*> kCommandNames[] = {
    {MainCommand::NewTask, "New"},
    {MainCommand::TaskProperties, "Properties"},
    {MainCommand::DeleteTask, "Delete"},
    {MainCommand::DuplicateTask, "Duplicate"},
    {MainCommand::StartTask, "Start"},
    {MainCommand::PauseTask, "Pause"},
    {MainCommand::StopTask, "Stop"},
    {MainCommand::PreviewTask, "Preview"},
    {MainCommand::ViewSource, "ViewSource"},
    {MainCommand::ViewDestination, "ViewDestination"},
    {MainCommand::ViewVersions, "ViewVersions"},
    {MainCommand::ViewDeleted, "ViewDeleted"},
    {MainCommand::Restore, "Restore"},
    {MainCommand::StartGroup, "StartGroup"},
    {MainCommand::PauseGroup, "PauseGroup"},
    {MainCommand::StopGroup, "StopGroup"},
    {MainCommand::NewGroup, "NewGroup"},
    {MainCommand::RenameGroup, "RenameGroup"},
    {MainCommand::DeleteGroup, "DeleteGroup"},
    {MainCommand::ReorderGroups, "Reorder"},
    {MainCommand::Preferences, "Preferences"},
    {MainCommand::GlobalSuspend, "GlobalSuspend"},
    {MainCommand::DisableScheduler, "DisableScheduler"},
    {MainCommand::CreateShortcut, "Shortcut"},
    {MainCommand::TaskImportWizard, "Import"},
    {MainCommand::InitialWizard, "Initial"},
    {MainCommand::MaintenanceWizard, "Maintenance"},
    {MainCommand::LogSearchAgain, "SearchAgain"},
};

// Facts with every dialog available, so a row's expectations depend only on the selection; the
// last row starts from defaults to show what missing dialogs disable.
MainCommandFacts WithDialogs() {
    MainCommandFacts f;
    f.HasPropertiesDialog = f.HasPreferencesDialog = f.HasShortcutDialog = true;
    f.HasRestoreBrowser = true;
    f.HasPreviewDialog = true;
    f.HasImportWizard = f.HasInitialWizard = f.HasMaintenanceWizard = true;
    return f;
}

// All rows share one date and minute and differ only in the second, so expected texts can be built
// from a single date text.
TLogItem Item(int kind, const std::string& text, int second) {
    return TLogItem{static_cast<std::uint8_t>(kind), EncodeDateTime(2024, 3, 5, 14, 7, second, 0),
                    text};
}

// Binary mode keeps the line endings exactly as written; a missing file reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

class MainWindowRulesTest : public QObject {
    Q_OBJECT

  private slots:
    // The settings store lives in the temporary folder; the layout test writes through it.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        auto store = std::make_unique<SettingsStore>(dir_.filePath("settings.db").toStdString());
        QVERIFY(store->IsOpen());
        SettingsStore::SetInstance(std::move(store));
    }
    void cleanupTestCase() { SettingsStore::SetInstance(nullptr); }

    void commandStates_data() {
        QTest::addColumn<MainCommandFacts>("facts");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("checked");
        // Commands that need no selection and are enabled in every row that has dialogs.
        const QStringList always = {"Preferences", "GlobalSuspend", "DisableScheduler",
                                    "Import",      "Initial",       "Maintenance"};
        MainCommandFacts f = WithDialogs();
        QTest::newRow("nothing selected: only New among the task commands")
            << f << (QStringList{"New"} + always) << QStringList{};

        f = WithDialogs();
        f.HasTask = true;
        QTest::newRow("idle task")
            << f
            << (QStringList{"New", "Properties", "Delete", "Duplicate", "Start", "Preview",
                            "ViewSource", "ViewDestination", "ViewVersions", "ViewDeleted",
                            "Shortcut", "Restore"} +
                always)
            << QStringList{};

        // Continues from the idle-task facts: a suspended run removes Start and Preview, enables
        // Pause and Stop, and ticks Pause.
        f.TaskRunning = true;
        f.TaskSuspended = true;
        QTest::newRow("suspended run: Pause ticked, Stop enabled, no Start")
            << f
            << (QStringList{"New", "Properties", "Delete", "Duplicate", "Pause", "Stop",
                            "ViewSource", "ViewDestination", "ViewVersions", "ViewDeleted",
                            "Shortcut", "Restore"} +
                always)
            << QStringList{"Pause"};

        f = WithDialogs();
        // A root group node holding three tasks, one idle and one running: the group commands
        // work, but the root cannot be renamed or deleted.
        f.HasGroupNode = f.RootNodeSelected = true;
        f.GroupTaskCount = 3;
        f.GroupHasIdleTask = true;
        f.GroupHasRunning = true;
        QTest::newRow("root node: no rename or delete")
            << f
            << (QStringList{"New", "StartGroup", "PauseGroup", "StopGroup", "NewGroup", "Reorder"} +
                always)
            << QStringList{};

        // Keeps the three tasks and the running one but drops the idle one: a group that is not
        // the root gains Rename and Delete and loses Start Group.
        f.RootNodeSelected = false;
        f.GroupHasIdleTask = false;
        QTest::newRow("group whose tasks all run: no Start Group")
            << f
            << (QStringList{"New", "PauseGroup", "StopGroup", "NewGroup", "RenameGroup",
                            "DeleteGroup", "Reorder"} +
                always)
            << QStringList{};

        f = WithDialogs();
        f.HasGroupNode = true;
        f.GroupTaskCount = 0;
        f.GroupHasIdleTask = false;
        QTest::newRow("empty group: nothing to start")
            << f
            << (QStringList{"New", "NewGroup", "RenameGroup", "DeleteGroup", "Reorder"} + always)
            << QStringList{};

        // Default facts have no dialog, so New, Properties, Preview, Restore, Shortcut,
        // Preferences and the wizards are off; the two switches stay enabled and are ticked, and
        // Search Again is on because a search text exists.
        f = MainCommandFacts{};
        f.HasTask = true;
        f.GlobalSuspend = f.SchedulerDisabled = f.HasLastSearchText = true;
        QTest::newRow("no dialogs yet: their commands disabled; switches ticked")
            << f << QStringList{"Delete",           "Duplicate",    "Start",       "ViewSource",
                                "ViewDestination",  "ViewVersions", "ViewDeleted", "GlobalSuspend",
                                "DisableScheduler", "SearchAgain"}
            << QStringList{"GlobalSuspend", "DisableScheduler"};
    }

    void commandStates() {
        QFETCH(MainCommandFacts, facts);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, checked);
        const MainCommandStates states = ComputeCommandStates(facts);
        QStringList gotEnabled, gotChecked;
        for (const auto& [command, name] : kCommandNames) {
            if (states[command].Enabled) gotEnabled << QString::fromLatin1(name);
            if (states[command].Checked) gotChecked << QString::fromLatin1(name);
        }
        // All four lists are sorted before comparing, so the order of the table does not matter.
        enabled.sort();
        checked.sort();
        gotEnabled.sort();
        gotChecked.sort();
        QCOMPARE(gotEnabled, enabled);
        QCOMPARE(gotChecked, checked);
    }

    void closeRules_data() {
        QTest::addColumn<CloseFacts>("facts");
        QTest::addColumn<CloseAction>("action");
        // Arguments follow the field order of CloseFacts.
        auto facts = [](bool atClose, bool really, bool confirm, bool tray) {
            return CloseFacts{atClose, really, confirm, tray};
        };
        QTest::newRow("keep running: to the tray")
            << facts(false, false, true, true) << CloseAction::HideToTray;
        QTest::newRow("keep running, no tray: to the task bar")
            << facts(false, false, true, false) << CloseAction::Minimize;
        // A real exit from the tray, with confirmation on, asks the user before exiting.
        QTest::newRow("tray Exit asks")
            << facts(false, true, true, true) << CloseAction::AskThenExit;
        QTest::newRow("shut down at close asks")
            << facts(true, false, true, true) << CloseAction::AskThenExit;
        // With confirmation off, closing at shutdown exits at once, with or without a tray.
        QTest::newRow("confirmation off: exits")
            << facts(true, false, false, false) << CloseAction::Exit;
    }

    void closeRules() {
        QFETCH(CloseFacts, facts);
        QFETCH(CloseAction, action);
        QCOMPARE(DecideClose(facts), action);
    }

    void sortingComparesShownTextWithoutCase_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Dates sort as the text they show: day-first dates do not sort by date.
        QTest::newRow("day-first dates") << "02.01.2024 10:00:00"
                                         << "31.12.2023 09:00:00";
        // apple comes before Banana only because case is ignored; plain character order would put
        // the capital B first.
        QTest::newRow("letter case ignored") << "apple"
                                             << "Banana";
        // Digits sort before letters, so any shown date comes before Never.
        QTest::newRow("Never after a date") << "2024-01-02 10:00:00"
                                            << "Never";
    }

    void sortingComparesShownTextWithoutCase() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // The third argument picks the direction: with false, the same pair compares the other way
        // round.
        QVERIFY(TaskListModel::TextBefore(first, second, true));
        QVERIFY(!TaskListModel::TextBefore(second, first, true));
        QVERIFY(TaskListModel::TextBefore(second, first, false));
        // Texts equal apart from case are not before each other.
        QVERIFY(!TaskListModel::TextBefore(QStringLiteral("ABC"), QStringLiteral("abc"), true));
    }

    void tipsWrapBothWaysAndCarryTheirTopic() {
        // Indices wrap at both ends, and out-of-range ones restart at 0, as 7 and -1 show.
        QCOMPARE(NextTipIndex(0, 3), 1);
        QCOMPARE(NextTipIndex(2, 3), 0);
        QCOMPARE(PreviousTipIndex(0, 3), 2);
        QCOMPARE(NextTipIndex(7, 3), 0);
        QCOMPARE(PreviousTipIndex(-1, 3), 0);
        // A leading path before the first space is the topic and the rest is the text; a line that
        // starts with text has no topic.
        const ProgramTip withTopic = ParseTipLine("/files/tasks.html Drag a task.");
        QCOMPARE(withTopic.Topic, std::string("/files/tasks.html"));
        QCOMPARE(withTopic.Text, std::string("Drag a task."));
        QCOMPARE(ParseTipLine("No topic here.").Topic, std::string());
        // At least ten tips must be available.
        QVERIFY(ProgramTipLines().size() >= 10);
        for (const std::string& line : ProgramTipLines()) {
            const ProgramTip tip = ParseTipLine(line);
            QVERIFY2(!tip.Text.empty(), line.c_str());
            // Every tip's topic is a page of the guide that ships with the program.
            if (!tip.Topic.empty())
                QVERIFY2(QFile::exists(QString::fromStdString(HelpTopicFile(tip.Topic))),
                         tip.Topic.c_str());
        }
    }

    // Rows are joined by a line feed followed by a carriage return, with nothing after the last;
    // each row is date, time, a colon and the text.
    void copyJoinsRowsWithLineFeedThenCarriageReturn() {
        const std::vector<TLogItem> items = {Item(0, "Task started.", 1),
                                             Item(4, "Copying \"a\nb.txt\"", 2),
                                             Item(1, "Task finished.", 3)};
        // The date part comes from LogDateText, so the expectation follows whatever format it
        // produces.
        const QString date = LogDateText(items[0]);
        const QString text = LogCopyText(items, {0, 2});
        QCOMPARE(text, date + " 14:07:01: Task started.\n\r" + date + " 14:07:03: Task finished.");
        // A line break inside a file name stays inside its row.
        QVERIFY(LogCopyText(items, {1}).endsWith(QStringLiteral("Copying \"a\\nb.txt\"")));
        // No selected rows give an empty text.
        QCOMPARE(LogCopyText(items, {}), QString());
    }

    void searchFindsTheNextRowInEitherDirection_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("found");
        // Items: row 0 started, rows 1 and 3 copying, row 2 skipping; -1 means no row is selected,
        // so the search starts at the top.
        QTest::newRow("down from the top, any case") << -1 << "copying" << true << false << 1;
        QTest::newRow("down skips the selected row") << 1 << "copying" << true << false << 3;
        QTest::newRow("up from the selected row") << 3 << "copying" << false << false << 1;
        // The stored texts start with a capital C, so a case-sensitive search for copying finds
        // nothing.
        QTest::newRow("case must match") << -1 << "copying" << true << true << -1;
        // Searching down from the last match does not wrap round to the top.
        QTest::newRow("end reached") << 3 << "copying" << true << false << -1;
        QTest::newRow("empty text finds nothing") << -1 << "" << true << false << -1;
    }

    void searchFindsTheNextRowInEitherDirection() {
        QFETCH(int, selected);
        QFETCH(QString, text);
        QFETCH(bool, down);
        QFETCH(bool, matchCase);
        QFETCH(int, found);
        const std::vector<TLogItem> items = {Item(0, "Task started.", 0), Item(4, "Copying a", 1),
                                             Item(5, "Skipping b", 2), Item(4, "Copying c", 3)};
        QCOMPARE(FindLogRow(items, selected, LogSearch{text, down, matchCase}), found);
    }

    void saveAsWritesLogFileLinesAndKeepsTheOldFileOnFailure() {
        const std::vector<TLogItem> items = {Item(0, "Task started.", 1), Item(7, "ERROR: x", 2)};
        const std::string path = dir_.filePath("saved.log").toStdString();
        std::string error;
        QVERIFY(SaveLogAs(path, "Nightly", items, error));
        const std::string written = ReadFile(path);
        // Each of the two items becomes one line ending in a line feed; the first line begins with
        // the task name and a dash, and each item's text follows a colon and a space.
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), 2L);
        QVERIFY(written.rfind("Nightly - ", 0) == 0);
        QVERIFY(written.find(": ERROR: x\n") != std::string::npos);

        // Writing into a folder that does not exist fails, and the error names the path.
        const std::string missingFolder = dir_.filePath("no/such/folder/x.log").toStdString();
        QVERIFY(!SaveLogAs(missingFolder, "Nightly", items, error));
        QVERIFY(error.find("no/such/folder/x.log") != std::string::npos);
    }

    void layoutRoundTripsAndMissingPanelsShow() {
        MainLayout layout;
        QVERIFY(!ReadMainLayout(layout));  // no "\Main" yet: the first-start layout stays
        layout.WindowShowCmd = kShowCmdMaximized;
        layout.WindowNormalPositionLeft = 10;
        layout.WindowNormalPositionTop = 20;
        layout.WindowNormalPositionRight = 810;
        layout.WindowNormalPositionBottom = 620;
        layout.GroupsPanelWidth = 222;
        layout.LogPanelHeight = 150;
        layout.LogPanelVisible = false;
        layout.TipsPanelVisible = false;
        std::string error;
        QVERIFY2(WriteMainLayout(layout, &error), error.c_str());
        MainLayout read;
        QVERIFY(ReadMainLayout(read));
        QCOMPARE(read, layout);
        // The placement record's show state is a 4-byte binary, as it always was.
        TSafeRegistry registry;
        QVERIFY(registry.OpenKeyReadOnly(std::string(kSettingsRoot) + kMainKey));
        std::int32_t showCmd = 0;
        // ReadBinaryDef returns the number of bytes read, which must be exactly the four stored.
        QCOMPARE(registry.ReadBinaryDef("WindowShowCmd", &showCmd, 4), 4);
        QCOMPARE(showCmd, kShowCmdMaximized);
        QVERIFY(registry.OpenKey(std::string(kSettingsRoot) + kMainKey, false));
        // With the toolbar value deleted, reading still succeeds and the toolbar is shown.
        QVERIFY(registry.DeleteValue("ToolbarVisible"));
        QVERIFY(ReadMainLayout(read));
        QVERIFY(read.ToolbarVisible);
    }

    // A /files/ topic maps to the same file under help; an empty topic and one climbing out with
    // .. both fall back to index.html.
    void helpTopicsStayInsideTheGuide() {
        QVERIFY(QString::fromStdString(HelpTopicFile("/files/quickstart.html"))
                    .endsWith(QStringLiteral("/help/quickstart.html")));
        QVERIFY(
            QString::fromStdString(HelpTopicFile("")).endsWith(QStringLiteral("/help/index.html")));
        QVERIFY(QString::fromStdString(HelpTopicFile("/files/../../etc/passwd"))
                    .endsWith(QStringLiteral("/help/index.html")));
        // The address is a file URL without spaces, with the topic name as its fragment.
        const std::string address = HelpTopicAddress(kHelpContents, "search");
        QVERIFY(address.rfind("file:///", 0) == 0);
        QVERIFY(address.find(' ') == std::string::npos);
        QVERIFY(QString::fromStdString(address).endsWith(QStringLiteral("index.html#search")));
        // The named topics must exist as files.
        for (const char* topic : {kHelpContents, kHelpQuickStart, kHelpCommandLine})
            QVERIFY2(QFile::exists(QString::fromStdString(HelpTopicFile(topic))), topic);
    }

    // The winter picture covers 16 December through 15 January inclusive; the rows pin the day on
    // each side of both boundaries.
    void splashWearsItsWinterPictureAroundNewYear_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("newYear");
        QTest::newRow("16 December") << 2024 << 12 << 16 << true;
        QTest::newRow("15 January") << 2025 << 1 << 15 << true;
        QTest::newRow("15 December") << 2024 << 12 << 15 << false;
        QTest::newRow("16 January") << 2025 << 1 << 16 << false;
        QTest::newRow("midsummer") << 2025 << 6 << 21 << false;
    }

    void splashWearsItsWinterPictureAroundNewYear() {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(bool, newYear);
        QCOMPARE(IsNewYearSplashDate(year, month, day), newYear);
    }

    void progressStatusKeepsPercentSignsOfNames() {
        // Percent signs in the task name and step pass through literally; the progress value gets
        // a % after it, and an empty value gives ... instead.
        QCOMPARE(TaskProgressStatus("100% sure", "Copying a%sb", "42"),
                 std::string("\"100% sure\" task progress: Copying a%sb: 42%"));
        QCOMPARE(TaskProgressStatus("Nightly", "Reading", ""),
                 std::string("\"Nightly\" task progress: Reading..."));
    }

    // The text must name the program, its version and build, the Qt version in use at run time,
    // and SQLite, zlib and OpenSSL.
    void aboutNamesTheVersionAndTheLibraries() {
        const QString html = TAboutDialog::AboutHtml();
        for (const QString& part :
             {QStringLiteral("Quillbarrow"), QStringLiteral("Version: "), QStringLiteral("Build: "),
              QStringLiteral("Qt ") + qVersion(), QStringLiteral("SQLite"), QStringLiteral("zlib"),
              QStringLiteral("OpenSSL")})
            QVERIFY2(html.contains(part), qPrintable(part));
    }

  private:
    // Holds the settings database and the saved logs.
    QTemporaryDir dir_;
};

// Meta-object code for the Q_OBJECT class declared in this file.
QTEST_MAIN(MainWindowRulesTest)
#include "main_window_rules_test.moc"
