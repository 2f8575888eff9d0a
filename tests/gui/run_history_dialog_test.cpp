// Earlier Runs...: the dialog lists the runs the run history keeps for a task, newest
// first, and shows the lines of the one chosen.
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "app/main_window/RunHistoryDialog.h"
#include "engine/history/RunHistory.h"
#include "engine/log/LogLevels.h"

using namespace qb;

class RunHistoryDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void listsTheRunsAndShowsTheLinesOfTheChosenOne() {
        QTemporaryDir home;
        // The run history is pointed at the temporary folder before it is opened.
        QVERIFY(home.isValid());
        ::setenv("QUILLBARROW_HOME", home.path().toUtf8().constData(), 1);
        {
            // The inner block ends the RunHistory before the dialog reads the same store.
            RunHistory history;
            QVERIFY(history.Open(true, nullptr));
            for (int i = 1; i <= 2; ++i) {
                RunRecord run;
                run.TaskId = "T";
                run.TaskName = "Photos";
                // Run i starts on May i at 02:00. Dates count in days, so 90.0 / 86400 adds 90
                // seconds for the end time.
                run.Started = EncodeDateTime(2026, 5, i, 2, 0, 0, 0);
                run.Ended = run.Started + 90.0 / 86400;
                run.Trigger = "automatic";
                // Only the second, newer run finished with errors.
                run.Result = i == 2 ? RunResult::FinishedWithErrors : RunResult::Finished;
                run.Lines = {{llStarted, run.Started, "Task started."},
                             {llFileOperation, run.Started, "Copied run" + std::to_string(i)}};
                QVERIFY(history.Add(run, 0, nullptr));
            }
        }
        TRunHistoryDialog dialog("T", "Photos");
        QCOMPARE(dialog.RunCount(), 2);
        QVERIFY(dialog.LinesText().contains("Copied run2"));  // the newest is chosen
        // The list is newest first, so index 1 is the older run, run1.
        dialog.ShowRun(1);
        QVERIFY(dialog.LinesText().contains("Copied run1"));
        QVERIFY(!dialog.LinesText().contains("Copied run2"));

        // A task with no records gives zero runs, and the lines pane shows a "No run" text instead
        // of staying empty.
        TRunHistoryDialog none("Other", "Other");
        QCOMPARE(none.RunCount(), 0);
        QVERIFY(none.LinesText().contains("No run"));
    }
};

QTEST_MAIN(RunHistoryDialogTest)
#include "run_history_dialog_test.moc"
