/*
 * Runs a program found on PATH with three pipes for its standard input, output and error. A single
 * poll loop feeds the input and drains both outputs, so neither side stalls on a full pipe; then
 * the child is reaped and its exit code kept. Pipe owns both ends of a pipe and closes them when
 * it goes out of scope; Close sets an end to -1, which the loop and the destructor then skip.
 * SIGPIPE is blocked on this thread for the exchange; any pending one is dropped before the old
 * mask is restored.
 */
#include "platform/ToolProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ChildProcess.h"

extern char** environ;

namespace qb {

namespace {

struct Pipe {
    int Read = -1, Write = -1;
    bool Open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        Read = fds[0];
        Write = fds[1];
        return true;
    }
    ~Pipe() {
        if (Read >= 0) ::close(Read);
        if (Write >= 0) ::close(Write);
    }
    static void Close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

bool ToolOnPath(const std::string& name) {
    return !FindExecutable(name, "").empty();
}

ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& input) {
    ToolResult result;
    if (arguments.empty()) return result;
    const std::string program = FindExecutable(arguments[0], "");
    if (program.empty()) {
        result.Errors = arguments[0] + " was not found";
        return result;
    }
    Pipe in, out, err;
    if (!in.Open() || !out.Open() || !err.Open()) {
        result.Errors = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in.Read, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.Write, 1);
    ::posix_spawn_file_actions_adddup2(&actions, err.Write, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.Errors = "cannot start " + program + ": " + std::strerror(spawned);
        return result;
    }
    result.Started = true;
    // The parent closes the child's ends: only then do the output pipes report end of file once
    // the tool closes them.
    Pipe::Close(in.Read);
    Pipe::Close(out.Write);
    Pipe::Close(err.Write);
    ::fcntl(in.Write, F_SETFL, O_NONBLOCK);
    // A tool that ends without reading its input must not kill us with SIGPIPE.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

    std::size_t sent = 0;
    // With no input, the tool sees end of file at once.
    if (input.empty()) Pipe::Close(in.Write);
    char buffer[4096];
    while (out.Read >= 0 || err.Read >= 0) {
        pollfd fds[3];
        int count = 0;
        for (int fd : {out.Read, err.Read}) fds[count++] = pollfd{fd, POLLIN, 0};
        // The input end is always `fds[2]`; once it is -1, poll ignores it and its `revents` stays
        // 0.
        fds[count++] = pollfd{in.Write, POLLOUT, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in.Write >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(in.Write, input.data() + sent, input.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            // A hard error, such as EPIPE from a tool that closed its input, counts the input as
            // sent, so the end is closed and no more writes are tried.
            if (n < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();
            if (sent == input.size()) Pipe::Close(in.Write);
        }
        int* sources[2] = {&out.Read, &err.Read};
        std::string* sinks[2] = {&result.Output, &result.Errors};
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so that a closed writer yields a read of 0, which closes that
            // source and lets the loop end.
            if (*sources[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(*sources[i], buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                Pipe::Close(*sources[i]);
        }
    }
    Pipe::Close(in.Write);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Drop a SIGPIPE our writes raised while it was blocked, then restore the mask.
    timespec zero{0, 0};
    // A zero timeout only takes a SIGPIPE that is already pending; the loop stops when none is
    // left.
    while (::sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // An exit(3) gives 3; a death by signal gives -1.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace qb
