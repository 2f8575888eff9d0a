// Outside programs started with posix_spawn.
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "common/FileDescriptor.h"

extern char** environ;

namespace qb {

namespace {

// Our environment with the request's changes applied.
std::vector<std::string> ChildEnvironment(const ChildSpawnRequest& request) {
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (request.Environment.count(name) == 0) variables.push_back(text);
    }
    for (const auto& [name, value] : request.Environment)
        if (value) variables.push_back(name + "=" + *value);
    return variables;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Signals we ignore or block (SIGPIPE for our sockets, masks of worker threads) would
// otherwise be inherited and change how a program behaves.
constexpr int kDefaultedSignals[] = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                     SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM};

bool IsExecutableFile(const std::string& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Owns the spawn attributes and file actions for the duration of one start.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int Prepare(const ChildSpawnRequest& request, int outputWriteFd, int passwordReadFd) {
        int error = 0;
        if (!request.WorkingFolder.empty())
            error =
                ::posix_spawn_file_actions_addchdir_np(&actions_, request.WorkingFolder.c_str());
        // A program that reads its standard input must not wait for a terminal or read
        // what belongs to us.
        if (!error)
            error = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        if (!error && outputWriteFd >= 0)
            error = ::posix_spawn_file_actions_adddup2(&actions_, outputWriteFd, 1);
        for (int fd : {1, 2})
            if (!error && request.Quiet && !(fd == 1 && outputWriteFd >= 0))
                error = ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0);
        int firstClosed = 3;
        if (!error && passwordReadFd >= 0) {
            error = ::posix_spawn_file_actions_adddup2(&actions_, passwordReadFd, kChildPasswordFd);
            firstClosed = kChildPasswordFd + 1;
        }
        if (!error) error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, firstClosed);
        if (error) return error;

        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : kDefaultedSignals) sigaddset(&defaults, signal);
        sigset_t none;
        sigemptyset(&none);
        error = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        if (!error) error = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (!error) error = ::posix_spawnattr_setpgroup(&attributes_, 0);
        if (!error)
            error = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF |
                                                                 POSIX_SPAWN_SETSIGMASK |
                                                                 POSIX_SPAWN_SETPGROUP);
        return error;
    }

    posix_spawn_file_actions_t* Actions() { return &actions_; }
    posix_spawnattr_t* Attributes() { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// A descriptor of at least 3, so that setting up 0, 1 and 2 in a child never closes it.
int AboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// A descriptor above `floor`, so that setting up the descriptors up to `floor` in a child
// never closes it; -1 when none could be made.
int AboveDescriptor(int fd, int floor) {
    if (fd < 0 || fd > floor) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, floor + 1);
    ::close(fd);
    return moved;
}

// Between fork and exec only async-signal-safe calls: the other threads of this process
// may hold any lock at the moment of the fork. Reports a failure's errno on `errorFd`.
[[noreturn]] void BecomeChild(const ChildSpawnRequest& request, const char* path, char** argv,
                              char** envp, pid_t parent, int outputFd, int errorFd,
                              int passwordFd) {
    auto fail = [errorFd] {
        const int code = errno;
        while (::write(errorFd, &code, sizeof code) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail();
    // The parent may have ended before the request took effect.
    if (::getppid() != parent) ::_exit(127);
    if (::setpgid(0, 0) != 0) fail();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal : kDefaultedSignals) ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!request.WorkingFolder.empty() && ::chdir(request.WorkingFolder.c_str()) != 0) fail();
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing < 0 || ::dup2(nothing, 0) < 0) fail();
    if (outputFd >= 0 ? ::dup2(outputFd, 1) < 0 : request.Quiet && ::dup2(nothing, 1) < 0) fail();
    if (request.Quiet && ::dup2(nothing, 2) < 0) fail();
    // The password pipe becomes descriptor kChildPasswordFd (both ends were kept above it).
    if (passwordFd >= 0 && ::dup2(passwordFd, kChildPasswordFd) < 0) fail();
    // Everything else closes; the error pipe only at exec (it is close-on-exec).
    const int firstClosed = passwordFd >= 0 ? kChildPasswordFd + 1 : 3;
    if (errorFd > firstClosed)
        ::close_range(static_cast<unsigned>(firstClosed), static_cast<unsigned>(errorFd) - 1, 0);
    ::close_range(static_cast<unsigned>(errorFd) + 1, ~0u, 0);
    ::execve(path, argv, envp);
    fail();
    ::_exit(127);  // fail() never returns; this says so to the compiler
}

// Starts `request` with fork and exec on the calling thread, the child bound to this
// process's life.
ChildSpawnResult ForkBoundChild(const ChildSpawnRequest& request) {
    ChildSpawnResult result;
    const std::string& program = request.Arguments[0];
    const std::string path =
        program.find('/') == std::string::npos ? FindExecutable(program, {}) : program;
    if (path.empty()) {
        result.Error = ENOENT;
        return result;
    }
    std::vector<std::string> arguments = request.Arguments;
    std::vector<std::string> environment = ChildEnvironment(request);
    std::vector<char*> argv = PointersTo(arguments);
    std::vector<char*> envp = PointersTo(environment);

    int output[2] = {-1, -1};
    int report[2] = {-1, -1};
    if ((request.CaptureOutput && ::pipe2(output, O_CLOEXEC) != 0) ||
        ::pipe2(report, O_CLOEXEC) != 0) {
        result.Error = errno;
        for (int fd : {output[0], output[1]})
            if (fd >= 0) ::close(fd);
        return result;
    }
    output[1] = AboveStandardStreams(output[1]);
    report[1] = AboveStandardStreams(report[1]);
    // The password line waits in its pipe before the start (far below what a pipe holds).
    // The descriptors the child keeps lie above kChildPasswordFd, so that moving the
    // password there overwrites none of them.
    int passwordFd = -1;
    if (request.PasswordOnFd) {
        const std::string line = *request.PasswordOnFd + "\n";
        int passwordFds[2] = {-1, -1};
        int err = line.size() > 4096 ? E2BIG : 0;
        if (!err && ::pipe2(passwordFds, O_CLOEXEC) != 0) err = errno;
        if (!err &&
            ::write(passwordFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            err = errno ? errno : EIO;
        if (passwordFds[1] >= 0) ::close(passwordFds[1]);
        passwordFd = passwordFds[0];
        if (!err) {
            passwordFd = AboveDescriptor(passwordFd, kChildPasswordFd);
            report[1] = AboveDescriptor(report[1], kChildPasswordFd);
            if (output[1] >= 0) output[1] = AboveDescriptor(output[1], kChildPasswordFd);
            if (passwordFd < 0 || report[1] < 0) err = errno ? errno : EMFILE;
        }
        if (err) {
            for (int fd : {output[0], output[1], report[0], report[1], passwordFd})
                if (fd >= 0) ::close(fd);
            result.Error = err;
            return result;
        }
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        BecomeChild(request, path.c_str(), argv.data(), envp.data(), parent, output[1], report[1],
                    passwordFd);
    const int forkError = errno;
    if (passwordFd >= 0) ::close(passwordFd);
    if (output[1] >= 0) ::close(output[1]);
    ::close(report[1]);
    int childError = 0;
    if (pid > 0) {
        ssize_t got = 0;
        while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
        }
        if (got != sizeof childError) childError = 0;  // the pipe closed at exec
        if (childError != 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    ::close(report[0]);
    result.Error = pid < 0 ? forkError : childError;
    if (result.Error != 0) {
        if (output[0] >= 0) ::close(output[0]);
        return result;
    }
    result.Pid = pid;
    if (output[0] >= 0) {
        ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
        result.OutputFd = output[0];
    }
    return result;
}

// The thread that starts the children bound to our life. It never ends before the
// process does: a child's death signal follows the thread that forked it.
class LifelongSpawner {
  public:
    static LifelongSpawner& Instance() {
        // Never destroyed. A process forked from ours has no spawner thread: it makes
        // its own.
        static std::atomic<LifelongSpawner*> spawner{nullptr};
        LifelongSpawner* current = spawner.load();
        if (!current || current->owner_ != ::getpid()) {
            current = new LifelongSpawner;
            spawner.store(current);
        }
        return *current;
    }

    ChildSpawnResult Spawn(const ChildSpawnRequest& request) {
        Job job{&request, {}, false};
        std::unique_lock<std::mutex> lock(mutex_);
        jobs_.push_back(&job);
        changed_.notify_all();
        changed_.wait(lock, [&] { return job.done; });
        return job.result;
    }

  private:
    struct Job {
        const ChildSpawnRequest* request;
        ChildSpawnResult result;
        bool done;
    };

    LifelongSpawner() {
        std::thread([this] { Serve(); }).detach();
    }

    void Serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            job->result = ForkBoundChild(*job->request);
            lock.lock();
            job->done = true;
            changed_.notify_all();
        }
    }

    const pid_t owner_ = ::getpid();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job*> jobs_;
};

}  // namespace

std::string FindExecutable(const std::string& program, const std::string& workingFolder) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) {
        std::string path = program;
        if (path[0] != '/' && !workingFolder.empty())
            path = (workingFolder.back() == '/' ? workingFolder : workingFolder + "/") + path;
        return IsExecutableFile(path) ? path : std::string();
    }
    const char* searchPath = std::getenv("PATH");
    std::string folders = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.empty()) folder = ".";
        const std::string path = folder + "/" + program;
        if (IsExecutableFile(path)) return path;
        start = end + 1;
    }
    return {};
}

ChildSpawnResult SpawnChild(const ChildSpawnRequest& request) {
    ChildSpawnResult result;
    if (request.Arguments.empty() || request.Arguments[0].empty()) {
        result.Error = ENOENT;
        return result;
    }
    if (request.EndWithUs) return LifelongSpawner::Instance().Spawn(request);
    int pipeFds[2] = {-1, -1};
    if (request.CaptureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.Error = errno;
        return result;
    }
    // The password goes into its pipe before the start: a line is far below what a pipe
    // holds, so the write never waits for the child.
    UniqueFd passwordRead;
    if (request.PasswordOnFd) {
        int passwordFds[2] = {-1, -1};
        const std::string line = *request.PasswordOnFd + "\n";
        int err = line.size() > 4096 ? E2BIG : 0;
        if (!err && ::pipe2(passwordFds, O_CLOEXEC) != 0) err = errno;
        if (!err &&
            ::write(passwordFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            err = errno ? errno : EIO;
        const bool written = err == 0;
        if (passwordFds[1] >= 0) ::close(passwordFds[1]);
        passwordRead.Reset(passwordFds[0]);
        if (!written) {
            if (pipeFds[0] >= 0) ::close(pipeFds[0]);
            if (pipeFds[1] >= 0) ::close(pipeFds[1]);
            result.Error = err;
            return result;
        }
    }
    SpawnSetup setup;
    int error = setup.Prepare(request, pipeFds[1], passwordRead ? passwordRead.Get() : -1);
    if (!error) {
        std::vector<std::string> arguments = request.Arguments;
        std::vector<std::string> environment = ChildEnvironment(request);
        std::vector<char*> argv = PointersTo(arguments);
        std::vector<char*> envp = PointersTo(environment);
        const bool search = request.Arguments[0].find('/') == std::string::npos;
        pid_t pid = -1;
        error = search ? ::posix_spawnp(&pid, argv[0], setup.Actions(), setup.Attributes(),
                                        argv.data(), envp.data())
                       : ::posix_spawn(&pid, argv[0], setup.Actions(), setup.Attributes(),
                                       argv.data(), envp.data());
        if (!error) result.Pid = pid;
    }
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (error) {
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        result.Error = error;
        return result;
    }
    if (pipeFds[0] >= 0) {
        ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
        result.OutputFd = pipeFds[0];
    }
    return result;
}

void ReapInBackground(pid_t pid) {
    if (pid <= 0) return;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void SignalChildGroup(pid_t pid, int signal) {
    if (pid <= 0) return;
    if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

}  // namespace qb
