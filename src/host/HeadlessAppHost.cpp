// The user interface of the programs without a display: the command line and the daemon.

#include "host/HeadlessAppHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/SoundPlayer.h"

namespace qb {

namespace {

bool SessionBusExists() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

// Mirrors the tray balloon: ten seconds on screen, an icon by kind, errors urgent.
std::vector<std::string> NotifyCommand(const std::string& title, const std::string& text,
                                       HostMessageKind kind) {
    const char* icon = "dialog-information";
    const char* urgency = "normal";
    if (kind == HostMessageKind::Plain) icon = "";
    if (kind == HostMessageKind::Warning) icon = "dialog-warning";
    if (kind == HostMessageKind::Error) {
        icon = "dialog-error";
        urgency = "critical";
    }
    std::vector<std::string> command = {"notify-send", "--app-name=Quillbarrow"};
    if (*icon) command.push_back(std::string("--icon=") + icon);
    command.push_back(std::string("--urgency=") + urgency);
    command.push_back("--expire-time=10000");
    // "--": a task name that starts with "-" is a title, not an option.
    for (const std::string& word : {std::string("--"), title, text}) command.push_back(word);
    return command;
}

}  // namespace

std::int32_t HeadlessAppHost::Ask(TTask&, TAlertKind, const std::string&, const std::string&) {
    // Nobody can answer: the run goes on as if the settings wanted no dialog.
    return arNoDialog;
}

void HeadlessAppHost::ShowBalloon(const std::string& title, const std::string& text,
                                  HostMessageKind kind) {
    // Without a session bus there is no notification service to show it.
    if (!SessionBusExists()) return;
    // Without notify-send the balloon is simply not shown.
    ChildSpawnRequest request;
    request.Arguments = NotifyCommand(title, text, kind);
    request.Quiet = true;
    // notify-send returns once the service has the message; it must not stay a zombie.
    ReapInBackground(SpawnChild(request).Pid);
}

void HeadlessAppHost::PlaySound(const std::string& file) {
    // A daemon started at boot has no session to play to; one in a desktop session (a
    // user service, a command in a terminal) plays through the session's sound server.
    if (SessionAudioServerReachable()) PlaySoundFile(file);
}

void HeadlessAppHost::ShowMessage(const std::string& text, HostMessageKind kind) {
    const char* prefix = kind == HostMessageKind::Error     ? "Error: "
                         : kind == HostMessageKind::Warning ? "Warning: "
                                                            : "";
    std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
}

}  // namespace qb
