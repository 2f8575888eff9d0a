#include "host/ProgramHost.h"

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>

#include "common/LanguageFile.h"
#include "engine/history/StaleBackups.h"
#include "engine/run/AppHost.h"
#include "engine/run/MainThread.h"
#include "engine/run/TaskRunner.h"
#include "model/collection/HotKeyRegistrar.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "platform/InstanceChannel.h"
#include "platform/SettingsStore.h"
#include "schedule/FoldersMonitor.h"
#include "schedule/GlobalHotKeys.h"
#include "schedule/MediaMonitor.h"
#include "schedule/Scheduler.h"
#include "schedule/StartupRuns.h"

namespace qb {

namespace {

sigset_t SessionEndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2);  // wakes the watcher when the program ends
    return set;
}

// The reply to a forwarded line the program refused or did not get to handle.
constexpr std::int32_t kReplyRefused = 1;
constexpr const char* kEndingText = "the running copy is ending and did not take the command line";
// The line a sender asks for the run queue with; no switch for users.
constexpr const char* kQueuedTasksQuery = "/QUEUEDTASKS";

// A line of the running copy itself (its start, a refused command line): standard error,
// which is the journal under a service manager.
void Note(const std::string& text) {
    std::fprintf(stderr, "quillbarrow: %s\n", text.c_str());
    std::fflush(stderr);
}

// How long a reload request waits for the main thread. The outermost event loop answers
// at once; a dialog's own loop does not, and the sender must not hang on it.
constexpr auto kReloadAnswerWait = std::chrono::seconds(5);
// How long after a disk arrived its delayed starts may still be pending.
constexpr auto kMediaSettleTime = std::chrono::seconds(1);

bool OnlyExitSwitches(const std::vector<std::string>& args) {
    return !args.empty() && std::all_of(args.begin(), args.end(), [](const std::string& arg) {
        return ::strcasecmp(arg.c_str(), "/EXIT") == 0 ||
               ::strcasecmp(arg.c_str(), "/EXITNOW") == 0;
    });
}

}  // namespace

// One forwarded line's answer, handed from the main thread to the server's thread.
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable given;
    bool ready = false;
    InstanceReply reply;

    void Give(InstanceReply answer) {
        std::lock_guard<std::mutex> lock(mutex);
        if (ready) return;
        reply = std::move(answer);
        ready = true;
        given.notify_all();
    }
};

void BlockSessionEndSignals() {
    const sigset_t set = SessionEndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string InstanceSocketPath() {
    return InstanceFolder() + "instance.sock";
}

int ForwardToRunningCopy(const std::vector<std::string>& args, std::string* error) {
    // Nobody holds the lock: no copy runs (and none is starting), so do not wait.
    const std::string folder = InstanceFolder();
    std::string lockError;
    if (PrepareInstanceFolder(folder, &lockError) && InstanceLock::TryAcquire(folder, &lockError)) {
        if (error) *error = "no copy of the program is running";
        return kForwardNoInstance;
    }
    std::int32_t reply = 0;
    std::string text;
    // A copy that has just taken the lock may need a moment before it listens.
    switch (SendToInstance(InstanceSocketPath(), args, &reply, error, 3000, &text)) {
        case InstanceSendResult::Delivered:
            if (reply == 0) {
                if (error) *error = text;  // the answer to a query
                return 0;
            }
            if (error) *error = text.empty() ? std::string(kEndingText) : text;
            return 1;
        case InstanceSendResult::NoInstance:
            if (error) *error = "no copy of the program is running";
            return kForwardNoInstance;
        case InstanceSendResult::Failed:
            break;
    }
    return 1;
}

int QueuedTaskIdsOfRunningCopy(std::vector<std::string>& ids, std::string* error) {
    ids.clear();
    std::string answer;
    const int code = ForwardToRunningCopy({kQueuedTasksQuery}, &answer);
    if (code != 0) {
        if (error) *error = answer;
        return code;
    }
    for (std::size_t start = 0; start < answer.size();) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        if (end > start) ids.push_back(answer.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}

bool AskRunningCopyToReload(std::string* error) {
    std::string why;
    // Without a usable folder no copy of this user can listen there: nobody to tell, and
    // no reason to wait for one to begin listening.
    if (!PrepareInstanceFolder(InstanceFolder(), &why)) return true;
    const int code = ForwardToRunningCopy({kReloadRequest}, &why);
    if (code == 0 || code == kForwardNoInstance) return true;
    if (error) *error = why;
    return false;
}

ProgramHost::ProgramHost(MainThread& mainThread, AppHost& appHost, WindowHooks window,
                         TaskRunParts parts)
    : mainThread_(mainThread),
      appHost_(appHost, [this] { ReleaseForwardedReply(); }),
      window_(std::move(window)),
      parts_(std::move(parts)),
      alive_(std::make_shared<bool>(true)) {}

ProgramHost::~ProgramHost() {
    TearDown();
    *alive_ = false;
}

bool ProgramHost::BecomeTheRunningCopy(std::string* error) {
    const std::string folder = InstanceFolder();
    if (!PrepareInstanceFolder(folder, error)) return false;
    lock_ = InstanceLock::TryAcquire(folder, error);
    return lock_ != nullptr;
}

ProgramHost::Role ProgramHost::BecomeTheRunningCopyOrForward(const std::vector<std::string>& args,
                                                             std::string* error) {
    // A sender checks for a running copy by taking the lock for a moment, so a lock that
    // is taken while nothing listens may be only that: try again a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (BecomeTheRunningCopy(error)) return Role::Running;
        if (error && !error->empty()) return Role::Failed;
        const int code = ForwardToRunningCopy(args, error);
        if (code == 0) return Role::Forwarded;
        if (code != kForwardNoInstance) return Role::Failed;
        ::usleep(100 * 1000);
    }
    return Role::Failed;
}

bool ProgramHost::Start(std::string* error) {
    SettingsStore& store = SettingsStore::Instance();
    if (!store.OpenProblem().empty()) ShowMessage(store.OpenProblem());
    if (!store.IsOpen()) {
        if (error)
            *error = "cannot open the settings at " + store.Path() + ": " + store.LastError();
        return false;
    }
    // Standard output may be a closed pipe or journal; a write there must not end runs.
    std::signal(SIGPIPE, SIG_IGN);
    LoadSettings();
    LoadChosenLanguage();

    runner_ = std::make_unique<TaskRunner>(mainThread_, appHost_, parts_);
    runner_->Install();
    // A run's start time survives a crash of the program: store it when the run ends.
    runner_->OnRunFinished = [](TTask& task, const RunOutcome&) { StoreTaskLastRun(task); };
    TaskRunner* runner = runner_.get();
    const auto startScheduled = [runner](TTask& task) { return runner->StartScheduled(task); };
    TMainData& tasks = MainData();
    if (!tasks.LoadAll()) {
        if (error) *error = "the tasks could not be loaded";
        return false;
    }

    startupRuns_ = std::make_unique<StartupRuns>(mainThread_, tasks, startScheduled,
                                                 [runner](TTask& task) { runner->Stop(task); });
    SchedulerServices services;
    services.StartScheduled = startScheduled;
    services.StartScheduledEvery = [runner](TTask& task, std::chrono::minutes interval) {
        return runner->StartScheduled(task, interval);
    };
    services.ExitProgram = [this] { ExitNow(); };
    staleWarnings_ = std::make_unique<StaleBackupWarnings>(
        [runner](TTask& task, const std::string& text) { runner->RaiseWarning(task, text); });
    services.CheckStale = [stale = staleWarnings_.get()](TTask& task, TDateTime now) {
        stale->Check(task, now);
    };
    scheduler_ = std::make_unique<Scheduler>(mainThread_, tasks, appHost_, services);
    MediaArrivalTrigger::Hooks mediaHooks;
    mediaHooks.StartScheduled = [runner](TTask& task) { runner->StartScheduled(task); };
    mediaHooks.ShowMessage = [this](const std::string& text) { ShowMessage(text); };
    mediaTrigger_ = std::make_unique<MediaArrivalTrigger>(mainThread_, tasks, mediaHooks);
    TaskRunner::Triggers triggers;
    AttachScheduleTriggers(triggers, *scheduler_, *startupRuns_);
    AttachMediaTriggers(triggers, *mediaTrigger_);
    runner_->SetTriggers(triggers);
    ArmFoldersMonitors();
    ArmHotKeys();

    mediaMonitor_ = std::make_unique<MediaMonitor>(
        mainThread_, [this, &tasks](const std::string& mountPoint, const std::string& label,
                                    const std::string& serial) {
            lastMediaArrival_ = std::chrono::steady_clock::now();
            tasks.MediaArrived(mountPoint, label, serial);
        });
    if (std::string why; !mediaMonitor_->Start(&why))
        ShowMessage("Disks that arrive will not start tasks: " + why);

    server_ = std::make_unique<InstanceServer>(
        [this](const std::vector<std::string>& args) { return HandleForwardedLine(args); });
    if (!server_->Start(InstanceSocketPath(), error)) return false;

    signalWatcher_ = std::thread([this] {
        const sigset_t set = SessionEndSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (watcherDone_.load()) return;
            if (signal == SIGUSR2) continue;
            if (stoppingRuns_.load()) {
                // Asked again while the runs are being stopped: stop waiting for them.
                Note("ended at once by a signal while runs were stopping");
                std::_Exit(1);
            }
            EndSession();
        }
    });
    scheduler_->Start();
    return true;
}

void ProgramHost::LoadChosenLanguage() {
    if (const std::string language = Options()->Language; !language.empty()) {
        const LanguageFileRead read = LoadLanguageFile(language);
        if (!read.error.empty()) ShowMessage(read.error);
    }
}

void ProgramHost::ArmFoldersMonitors() {
    for (auto& task : MainData().Tasks) ArmTask(*task);
}

void ProgramHost::ArmTask(TTask& task) {
    if (!runner_ || !startupRuns_) return;
    TaskRunner* runner = runner_.get();
    task.SetFolderWatcher(MakeFoldersMonitor(task, mainThread_, startupRuns_->StartTimers(),
                                             [runner](TTask& t) { runner->StartScheduled(t); }));
    task.RestartFoldersMonitor();
}

int ProgramHost::Run(const std::vector<std::string>& args) {
    // Also without switches: the "At Program Startup" rules must run at every start,
    // not only at starts that happen to carry arguments.
    ProcessCommandLine(&MainData(), *this, args);
    mainThread_.processUntil([this] {
        ReloadWhenIdle();
        return exitRequested_ || (sessionEnding_ && !MainData().HasRunning(""));
    });
    TearDown();
    return 0;
}

InstanceReply ProgramHost::HandleForwardedLine(const std::vector<std::string>& args) {
    if (IsReloadRequest(args)) return HandleReloadRequest();
    if (args.size() == 1 && args.front() == kQueuedTasksQuery) return HandleQueueQuery();
    auto answer = std::make_shared<PendingAnswer>();
    mainThread_.post([this, args, answer, alive = alive_] {
        // While the session ends only a request to end sooner still makes sense.
        if (!*alive || exitRequested_ || (sessionEnding_ && !OnlyExitSwitches(args))) {
            answer->Give({kReplyRefused, kEndingText});
            return;
        }
        const std::string refusal = ForwardedLineRefusal(
            MainData(), args,
            [this](const TTask& task) { return runner_ && runner_->IsQueued(task); });
        if (!refusal.empty()) {
            Note("refused a forwarded command line: " + refusal);
            answer->Give({kReplyRefused, refusal});
            return;
        }
        // Taken: the sender hears so once the line is handled, or before a dialog that
        // handling it opens.
        pendingReply_ = [answer] { answer->Give({0}); };
        ProcessCommandLine(&MainData(), *this, args);
        ReleaseForwardedReply();
    });
    return AwaitAnswer(*answer);
}

InstanceReply ProgramHost::HandleQueueQuery() {
    auto answer = std::make_shared<PendingAnswer>();
    mainThread_.post([this, answer, alive = alive_] {
        if (!*alive) return answer->Give({kReplyRefused, kEndingText});
        std::string ids;
        for (const std::string& id : QueuedTaskIds()) ids += id + "\n";
        answer->Give({0, ids});
    });
    return AwaitAnswer(*answer);
}

InstanceReply ProgramHost::AwaitAnswer(PendingAnswer& answer) {
    std::unique_lock<std::mutex> lock(answer.mutex);
    // The main thread may never get to it when the program ends: look at serving_ now
    // and then.
    while (!answer.given.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return answer.ready; })) {
        std::lock_guard<std::mutex> serving(lineMutex_);
        if (!serving_) return {kReplyRefused, kEndingText};
    }
    return answer.reply;
}

void ProgramHost::ReleaseForwardedReply() {
    if (auto reply = std::exchange(pendingReply_, nullptr)) reply();
}

std::vector<std::string> ProgramHost::QueuedTaskIds() const {
    return runner_ ? runner_->QueuedTaskIds() : std::vector<std::string>{};
}

// ---- Reloading ----

std::int32_t ProgramHost::HandleReloadRequest() {
    std::uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(lineMutex_);
        ticket = ++reloadTicketsIssued_;
    }
    reloadAsked_ = true;
    mainThread_.post([this, ticket, alive = alive_] {
        if (!*alive) return;
        TakeReloadRequest();
        reloadTicketsSeen_ = std::max(reloadTicketsSeen_, ticket);
        // Deferred (or left to the end of the program): the sender need not wait for it.
        if (exitRequested_ || sessionEnding_ || ReloadMustWait()) AnswerReloadRequests();
    });
    std::unique_lock<std::mutex> lock(lineMutex_);
    lineHandled_.wait_for(lock, kReloadAnswerWait,
                          [&] { return reloadTicketsAnswered_ >= ticket || !serving_; });
    // Asked is as good as done: whatever happens to the request, the copy neither keeps
    // nor saves its older tasks.
    return 0;
}

void ProgramHost::TakeReloadRequest() {
    if (reloadAsked_.exchange(false)) StoreChanged();
}

void ProgramHost::AnswerReloadRequests() {
    {
        std::lock_guard<std::mutex> lock(lineMutex_);
        reloadTicketsAnswered_ = std::max(reloadTicketsAnswered_, reloadTicketsSeen_);
    }
    lineHandled_.notify_all();
}

void ProgramHost::StoreChanged() {
    // Runs read the options from snapshots, so these may change under them.
    const std::shared_ptr<const TOptions> before = Options();
    LoadSettings();
    const std::shared_ptr<const TOptions> after = Options();
    if (after->Language != before->Language) LoadChosenLanguage();
    if (after->Main.Suspend != before->Main.Suspend) MainData().ApplyGlobalSuspend();
    appHost_.CheckState();
    reloadPending_ = true;
}

bool ProgramHost::AnyTaskBusy() const {
    const TMainData& tasks = MainData();
    return std::any_of(tasks.Tasks.begin(), tasks.Tasks.end(), [](const auto& task) {
        return task->Running || task->Thread || task->Editing;
    });
}

bool ProgramHost::ReloadMustWait() const {
    if (AnyTaskBusy()) return true;
    if (startupRuns_) {
        const TMainData& tasks = MainData();
        for (const auto& task : tasks.Tasks)
            if (startupRuns_->StartTimers().IsPending(*task)) return true;
    }
    return std::chrono::steady_clock::now() - lastMediaArrival_ < kMediaSettleTime;
}

bool ProgramHost::ReloadWhenIdle() {
    bool reloaded = false;
    if (reloadPending_ && !exitRequested_ && !sessionEnding_ && runner_ && !ReloadMustWait())
        reloaded = ReloadTasks(/*rearm=*/true);
    AnswerReloadRequests();
    return reloaded;
}

bool ProgramHost::ReloadTasks(bool rearm) {
    TMainData& tasks = MainData();
    // The error flag lives only in this process, and a last-run time that a skipped
    // start moved may not have reached the store.
    struct RunState {
        TDateTime LastRun = 0;
        bool ErrorFlag = false;
        TDateTime ErrorFlagTime = 0;
    };
    std::map<std::string, RunState> kept;
    for (const auto& task : tasks.Tasks)
        kept[task->ID] = RunState{task->LastRun, task->ErrorFlag, task->ErrorFlagTime};
    // A monitor's reader thread must end before its task goes.
    for (const auto& task : tasks.Tasks) task->SetFolderWatcher(nullptr);
    if (!tasks.LoadAll()) {
        if (rearm) ArmFoldersMonitors();
        return false;
    }
    reloadPending_ = false;
    for (const auto& task : tasks.Tasks) {
        const auto found = kept.find(task->ID);
        if (found == kept.end()) continue;
        task->LastRun = std::max(task->LastRun, found->second.LastRun);
        task->ErrorFlag = found->second.ErrorFlag;
        task->ErrorFlagTime = found->second.ErrorFlagTime;
    }
    // The window's list points at the tasks just freed: it refills before anything draws.
    appHost_.UpdateListView();
    if (!rearm) return true;
    ArmFoldersMonitors();
    if (InstalledHotKeyRegistrar())
        for (const std::string& message : tasks.RegisterHotKeys().Messages) ShowMessage(message);
    appHost_.CheckState();
    return true;
}

void ProgramHost::EndSession() {
    mainThread_.post([this, alive = alive_] {
        if (*alive) BeginSessionEnd();
    });
}

void ProgramHost::BeginSessionEnd() {
    if (exitRequested_) return;  // ending already, without waiting for runs
    if (sessionEnding_) {        // asked twice: do not wait any longer
        ExitNow();
        return;
    }
    sessionEnding_ = true;
    CancelWaitingStarts();
    // Possibly inside a dialog's event loop, where tasks must stay where they are.
    SaveEverything(/*mayReload=*/false);
    if (runner_) runner_->AcceptStarts();  // the shut-down rules' own starts
    MainData().RunAtSystemShutdown();
    if (runner_) runner_->RefuseStarts();
}

void ProgramHost::CancelWaitingStarts() {
    if (scheduler_) scheduler_->Stop();
    if (startupRuns_) startupRuns_->StartTimers().CancelAll();
    if (runner_) runner_->CancelQueuedStarts(/*refuseLater=*/true);
}

void ProgramHost::SaveEverything(bool mayReload) {
    if (window_.SaveState) window_.SaveState();
    TakeReloadRequest();
    if (mayReload && reloadPending_ && !AnyTaskBusy()) ReloadTasks(/*rearm=*/false);
    std::string error;
    if (reloadPending_) {
        // The store is newer than the loaded tasks and a run keeps them from being loaded
        // again: saving the collection would undo the other program's changes. Only the
        // last-run times go.
        SettingsBatch batch(SettingsStore::Instance());
        for (const auto& task : MainData().Tasks) StoreTaskLastRun(*task);
        if (!batch.Commit())
            ShowMessage("The tasks could not be saved: " + SettingsStore::Instance().LastError());
    } else if (!MainData().SaveAll(&error)) {
        ShowMessage("The tasks could not be saved: " + error);
    }
    if (!SaveSettings(&error)) ShowMessage("The settings could not be saved: " + error);
}

void ProgramHost::TearDown() {
    if (server_) {
        {
            std::lock_guard<std::mutex> lock(lineMutex_);
            serving_ = false;
        }
        lineHandled_.notify_all();
        server_.reset();
    }
    if (!runner_) {  // never started
        StopSignalWatcher();
        return;
    }
    DisarmHotKeys();
    if (scheduler_) scheduler_->Stop();
    mediaMonitor_.reset();
    for (auto& task : MainData().Tasks) task->SetFolderWatcher(nullptr);
    stoppingRuns_ = true;
    runner_.reset();  // stops the runs still going and waits for them
    StopSignalWatcher();
    SaveEverything(/*mayReload=*/true);
    mediaTrigger_.reset();
    scheduler_.reset();
    staleWarnings_.reset();
    startupRuns_.reset();
    lock_.reset();
}

void ProgramHost::StopSignalWatcher() {
    if (!signalWatcher_.joinable()) return;
    watcherDone_ = true;
    pthread_kill(signalWatcher_.native_handle(), SIGUSR2);
    signalWatcher_.join();
}

void ProgramHost::ToggleScheduler() {
    if (scheduler_) scheduler_->ToggleScheduler();
}

void ProgramHost::ScheduleTick() {
    if (scheduler_) scheduler_->ScheduleTick();
}

void ProgramHost::SaveAll() {
    SaveEverything(/*mayReload=*/false);
}

void ProgramHost::ShowMainWindow() {
    ReleaseForwardedReply();
    if (window_.Show) window_.Show();
}

void ProgramHost::CloseMainWindow() {
    ReleaseForwardedReply();  // closing may ask first
    if (window_.Close)
        window_.Close();
    else
        ExitNow();
}

void ProgramHost::ExitNow() {
    exitRequested_ = true;
    CancelWaitingStarts();
}

void ProgramHost::ShowAboutBox() {
    ReleaseForwardedReply();
    if (window_.About) window_.About();
}

void ProgramHost::ShowHelp() {
    ReleaseForwardedReply();
    if (window_.Help) {
        window_.Help();
        return;
    }
    std::fputs(CommandLineUsage().c_str(), stdout);
    std::fflush(stdout);
}

void ProgramHost::ShowTrayIcon(bool visible) {
    if (window_.TrayIcon) window_.TrayIcon(visible);
}

void ProgramHost::SetExitWhenIdle() {
    if (scheduler_) scheduler_->SetExitWhenIdle(true);
}

void ProgramHost::SetStartedAtSystemStartup() {
    if (scheduler_) scheduler_->SetStartedAtSystemStartup(true);
}

void ProgramHost::SetGlobalSuspend(bool on) {
    if (scheduler_) scheduler_->SetGlobalSuspend(on);
}

void ProgramHost::ReapplyGlobalSuspend() {
    MainData().ApplyGlobalSuspend();
    appHost_.CheckState();
}

void ProgramHost::ShowMessage(const std::string& text) {
    appHost_.ShowMessage(text, HostMessageKind::Warning);
}

}  // namespace qb
