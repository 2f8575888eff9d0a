/*
 * Turns each kept log line of a task into the alerts its settings ask for: a sound, a balloon, and
 * a mail sent on a detached worker thread. Each mail is counted twice in the shared Pending
 * record: `running` until its worker has posted its result, and `unreported` until the main thread
 * has run that result. The destructor waits on `running`, and WaitForMail processes main-thread
 * events until `unreported` reaches zero. Result lines go back into the task log with
 * `writingMailFailure` set, so DispatchAlerts plays and shows them but starts no further mail.
 */
#include "engine/log/TaskAlerts.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/DateTime.h"
#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/log/LogLevels.h"
#include "engine/log/TestEmail.h"
#include "engine/run/AppHost.h"
#include "engine/run/MainThread.h"
#include "engine/run/TaskRunner.h"
#include "engine/storage/ConnectionEncryption.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "model/task/TaskSettingGroups.h"
#include "net/smtp/SmtpClient.h"

namespace qb {

namespace {

// Set while the failure line of an alert mail goes through the task log, so that line
// plays its sound and shows its balloon but never starts another mail.
thread_local bool writingMailFailure = false;

const char kMailFailureLine[] = "Can't send email notification.";

// A sound name without a root is one of the program's own (the themes below "Media/").
std::string SoundPath(const std::string& file) {
    const std::string trimmed = Trim(file);
    if (trimmed.empty()) return {};
    if (trimmed[0] == '/') return trimmed;
    std::string relative = trimmed;
    // Backslashes become slashes before the name is joined to ProgramFolder(), so
    // "Media\Theme\ok.wav" becomes ProgramFolder() + "Media/Theme/ok.wav".
    for (char& c : relative)
        if (c == '\\') c = '/';
    return ProgramFolder() + relative;
}

// File and folder lines get a plain balloon, warnings a warning balloon, aborts and errors an
// error balloon, and every other level an information balloon.
HostMessageKind BalloonKindOfLevel(int level) {
    switch (level) {
        case llFileOperation:
        case llFolderOperation:
            return HostMessageKind::Plain;
        case llWarning:
            return HostMessageKind::Warning;
        case llAborted:
        case llError:
            return HostMessageKind::Error;
        default:
            return HostMessageKind::Information;
    }
}

// Levels without an event name give an empty text, so their mail subject ends in " ()".
std::string EventText(int level) {
    switch (level) {
        case llStarted:
            return GetLangString("Task Startup", "strAlerterStartup");
        case llFinished:
            return GetLangString("Task Finished", "strAlerterFinish");
        case llAborted:
            return GetLangString("Task Aborted", "strAlerterAbort");
        case llWarning:
            return GetLangString("Warning", "strAlerterWarning");
        case llError:
            return GetLangString("Error", "strAlerterError");
        case llMediaFull:
            return GetLangString("Destination media is full. Please, insert new disk!",
                                 "strAlerterDiskSpan");
        default:
            return {};
    }
}

// The date and time as the log file writes them, the time left out at midnight.
std::string LogTimeStamp(TDateTime now) {
    return FormatDateTime("c", now);
}

}  // namespace

// Mails on their way: a worker counts itself in `running` until it has posted its result;
// `unreported` counts results the main thread has not handled yet.
struct TAlerter::Pending {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    int unreported = 0;
    bool alive = true;  // main thread only: the alerter (and its host) still exist
};

TAlerter::TAlerter(MainThread& mainThread, AppHost& host)
    : mainThread_(mainThread), host_(host), pending_(std::make_shared<Pending>()) {}

// `alive` is cleared before waiting, so results posted later return without touching the host or
// the logger. Only `running` is awaited: posted closures hold their own shared_ptr to Pending, so
// that record outlives the alerter.
TAlerter::~TAlerter() {
    pending_->alive = false;
    std::unique_lock lock(pending_->mutex);
    pending_->done.wait(lock, [this] { return pending_->running == 0; });
}

std::int32_t TAlerter::Ask(TTask& task, int kind, const std::string& text,
                           const std::string& buttons) {
    // A kind outside 0..akWarning returns arNoDialog without asking the host.
    if (kind < 0 || kind > akWarning) return arNoDialog;
    return AskTaskUser(host_, task, kind, buttons, text);
}

TTaskLogger::AlertDispatch TAlerter::Dispatch() {
    // The closure keeps `this`, so the alerter has to outlive every logger that holds this
    // dispatch.
    return [this](TTask& task, int level, const std::string& text) {
        DispatchAlerts(task, level, text);
    };
}

void TAlerter::DispatchAlerts(TTask& task, int level, const std::string& text) {
    // Levels without an alert event end here with no sound, balloon or mail.
    const std::optional<TAlertEvent> event = AlertEventOfLevel(level);
    if (!event) return;
    const TEventAlert alert = task.ResolveAlertSettings(*event);
    if (alert.Sound) {
        // An empty name plays nothing; the host stays silent for a file it cannot play.
        const std::string path = SoundPath(alert.SoundFile);
        if (!path.empty()) host_.PlaySound(path);
    }
    if (alert.Balloon) {
        host_.ShowBalloon(task.Name, text, BalloonKindOfLevel(level));
    }
    // File events never mail, and neither do lines written while a mail result is being logged.
    if (alert.EmailUse && *event != TAlertEvent::File && !writingMailFailure)
        SendAlertEmail(task, level, text, alert.Email, alert.EmailSendLog);
}

std::string AlertEmailSubject(const TTask& task, int level) {
    // For example, a Subject() of "Nightly" and an error line give "Nightly (Error)" when the text
    // is untranslated.
    return task.Subject() + " (" + EventText(level) + ")";
}

std::string AlertEmailBody(const TTask& task, int level, const std::string& text, bool sendLog,
                           TDateTime now) {
    std::string body = "Task name: " + task.Name + "\n" + LogTimeStamp(now) + ": " + text + "\n";
    if (level == llStarted) {
        switch (task.CurrentRunKind()) {
            case TRunKind::Silent:
                body += "The Task started in Silent mode.\n";
                break;
            case TRunKind::Manual:
                body += "The Task started Manually.\n";
                break;
            case TRunKind::Scheduled:
                body += "The Task started by Schedule.\n";
                break;
        }
    }
    if (sendLog) {
        body += "\n\nDetailed backup log: \n";
        if (task.Logger) {
            const TTaskLogger& logger = *task.Logger;
            // A negative RunStartIndex() skips the loop; otherwise the body carries every item
            // from the run's first line to the last one kept so far.
            for (int i = logger.RunStartIndex(); i >= 0 && i < logger.ItemCount(); ++i)
                body += logger.ItemText(i) + "\n";
        }
    }
    return body;
}

namespace {

// The server of a mail, with the certificate authorities the user trusts besides the
// system's.
SmtpServerSettings SmtpServerOf(const std::string& host, std::int32_t port, bool authUse,
                                const std::string& user, const std::string& password,
                                TEncryptionPolicy encryption) {
    SmtpServerSettings server;
    server.encryption = TlsPolicyOf(encryption);
    server.host = host;
    server.port = port;
    server.authUse = authUse;
    server.user = user;
    server.password = password;
    // The trusted certificate file is read from the global options each time a mail is built, so a
    // change applies to the next mail.
    server.trustedCaFile = Options()->Performance.TrustedCertificatesFile;
    return server;
}

}  // namespace

void TAlerter::SendAlertEmail(TTask& task, int level, const std::string& text,
                              const std::string& recipients, bool sendLog) {
    SmtpMail mail{recipients, task.From(), AlertEmailSubject(task, level),
                  AlertEmailBody(task, level, text, sendLog, Now())};
    const SmtpServerSettings server = SmtpServerOf(
        task.SmtpServer(), task.SmtpServerPort(), task.SmtpServerAuthUse(),
        task.SmtpServerAuthUser(), task.SmtpServerAuthPassword(), task.SmtpServerEncryption());
    // A weak reference keeps a slow mail from holding the logger alive; if the task's logger is
    // gone when the result arrives, nothing is logged.
    std::weak_ptr<TTaskLogger> logger = task.Logger;

    std::shared_ptr<Pending> pending = pending_;
    {
        std::lock_guard lock(pending->mutex);
        // Both counts go up before the thread exists, so the destructor and WaitForMail already
        // see this mail even if the worker has not run yet.
        ++pending->running;
        ++pending->unreported;
    }
    MainThread& mainThread = mainThread_;
    std::thread([server, mail, logger, pending, &mainThread] {
        std::string error;
        std::vector<std::string> warnings;
        const bool sent = SendSmtpMail(server, mail, error, &warnings);
        // The result closure runs on the main thread, which is the only thread that decrements
        // `unreported` and reads `alive`.
        mainThread.post([sent, error, warnings, logger, pending] {
            --pending->unreported;
            // After destruction has begun, the result is dropped, but it has still been counted
            // off.
            if (!pending->alive) return;
            std::shared_ptr<TTaskLogger> log = logger.lock();
            if (!log) return;
            // These lines of the mailer must not start further mails either.
            writingMailFailure = true;
            for (const std::string& warning : warnings) log->LogMessage(llWarning, warning);
            // Why, first: a server without encryption is told how to allow plain text.
            if (!sent && !error.empty()) log->LogMessage(llInformation, error);
            if (!sent) log->LogMessage(llError, kMailFailureLine);
            writingMailFailure = false;
        });
        // `running` drops only after the post, so the destructor cannot return while a worker
        // still has to reach the main thread.
        std::lock_guard lock(pending->mutex);
        --pending->running;
        pending->done.notify_all();
    }).detach();
}

void TAlerter::SendTestEmail(const TEmailSettings& settings, const std::string& to) {
    SmtpMail mail{to, settings.From, settings.Subject, TestEmailBody()};
    const SmtpServerSettings server =
        SmtpServerOf(settings.SmtpServer, settings.SmtpServerPort, settings.SmtpServerAuthUse,
                     settings.SmtpServerAuthUser, settings.SmtpServerAuthPassword,
                     settings.SmtpServerEncryption);

    std::shared_ptr<Pending> pending = pending_;
    {
        std::lock_guard lock(pending->mutex);
        ++pending->running;
        ++pending->unreported;
    }
    MainThread& mainThread = mainThread_;
    AppHost& host = host_;
    std::thread([server, mail, pending, &mainThread, &host] {
        std::string error;
        const bool sent = SendSmtpMail(server, mail, error);
        // `host` is only used after the `alive` check, so a result that arrives after destruction
        // never touches it.
        mainThread.post([sent, pending, &host] {
            --pending->unreported;
            if (!pending->alive) return;
            if (sent)
                host.ShowMessage(TestEmailSentText(), HostMessageKind::Information);
            else
                host.ShowMessage(TestEmailFailedText(), HostMessageKind::Error);
        });
        std::lock_guard lock(pending->mutex);
        --pending->running;
        pending->done.notify_all();
    }).detach();
}

void TAlerter::WaitForMail() {
    // Running main-thread events is what executes the posted closures; waiting without processing
    // them would never see `unreported` fall to zero.
    mainThread_.processUntil([this] { return pending_->unreported == 0; });
}

}  // namespace qb
