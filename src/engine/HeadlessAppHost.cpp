// The user interface of the programs without a display: the command line and the daemon.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "engine/AppHost.h"

extern char** environ;

namespace qb {

std::int32_t HeadlessAppHost::Ask(TTask&, TAlertKind, const std::string&, const std::string&) {
    // Nobody can answer: the run goes on as if the settings wanted no dialog.
    return arNoDialog;
}

void HeadlessAppHost::ShowBalloon(const std::string& title, const std::string& text, HostMessageKind kind) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return;
    std::string urgency = kind == HostMessageKind::Error ? "critical" : "normal";
    std::string program = "notify-send", urgencyFlag = "-u", caption = title, body = text;
    char* argv[] = {program.data(), urgencyFlag.data(), urgency.data(), caption.data(), body.data(), nullptr};
    pid_t pid = -1;
    // Without notify-send (or a notification service) the balloon is simply not shown.
    if (::posix_spawnp(&pid, "notify-send", nullptr, nullptr, argv, environ) != 0) return;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void HeadlessAppHost::PlaySound(const std::string&) {}

void HeadlessAppHost::ShowMessage(const std::string& text, HostMessageKind kind) {
    const char* prefix = kind == HostMessageKind::Error ? "Error: " : kind == HostMessageKind::Warning ? "Warning: " : "";
    std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
}

}  // namespace qb
