// `quillbarrow-cli daemon`: the program without a display; `daemon --install-service` and
// `--uninstall-service`;
// `send`: switches for the copy that runs.
#include "cli/CommandDaemon.h"

#include <pwd.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Utils.h"
#include "engine/run/AppHost.h"
#include "host/HeadlessAppHost.h"
#include "host/ManualMainThread.h"
#include "host/ProgramCommandLine.h"
#include "host/ProgramHost.h"
#include "model/collection/TaskCollection.h"
#include "schedule/NextRuns.h"

extern char** environ;

namespace qb::cli {

namespace {

// The unit template's description line: how a unit file of ours is told from another.
constexpr char kServiceDescription[] = "Description=Quillbarrow backup scheduler";

bool IsHelpSwitch(const std::string& arg) {
    return ::strcasecmp(arg.c_str(), "/HELP") == 0 || arg == "/?";
}

// A path as one word of a unit's command line: quoted, with systemd's escapes.
std::string UnitWord(const std::string& text) {
    std::string word = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') word += '\\';
        if (c == '%') word += '%';  // a specifier otherwise
        word += c;
    }
    return word + "\"";
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string UserHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return IncludeTrailingSlash(home);
    const passwd* user = ::getpwuid(::geteuid());
    return IncludeTrailingSlash(user && user->pw_dir ? user->pw_dir : "/");
}

std::string ServiceFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base =
        config && config[0] == '/' ? IncludeTrailingSlash(config) : UserHomeFolder() + ".config/";
    return base + "systemd/user/";
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

// Written beside the old file and renamed over it, so a full disk leaves the old unit.
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((IncludeTrailingSlash(folder) + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs `argv` without a shell; its exit status, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int InstallService() {
    const std::string templatePath = ProgramFolder() + "quillbarrow.service";
    std::string unitTemplate;
    if (!ReadWholeFile(templatePath, unitTemplate))
        return Fail("cannot read the service template " + templatePath);
    const char* home = std::getenv("QUILLBARROW_HOME");
    std::string homeFolder = home && *home ? ConfigDir() : std::string();
    const std::string text = ServiceUnitText(unitTemplate, ProgramFile(), homeFolder);
    if (text.empty()) return Fail("the program path cannot be written into a service unit");

    const std::string folder = ServiceFolder();
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    const std::string unitPath = folder + "quillbarrow.service";
    std::string error;
    if (failure) return Fail("cannot create " + folder + ": " + failure.message());
    if (!WriteFileReplacing(unitPath, text, error)) return Fail(error);
    std::printf("wrote %s\n", unitPath.c_str());

    if (!ProgramOnPath("systemctl")) {
        std::fprintf(stderr,
                     "quillbarrow-cli: systemctl was not found, so the service is not enabled; "
                     "start `quillbarrow-cli daemon` from your session's autostart instead\n");
        return kExitOk;
    }
    if (RunProgram({"systemctl", "--user", "daemon-reload"}) != 0 ||
        RunProgram({"systemctl", "--user", "enable", "--now", "quillbarrow.service"}) != 0)
        return Fail(
            "systemctl --user could not enable quillbarrow.service (is a user manager "
            "running for this session?)");
    std::printf("enabled and started quillbarrow.service\n");
    // Without lingering the user's manager, and so the service, ends with the last log-in
    // session: a server wants it to run from boot.
    std::printf("to run it while you are not logged in: loginctl enable-linger\n");
    return kExitOk;
}

// The undoing of InstallService: the service stopped and disabled (whether the unit is
// ours in the user's folder or the packaged one), then our unit file removed. A unit of
// the same name that someone else wrote is left alone.
int UninstallService() {
    const std::string unitPath = ServiceFolder() + "quillbarrow.service";
    std::string text;
    const bool haveUnit = ReadWholeFile(unitPath, text);
    const bool ours = haveUnit && text.find(kServiceDescription) != std::string::npos &&
                      text.find(" daemon") != std::string::npos;

    bool disabled = false;
    if (ProgramOnPath("systemctl")) {
        disabled =
            RunProgram({"systemctl", "--user", "disable", "--now", "quillbarrow.service"}) == 0;
        if (disabled) std::printf("stopped and disabled quillbarrow.service\n");
    }
    if (haveUnit && !ours)
        return Fail(unitPath +
                    " was not written by quillbarrow-cli, so it is left in place; remove it "
                    "yourself if it is no longer wanted");
    if (ours) {
        if (std::remove(unitPath.c_str()) != 0)
            return Fail("cannot remove " + unitPath + ": " + std::strerror(errno));
        std::printf("removed %s\n", unitPath.c_str());
        if (ProgramOnPath("systemctl")) RunProgram({"systemctl", "--user", "daemon-reload"});
    }
    if (!ours && !disabled)
        std::printf("quillbarrow.service is not installed for this user; nothing to remove\n");
    return kExitOk;
}

// Takes the single-instance lock. When another copy runs, this one does not become a
// daemon and says so (exit 1); that copy still takes the switches, as at a second start
// of the program.
int BecomeTheDaemon(ProgramHost& program, const Args& args, std::string& error) {
    // A sender checks for a running copy by taking the lock for a moment, so a lock that
    // is taken while nothing listens may be only that: try again a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (program.BecomeTheRunningCopy(&error)) return kExitOk;
        if (!error.empty()) return Fail(error);
        std::vector<std::string> queued;
        // Without switches there is nothing to hand over: only ask whether it listens.
        const int code = args.empty() ? QueuedTaskIdsOfRunningCopy(queued, &error)
                                      : ForwardToRunningCopy(args, &error);
        if (code == 0)
            return Fail(args.empty()
                            ? "a copy of the program is already running"
                            : "a copy of the program is already running; it took the switches");
        if (code != kForwardNoInstance) return Fail(error);
        error.clear();
        ::usleep(100 * 1000);
    }
    return Fail("the program's lock is taken, but no copy answers");
}

}  // namespace

std::string ServiceUnitText(const std::string& unitTemplate, const std::string& programPath,
                            const std::string& quillbarrowHome) {
    if (programPath.find('\n') != std::string::npos ||
        quillbarrowHome.find('\n') != std::string::npos)
        return {};
    std::string text = unitTemplate;
    ReplaceAll(text, "@EXEC_START@", UnitWord(programPath) + " daemon");
    ReplaceAll(text, "@ENVIRONMENT@",
               quillbarrowHome.empty()
                   ? std::string()
                   : "Environment=" + UnitWord("QUILLBARROW_HOME=" + quillbarrowHome));
    return text;
}

int CmdDaemon(const Args& args) {
    if (args.size() == 1 && args[0] == "--install-service") return InstallService();
    if (args.size() == 1 && args[0] == "--uninstall-service") return UninstallService();
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) == 0) return UsageError("daemon: unknown option " + arg);
        if (IsHelpSwitch(arg)) {
            std::fputs(CommandLineUsage().c_str(), stdout);
            return kExitOk;
        }
    }
    // Before any thread exists, so that only the program's own watcher takes them.
    BlockSessionEndSignals();
    ManualMainThread loop;
    HeadlessAppHost host;
    ProgramHost program(loop, host);
    std::string error;
    if (const int code = BecomeTheDaemon(program, args, error); code != kExitOk) return code;
    if (!program.Start(&error)) return Fail(error);
    std::fprintf(stderr, "quillbarrow: daemon %s started: %s\n", Version().ProductVersion.c_str(),
                 NextRunsSummary(MainData(), Now(), 3).c_str());
    std::fflush(stderr);
    return program.Run(args);
}

int CmdSend(const Args& args) {
    if (args.empty()) return UsageError("send: give at least one switch, such as /RUNALL");
    for (const std::string& arg : args)
        if (IsHelpSwitch(arg)) std::fputs(CommandLineUsage().c_str(), stdout);
    std::string error;
    const int code = ForwardToRunningCopy(args, &error);
    return code == 0 ? kExitOk : Fail(error);
}

}  // namespace qb::cli
