#pragma once
// The program's command line: the switches the system's scheduler jobs, task shortcuts,
// the autostart entry and users pass, whether to this copy at its start or forwarded by
// a second start. A switch without "=" is compared whole; one with "=" is split at its
// first "=" into a name and a value. Names and the values ON and OFF ignore letter
// case; group names, task names and IDs are compared exactly. Anything else is ignored
// without a word, as scripts written for other versions expect.
//
// Main thread only.

#include <functional>
#include <string>
#include <vector>

namespace qb {

class TMainData;
class TTask;

// What the switches ask of the program around the collection: the window, the
// scheduler's flags and the global suspend. The desktop program and the daemon each
// answer them their own way.
class CommandLineHost {
  public:
    virtual ~CommandLineHost() = default;
    // No switch at all: bring the main window back (the daemon has none).
    virtual void ShowMainWindow() = 0;
    // "/EXIT": close as the user would (the close rules apply).
    virtual void CloseMainWindow() = 0;
    // "/EXITNOW": end at once, without waiting for running tasks.
    virtual void ExitNow() = 0;
    virtual void ShowAboutBox() = 0;
    // "/HELP", "/?".
    virtual void ShowHelp() = 0;
    // "/ICON": the tray icon is shown exactly when `visible`.
    virtual void ShowTrayIcon(bool visible) = 0;
    virtual void SetExitWhenIdle() = 0;
    virtual void SetStartedAtSystemStartup() = 0;
    // "/SUSPEND=ON|OFF": store the "Suspend" option and apply it to every run.
    virtual void SetGlobalSuspend(bool on) = 0;
    // "/SUSPEND" with another value: apply the stored option again.
    virtual void ReapplyGlobalSuspend() = 0;
    // A message for the user (a setting that could not be saved).
    virtual void ShowMessage(const std::string& text) = 0;
};

// Handles the arguments `args` (the program path not among them) in order. `tasks` null
// (no collection yet) does nothing. Every call first runs the program-start-up rules of
// the idle tasks, forwarded lines included.
void ProcessCommandLine(TMainData* tasks, CommandLineHost& host,
                        const std::vector<std::string>& args);
// The same for one command-line text, split by the program's tokenizer (its first token
// is the program path).
void ProcessCommandLine(TMainData* tasks, CommandLineHost& host, const std::string& text);

// Why the running copy refuses a line a second start forwarded to it; empty when it
// takes the line. A forwarded line is handled whole or not at all, and a refusal
// reaches the sender: an unknown switch, a start switch that names no task or group,
// or one whose tasks all run already (`waitsInQueue` tells a start waiting in the run
// queue from a run). The program's own command line keeps ignoring unknown switches.
std::string ForwardedLineRefusal(const TMainData& tasks, const std::vector<std::string>& args,
                                 const std::function<bool(const TTask&)>& waitsInQueue);

// The switches and what they do, for "/HELP" in a terminal and for --help.
std::string CommandLineUsage();

// The line quillbarrow-cli sends to a running copy after it changed tasks or options in
// the store: load them again. It is no switch for users (not in the usage text) and is
// recognised only as a line of its own, which the running copy answers instead of
// processing it, so it runs no start-up rules.
inline constexpr const char* kReloadRequest = "/RELOAD";
bool IsReloadRequest(const std::vector<std::string>& args);

}  // namespace qb
