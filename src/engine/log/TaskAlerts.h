#pragma once
// The alerts of a task run: the ask dialog's gate, and for every kept log line a sound,
// a balloon and an e-mail as the run kind's alert settings ask, in that order.
//
// Mail goes out on a worker thread so that neither the user interface nor the run waits
// for a slow or unreachable server. A failed alert mail comes back to the main thread as
// one line "Can't send email notification." in the task's log; that line never sends
// another mail, so a server that keeps failing cannot start an endless chain.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/log/TaskLogger.h"

namespace qb {

class AppHost;
class MainThread;
class TTask;
struct TEmailSettings;

class TAlerter {
  public:
    TAlerter(MainThread& mainThread, AppHost& host);
    // Waits for mails still being sent, so no worker outlives the main thread it reports to.
    ~TAlerter();
    TAlerter(const TAlerter&) = delete;
    TAlerter& operator=(const TAlerter&) = delete;

    // The ask dialog, when the run kind's Dialog setting of the kind's event is set;
    // 0 without a dialog and for kinds above 6.
    std::int32_t Ask(TTask& task, int kind, const std::string& text, const std::string& buttons);

    // What a task's logger calls for each kept line (TTaskLogger::SetAlertDispatch).
    TTaskLogger::AlertDispatch Dispatch();
    void DispatchAlerts(TTask& task, int level, const std::string& text);

    // Starts the alert mail of `level` for `task` to `recipients`; the finish mail with
    // `sendLog` carries the run's lines kept so far.
    void SendAlertEmail(TTask& task, int level, const std::string& text,
                        const std::string& recipients, bool sendLog);

    // The "Send Test" buttons: mails a fixed text with `settings` to `to` and tells the
    // result in a message box.
    void SendTestEmail(const TEmailSettings& settings, const std::string& to);

    // Main thread: handles events until every mail started so far has ended.
    void WaitForMail();

  private:
    struct Pending;
    MainThread& mainThread_;
    AppHost& host_;
    std::shared_ptr<Pending> pending_;
};

// The subject and body of an alert mail, sent at `now`.
std::string AlertEmailSubject(const TTask& task, int level);
std::string AlertEmailBody(const TTask& task, int level, const std::string& text, bool sendLog,
                           TDateTime now);

}  // namespace qb
