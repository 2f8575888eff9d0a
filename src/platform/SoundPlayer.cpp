/*
 * Plays one sound at a time by starting the player command as a quiet child process with the file
 * as its last argument. The mutex guards `child_`, so Play, Stop and PlayingChild never race on
 * the pid. Play first ends the previous child through StopLocked, which kills and reaps it, so no
 * zombie is left behind. PlayingChild polls without blocking to notice a player that ended by
 * itself. The program-wide player is built on the first PlaySoundFile or StopSound call.
 */
#include "platform/SoundPlayer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "platform/ChildProcess.h"

namespace qb {

namespace {

bool IsPlayableFile(const std::string& file) {
    struct stat info {};
    return !file.empty() && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(file.c_str(), R_OK) == 0;
}

// A relative name that starts with "-" would be read as an option by the player.
std::string AsPlayerArgument(const std::string& file) {
    // Reached only after IsPlayableFile, so `file` is non-empty and `file[0]` is in range:
    // "-beep.wav" becomes "./-beep.wav", and "/x/beep.wav" stays as it is.
    return file[0] == '/' ? file : "./" + file;
}

void ReapBlocking(pid_t pid) {
    int status = 0;
    // Retries only when a signal interrupts the wait; any other failure ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool IsSocket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

SoundPlayer::SoundPlayer(std::vector<std::string> player) : player_(std::move(player)) {}

SoundPlayer::~SoundPlayer() {
    Stop();
}

void SoundPlayer::Play(const std::string& file) {
    std::lock_guard lock(mutex_);
    StopLocked();
    if (player_.empty() || !IsPlayableFile(file)) return;
    std::vector<std::string> argv = player_;
    argv.push_back(AsPlayerArgument(file));
    ChildSpawnRequest request;
    request.Arguments = std::move(argv);
    request.Quiet = true;
    const pid_t pid = SpawnChild(request).Pid;
    // A failed start leaves `child_` at the 0 that StopLocked set, so a later Stop has nothing to
    // kill.
    if (pid > 0) child_ = pid;
}

void SoundPlayer::Stop() {
    std::lock_guard lock(mutex_);
    StopLocked();
}

pid_t SoundPlayer::PlayingChild() {
    std::lock_guard lock(mutex_);
    if (child_ > 0) {
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has exited, and it reaps it
        // then; a 0 return means it still plays, and `child_` is kept.
        if (::waitpid(child_, &status, WNOHANG) == child_) child_ = 0;
    }
    return child_;
}

void SoundPlayer::StopLocked() {
    if (child_ <= 0) return;
    // The child is ours and not yet reaped, so its id cannot have been reused. SIGKILL
    // cuts the sound off at once and lets the wait below return at once.
    ::kill(child_, SIGKILL);
    ReapBlocking(child_);
    child_ = 0;
}

std::vector<std::string> SystemSoundPlayer() {
    if (!FindExecutable("pw-play", {}).empty()) return {"pw-play"};
    if (!FindExecutable("paplay", {}).empty()) return {"paplay"};
    if (!FindExecutable("aplay", {}).empty()) return {"aplay", "-q"};
    return {};
}

bool SessionAudioServerReachable() {
    // A server named in the environment counts as reachable without looking for its socket.
    if (IsSet("PULSE_SERVER") || IsSet("PIPEWIRE_REMOTE")) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    const std::string folder(runtime);
    return IsSocket(folder + "/pipewire-0") || IsSocket(folder + "/pulse/native");
}

namespace {

SoundPlayer& ProgramSound() {
    // Built on first use; its destructor at program exit stops any sound still playing.
    static SoundPlayer player(SystemSoundPlayer());
    return player;
}

}  // namespace

void PlaySoundFile(const std::string& path) {
    ProgramSound().Play(path);
}

void StopSound() {
    ProgramSound().Stop();
}

}  // namespace qb
