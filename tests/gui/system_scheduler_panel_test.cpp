// The system scheduler page offscreen, over a store that keeps its job in memory: the
// job's triggers in plain words, a weekly trigger built in the editor and written, the
// job removed, and a session without any system scheduler.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include "app/system_jobs/JobTriggerDialog.h"
#include "app/system_jobs/SystemSchedulerPanel.h"
#include "schedule/system_jobs/SystemJobStore.h"

using namespace qb;

namespace {

// MemoryJobStore keeps at most one job. Find returns it when the job's name contains the task id,
// so "ABC" matches "Quillbarrow (Nightly, ID ABC)". Save marks the job with the key "unit" and
// keeps the command. Remove always succeeds.
class MemoryJobStore final : public SystemJobStore {
  public:
    std::optional<SystemJob> Job;
    TaskStartCommand LastCommand;
    // This description is the text the status label must show.
    std::string Description() const override { return "systemd user timer"; }
    std::optional<SystemJob> Find(const std::string& taskId, std::string&) override {
        if (Job && Job->Name.find(taskId) != std::string::npos) return Job;
        return std::nullopt;
    }
    bool Save(SystemJob& job, const TaskStartCommand& command, std::string&) override {
        job.Key = "unit";
        Job = job;
        LastCommand = command;
        return true;
    }
    bool Remove(const SystemJob&, std::string&) override {
        Job.reset();
        return true;
    }
};

QDialog* ActiveDialog() {
    // The result is null when no modal window is active, or when the active one is not a QDialog.
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

}  // namespace

class SystemSchedulerPanelTest : public QObject {
    Q_OBJECT

  private slots:
    void showsTheJobAndRemovesIt() {
        MemoryJobStore store;
        JobTrigger daily;
        daily.Hour = 2;
        JobTrigger raw;
        raw.Kind = JobTriggerKind::Raw;
        raw.Raw = "OnCalendar=Mon..Fri 09:00";
        // The daily trigger sets only its hour, so it reads "Every day at 02:00". The raw
        // trigger's text is shown exactly as given.
        store.Job = SystemJob{"Quillbarrow (Nightly, ID ABC)", {daily, raw}, "unit"};
        TSystemSchedulerPanel panel("Nightly", "ABC", nullptr, &store);
        auto* memo = panel.findChild<QPlainTextEdit*>("TriggersMemo");
        QCOMPARE(memo->toPlainText(),
                 QStringLiteral("Every day at 02:00\nOnCalendar=Mon..Fri 09:00"));
        QVERIFY(panel.findChild<QLabel*>("StatusLabel")->text().contains("systemd user timer"));
        auto* remove = panel.findChild<QPushButton*>("RemoveButton");
        QVERIFY(remove->isEnabled());
        // Remove goes straight to the store, and the memo and button follow at once, with no event
        // wait.
        remove->click();
        QVERIFY(!store.Job);
        QCOMPARE(memo->toPlainText(), QStringLiteral("Not scheduled."));
        QVERIFY(!remove->isEnabled());
    }

    void buildsAWeeklyTriggerInTheEditor() {
        MemoryJobStore store;
        TSystemSchedulerPanel panel("Nightly", "ABC", nullptr, &store);
        panel.resize(420, 260);
        // The panel is shown so that the dialogs it opens become active modal windows.
        panel.show();
        bool editorSeen = false;
        // Each timer is queued before the click that opens the next modal loop, so it fires inside
        // that loop. The list dialog comes first, then the editor, then the list again once the
        // editor has closed.
        QTimer::singleShot(0, [&] {
            QDialog* list = ActiveDialog();
            QVERIFY(list);
            QTimer::singleShot(0, [&, list] {
                QDialog* editor = ActiveDialog();
                QVERIFY(editor && editor != list);
                editorSeen = true;
                // Index 1 is the weekly kind, which then needs at least one day.
                editor->findChild<QComboBox*>("KindCombo")->setCurrentIndex(1);
                // No day yet: OK waits for one.
                QVERIFY(!editor->findChild<QPushButton*>("OkButton")->isEnabled());
                // Day0 and Day3 are Monday and Thursday. They set bits 0 and 3 of Weekdays, which
                // gives 1 + 8 = 0x9, as checked at 493.
                editor->findChild<QCheckBox*>("Day0")->setChecked(true);
                editor->findChild<QCheckBox*>("Day3")->setChecked(true);
                editor->findChild<QTimeEdit*>("TimeEdit")->setTime(QTime(18, 30));
                QCOMPARE(editor->findChild<QLabel*>("PreviewLabel")->text(),
                         QStringLiteral("Mondays and Thursdays at 18:30"));
                editor->adjustSize();
                editor->grab().save(QCoreApplication::applicationDirPath() +
                                    "/job_trigger_dialog.png");
                editor->findChild<QPushButton*>("OkButton")->click();
                QTimer::singleShot(0, [list] {
                    auto* items = list->findChild<QListWidget*>("TriggersList");
                    QCOMPARE(items->count(), 1);
                    QCOMPARE(items->item(0)->text(),
                             QStringLiteral("Mondays and Thursdays at 18:30"));
                    list->findChild<QPushButton*>("OkButton")->click();
                });
            });
            list->findChild<QPushButton*>("AddButton")->click();
        });
        panel.findChild<QPushButton*>("AddModifyButton")->click();
        // A failed QVERIFY inside the timer lambdas returns only from the lambda. editorSeen shows
        // that the editor was actually reached.
        QVERIFY(editorSeen);
        QVERIFY(store.Job);
        QCOMPARE(store.Job->Name, std::string("Quillbarrow (Nightly, ID ABC)"));
        QCOMPARE(store.Job->Triggers.size(), std::size_t(1));
        QCOMPARE(store.Job->Triggers[0].Weekdays, 0x9u);
        // The start command the store received must end with the exit-when-idle option.
        QCOMPARE(store.LastCommand.Arguments.back(), std::string("/ExitWhenIdle"));
        QCOMPARE(panel.findChild<QPlainTextEdit*>("TriggersMemo")->toPlainText(),
                 QStringLiteral("Mondays and Thursdays at 18:30"));
        panel.grab().save(QCoreApplication::applicationDirPath() + "/system_scheduler_panel.png");
    }

    void logOnIsNotOfferedWhereTheSchedulerHasNone() {
        TJobTriggerDialog dialog(/*logOnAvailable=*/false);
        auto* kinds = dialog.findChild<QComboBox*>("KindCombo");
        // The log-on choice stays in the list at index 3 but is disabled.
        QCOMPARE(kinds->itemText(3), QStringLiteral("At log-on"));
        QVERIFY(!(kinds->model()->flags(kinds->model()->index(3, 0)) & Qt::ItemIsEnabled));
    }

    // Last: the session's scheduler is looked for once per program.
    void withoutAnySchedulerTheButtonsAreDisabled() {
        // With PATH pointing at a folder that does not exist, no scheduler command can be found by
        // name.
        qputenv("PATH", "/nonexistent");
        // No store is passed here, so the panel has to find the session's scheduler on its own.
        TSystemSchedulerPanel panel("Nightly", "ABC");
        QVERIFY(!panel.findChild<QPushButton*>("AddModifyButton")->isEnabled());
        QVERIFY(!panel.findChild<QPushButton*>("RemoveButton")->isEnabled());
        QVERIFY(panel.findChild<QLabel*>("StatusLabel")->text().contains("crontab"));
        QCOMPARE(panel.findChild<QPlainTextEdit*>("TriggersMemo")->toPlainText(),
                 QStringLiteral("Not scheduled."));
    }
};

QTEST_MAIN(SystemSchedulerPanelTest)
#include "system_scheduler_panel_test.moc"
