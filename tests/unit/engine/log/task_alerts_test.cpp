// The alerts of a run: sound, balloon and mail of each kept line by the run kind's
// settings, the subjects and bodies of the alert mails sent to a real SMTP server on
// 127.0.0.1, the test mail, and what a failing server leaves in the log.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "SmtpTestServer.h"
#include "common/DateTime.h"
#include "common/Utils.h"
#include "engine/log/LogLevels.h"
#include "engine/log/TaskAlerts.h"
#include "engine/log/TaskLogger.h"
#include "host/HeadlessAppHost.h"
#include "host/ManualMainThread.h"
#include "model/task/Task.h"

namespace qb {
namespace {

using test::SmtpServerOptions;
using test::SmtpTestServer;

// Records what the alerts ask of the user interface, in order.
class RecordingHost : public AppHost {
  public:
    // Records the alert kind and always answers arStop, so a test can tell a dialog that was
    // really shown from the arNoDialog the alerter returns when it shows none.
    std::int32_t Ask(TTask&, TAlertKind kind, const std::string&, const std::string&) override {
        calls.push_back("ask " + std::to_string(kind));
        return arStop;
    }
    // The message kind is recorded as its integer; the tests below expect 0 for a file line, 2 for
    // a warning and 3 for an error or an abort.
    void ShowBalloon(const std::string& title, const std::string& text,
                     HostMessageKind kind) override {
        calls.push_back("balloon " + std::to_string(int(kind)) + " " + title + ": " + text);
    }
    // The file arrives already resolved, so the record shows the full path the alerter built.
    void PlaySound(const std::string& file) override { calls.push_back("sound " + file); }
    void ShowMessage(const std::string& text, HostMessageKind kind) override {
        calls.push_back("message " + std::to_string(int(kind)) + " " + text);
    }
    // List, state and status bar updates are not checked by these tests, so they record nothing.
    void UpdateListView() override {}
    void CheckState() override {}
    void UpdateStatusBar(TTask&) override {}

    // Every asked, shown or played alert in arrival order; tests clear it between phases.
    std::vector<std::string> calls;
};

// The subject header and the body (with LF line ends) of a received message.
std::string SubjectOf(const std::string& data) {
    // The search includes the leading CRLF, so it only matches a header line that follows another
    // header line, never text in the body; with no such header the result is empty.
    const std::size_t at = data.find("\r\nSubject: ");
    if (at == std::string::npos) return {};
    // 11 is the length of "\r\nSubject: ", so start is the first character of the subject text.
    const std::size_t start = at + 11;
    // If no CRLF follows, find gives npos and the subtraction wraps, so substr takes the rest of
    // the data.
    return data.substr(start, data.find("\r\n", start) - start);
}

// The body starts after the first empty line. Only a CR that is directly followed by an LF is
// dropped, so "a\r\nb" becomes "a\nb" while a lone CR stays.
std::string BodyOf(const std::string& data) {
    std::string body = data.substr(data.find("\r\n\r\n") + 4);
    std::string lf;
    for (std::size_t i = 0; i < body.size(); ++i)
        if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) lf += body[i];
    return lf;
}

// A port on 127.0.0.1 that refuses connections: bound, so nobody else takes it, but
// never listening.
class RefusingPort {
  public:
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads which one
    // it picked. If any step fails, port_ stays 0, which the test asserts against. Because the
    // socket never calls listen, a TCP connection to it is refused.
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    // Closing the socket frees the port again.
    ~RefusingPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A manually started task named "Docs" whose mail goes to `port` on 127.0.0.1, with its
// logger dispatching through the alerter.
class TaskAlertsTest : public ::testing::Test {
  protected:
    // Silent mode is turned off because one test switches it on. UseDefault is set to false on
    // both the alerts and the mail settings, so only this task's own settings apply. The alert
    // table is reset, so each test turns on just the events it needs. SmtpServerPort is set by
    // each test once it knows its server.
    void SetUp() override {
        SetSilentMode(false);
        task.Name = "Docs";
        task.ManualRun = true;
        task.EventAlerts.UseDefault = false;
        task.EventAlerts.Alerts = TAlertSettings{};
        task.EmailSettings.UseDefault = false;
        task.EmailSettings.SmtpServer = "127.0.0.1";
        task.EmailSettings.From = "backup@example.org";
        task.EmailSettings.Subject = "Backup";
        // The logger keeps a pointer to task, so task must outlive it. Every kept line goes to the
        // alerter through the dispatch.
        task.Logger = std::make_shared<TTaskLogger>(&task);
        task.Logger->SetAlertDispatch(alerter.Dispatch());
    }
    // Leaves silent mode off for any later test.
    void TearDown() override { SetSilentMode(false); }

    // Returns a reference, so assignments through it change the task's Manual settings in place.
    TEventAlert& Manual(TAlertEvent event) {
        return task.EventAlerts.Alerts.Of(TRunKind::Manual, event);
    }
    // Turns on mail for one Manual event to a fixed recipient. The log is attached only when
    // sendLog is true.
    void MailOn(TAlertEvent event, bool sendLog = false) {
        Manual(event).EmailUse = true;
        Manual(event).Email = "ops@example.org";
        Manual(event).EmailSendLog = sendLog;
    }
    // Counts in-memory error lines that contain text; each comparison adds 0 or 1.
    int ErrorLines(const std::string& text) {
        int n = 0;
        for (const TLogItem& item : task.Logger->Items())
            n += item.Kind == llError && item.Text.find(text) != std::string::npos;
        return n;
    }

    // Work the alerter hands to the main thread waits here until pump runs it.
    ManualMainThread mainThread;
    RecordingHost host;
    // Declared after mainThread and host, so both already exist when the alerter is built, and
    // both are destroyed after it.
    TAlerter alerter{mainThread, host};
    TTask task;
};

// The Information line has no alert event. Error has no Manual setting here, so it raises no alert
// in a manual run. Each alert plays its sound before it shows its balloon.
TEST_F(TaskAlertsTest, PlaysSoundThenShowsBalloonByLevelAndRunKind) {
    Manual(TAlertEvent::Warning).Sound = true;
    // The surrounding spaces and the backslashes are deliberate: the expected call shows the name
    // trimmed, with slashes, and joined to ProgramFolder().
    Manual(TAlertEvent::Warning).SoundFile = " Media\\Male Voice\\MaleWarning.wav ";
    Manual(TAlertEvent::Warning).Balloon = true;
    Manual(TAlertEvent::File).Balloon = true;
    Manual(TAlertEvent::File).Sound = true;
    Manual(TAlertEvent::File).SoundFile = "/opt/sounds/click.wav";
    Manual(TAlertEvent::Finish).Balloon = true;
    // The sound is switched on, but with no file name no sound call is made, and only the balloon
    // shows.
    Manual(TAlertEvent::Finish).Sound = true;  // empty name: silence
    // Silent settings must not apply to a manual run.
    task.EventAlerts.Alerts.Of(TRunKind::Silent, TAlertEvent::Error).Balloon = true;

    task.Logger->LogMessage(llWarning, "low space");
    task.Logger->LogMessage(llFileOperation, "Copied a.txt");
    task.Logger->LogMessage(llError, "broken");
    task.Logger->LogMessage(llInformation, "phase");
    // An aborted run raises the Finish event, so the Finish balloon shows its fixed text "Task
    // ABORTED!" with kind 3.
    task.Logger->LogMessage(llAborted, "");

    const std::vector<std::string> expected = {
        "sound " + ProgramFolder() + "Media/Male Voice/MaleWarning.wav",
        "balloon 2 Docs: WARNING: low space",
        "sound /opt/sounds/click.wav",
        "balloon 0 Docs: Copied a.txt",
        "balloon 3 Docs: Task ABORTED!",
    };
    EXPECT_EQ(host.calls, expected);

    // In silent mode the Silent settings apply even to a run started by hand.
    host.calls.clear();
    // With silent mode on, the Silent column decides: its Error balloon shows, and its Warning,
    // never set, stays quiet.
    SetSilentMode(true);
    task.Logger->LogMessage(llError, "broken");
    task.Logger->LogMessage(llWarning, "low space");
    EXPECT_EQ(host.calls, std::vector<std::string>{"balloon 3 Docs: ERROR: broken"});
}

// Only akError has Dialog set, so akWarning gets arNoDialog without asking. Kind 7 gets arNoDialog
// without reaching the host. The single recorded "ask 5" is the akError call.
TEST_F(TaskAlertsTest, AskShowsTheDialogOnlyWhenTheEventWantsOneAndNeverAboveKindSix) {
    Manual(TAlertEvent::Error).Dialog = true;
    // arStop here is the recording host's answer, passed straight through.
    EXPECT_EQ(alerter.Ask(task, akError, "x", "S"), arStop);
    EXPECT_EQ(alerter.Ask(task, akWarning, "x", "S"), arNoDialog);
    EXPECT_EQ(alerter.Ask(task, 7, "x", "S"), arNoDialog);
    EXPECT_EQ(host.calls, std::vector<std::string>{"ask 5"});
}

// Alerts go to a real SMTP server on loopback, and their order, recipients, subjects and bodies
// are checked.
TEST_F(TaskAlertsTest, SendsStartWarningErrorAndFinishMailsWithTheirSubjectsAndBodies) {
    SmtpTestServer server(SmtpServerOptions{});
    ASSERT_NE(server.Port(), 0) << server.StartError();
    task.EmailSettings.SmtpServerPort = server.Port();
    for (TAlertEvent e :
         {TAlertEvent::Start, TAlertEvent::Warning, TAlertEvent::Error, TAlertEvent::File})
        MailOn(e);
    // The File event is set to mail, yet no fifth mail arrives: file lines never send mail.
    Manual(TAlertEvent::File).EmailUse = true;  // never mails all the same
    MailOn(TAlertEvent::Finish, true);

    task.Logger->LogMessage(llStarted, "");
    // Each mail is waited for before the next line that mails is logged. The File line at 190
    // sends nothing, so one wait covers 190 and 191.
    alerter.WaitForMail();  // one at a time keeps the server's numbering in log order
    task.Logger->LogMessage(llFileOperation, "Copied a.txt");
    task.Logger->LogMessage(llWarning, "low space");
    alerter.WaitForMail();
    task.Logger->LogMessage(llError, "broken");
    alerter.WaitForMail();
    // Both values are taken before the finish line is logged, so the expected log covers the run's
    // lines up to, but not including, "Task finished.".
    const int runStart = task.Logger->RunStartIndex();
    const int lastBeforeFinish = task.Logger->ItemCount() - 1;
    task.Logger->LogMessage(llFinished, "");
    alerter.WaitForMail();

    const std::vector<test::ReceivedMail> mails = server.Received();
    // Four mails: start, warning, error and finish.
    ASSERT_EQ(mails.size(), 4u);
    struct Expected {
        std::string subject;
        std::string firstLine;
    };
    const std::vector<Expected> expected = {{"Backup (Task Startup)", ": Task started."},
                                            {"Backup (Warning)", ": WARNING: low space"},
                                            {"Backup (Error)", ": ERROR: broken"},
                                            {"Backup (Task Finished)", ": Task finished."}};
    for (std::size_t i = 0; i < mails.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mails[i].to, std::vector<std::string>{"ops@example.org"});
        EXPECT_EQ(SubjectOf(mails[i].data), expected[i].subject);
        const std::string body = BodyOf(mails[i].data);
        // rfind with position 0 tests that the body begins with the task name line.
        EXPECT_EQ(body.rfind("Task name: Docs\n", 0), 0u) << body;
        EXPECT_NE(body.find(expected[i].firstLine + "\n"), std::string::npos) << body;
        // Only the finish mail (index 3) was set up with sendLog, so only it carries the detailed
        // log.
        EXPECT_EQ(body.find("Detailed backup log") != std::string::npos, i == 3);
    }
    EXPECT_NE(BodyOf(mails[0].data).find("\nThe Task started Manually.\n"), std::string::npos);

    // The finish body must end with exactly this: three line feeds, the header, and one ItemText
    // line for each item of the run.
    std::string log = "\n\n\nDetailed backup log: \n";
    for (int i = runStart; i <= lastBeforeFinish; ++i) log += task.Logger->ItemText(i) + "\n";
    const std::string finishBody = BodyOf(mails[3].data);
    EXPECT_EQ(finishBody.substr(finishBody.find("\n\n\nDetailed")), log);
    EXPECT_NE(log.find("Task started."), std::string::npos);
    EXPECT_EQ(log.find("Task finished."), std::string::npos);
}

// With ManualRun false the Scheduled settings apply. The start mail names how the run was started,
// and an abort mail has its own subject.
TEST_F(TaskAlertsTest, AbortMailNamesTheAbortAndStartMailTellsTheRunKind) {
    SmtpTestServer server(SmtpServerOptions{});
    ASSERT_NE(server.Port(), 0) << server.StartError();
    task.EmailSettings.SmtpServerPort = server.Port();
    task.ManualRun = false;
    task.EventAlerts.Alerts.Of(TRunKind::Scheduled, TAlertEvent::Finish).EmailUse = true;
    task.EventAlerts.Alerts.Of(TRunKind::Scheduled, TAlertEvent::Finish).Email = "ops@example.org";
    // Copies the Finish mail settings into the Start slot, so the start line mails the same
    // recipient.
    task.EventAlerts.Alerts.Of(TRunKind::Scheduled, TAlertEvent::Start) =
        task.EventAlerts.Alerts.Of(TRunKind::Scheduled, TAlertEvent::Finish);

    task.Logger->LogMessage(llStarted, "");
    alerter.WaitForMail();
    task.Logger->LogMessage(llAborted, "");
    alerter.WaitForMail();

    const std::vector<test::ReceivedMail> mails = server.Received();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_NE(BodyOf(mails[0].data).find("\nThe Task started by Schedule.\n"), std::string::npos);
    EXPECT_EQ(SubjectOf(mails[1].data), "Backup (Task Aborted)");
    // sendLog was never set for this event, so the abort mail carries no log.
    EXPECT_EQ(BodyOf(mails[1].data).find("Detailed backup log"), std::string::npos);
}

// Two cases: a refused connection, and a server that rejects the recipient. In each, the failure
// is logged as one error line; that line's own Error mail is not tried again, and later lines are
// still logged.
TEST_F(TaskAlertsTest, FailedMailLogsOneErrorLineWithoutAnotherMailAndTheRunGoesOn) {
    struct Case {
        std::string name;
        SmtpServerOptions options;
        bool serverUp;
    };
    const std::vector<Case> cases = {{"server down", {}, false},
                                     {"recipient refused", {.refuse = {"ops@example.org"}}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SmtpTestServer> server;
        // Built in both cases; its port is only used when the server is down.
        RefusingPort down;
        if (c.serverUp) {
            server = std::make_unique<SmtpTestServer>(c.options);
            ASSERT_NE(server->Port(), 0) << server->StartError();
            task.EmailSettings.SmtpServerPort = server->Port();
        } else {
            ASSERT_NE(down.Port(), 0);
            task.EmailSettings.SmtpServerPort = down.Port();
        }
        MailOn(TAlertEvent::Error);
        Manual(TAlertEvent::Error).Balloon = true;
        // Clears the items and the recorded calls, so the count and the last call belong to this
        // case alone.
        task.Logger->ClearItems();
        host.calls.clear();

        task.Logger->LogMessage(llError, "broken");
        alerter.WaitForMail();
        // Exactly one: if the failure line's own Error alert sent another mail, its failure would
        // add more lines.
        EXPECT_EQ(ErrorLines("Can't send email notification."), 1);
        // The failure line still shows its balloon; only the mail chain is cut.
        EXPECT_EQ(host.calls.back(), "balloon 3 Docs: ERROR: Can't send email notification.");
        // Nothing further is on its way.
        EXPECT_EQ(mainThread.pump(), 0);
        task.Logger->LogMessage(llInformation, "goes on");
        EXPECT_EQ(task.Logger->Items().back().Text, "goes on");
        if (server) {
            // A rejected recipient leaves the server with no accepted mail.
            EXPECT_TRUE(server->Received().empty());
        }
    }
}

// The test mail uses the typed subject with no event suffix and a fixed two-line body. The result
// is reported as a message: kind 1 for success, kind 3 for failure.
TEST_F(TaskAlertsTest, TestMailUsesTheSubjectAsTypedAndTellsTheResult) {
    SmtpTestServer server(SmtpServerOptions{.refuse = {"nobody@example.org"}});
    ASSERT_NE(server.Port(), 0) << server.StartError();
    TEmailSettings settings;
    settings.SmtpServer = "127.0.0.1";
    settings.SmtpServerPort = server.Port();
    // A From with a display name still sends.
    settings.From = "Backup <backup@example.org>";
    settings.Subject = "Typed subject";

    alerter.SendTestEmail(settings, "ops@example.org");
    alerter.WaitForMail();
    // This recipient is refused, so no second mail is received and only the failure message
    // results.
    alerter.SendTestEmail(settings, "nobody@example.org");
    alerter.WaitForMail();

    const std::vector<test::ReceivedMail> mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(SubjectOf(mails[0].data), "Typed subject");
    EXPECT_EQ(
        BodyOf(mails[0].data),
        "If you see this text in your email client - \nthe test message from Quillbarrow delivered "
        "successfully!\n");
    ASSERT_EQ(host.calls.size(), 2u);
    // Only the start of the text is checked, so anything after the sentence may differ.
    EXPECT_EQ(host.calls[0].rfind("message 1 It seems that email was successfully sent.", 0), 0u);
    EXPECT_EQ(host.calls[1], "message 3 Email can't be sent!");
}

}  // namespace
}  // namespace qb
