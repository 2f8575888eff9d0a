/*
 * Turns the program's command-line tokens into actions on the task collection and on a
 * CommandLineHost. Each token without "=" is a flag handled by HandleFlag; each with "=" is split
 * at its first "=" and passed to HandleSwitch, and unknown names fall through both silently.
 * ForwardedLineRefusal checks a line forwarded by a second start against the same name lists and
 * against the collection before ProcessCommandLine is allowed to handle it, so the known-name
 * lists must follow the handlers. Start switches dequote their value once; /ICON, /SILENT and
 * /SUSPEND read ON or OFF case-insensitively.
 */
#include "host/ProgramCommandLine.h"

#include <strings.h>

#include <algorithm>

#include "common/Utils.h"
#include "engine/run/TaskRunLock.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// Case-insensitive compare through strcasecmp, used for switch names and ON/OFF only; task and
// group names are compared with == elsewhere.
bool SameText(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// One level of surrounding double quotes, as a value forwarded through a shell-less
// launcher may still carry them.
std::string Dequoted(const std::string& value) {
    // Strips exactly one pair: "\"Backup\"" gives Backup, "\"\"" gives an empty string, and a lone
    // "\"" stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

enum class OnOff { On, Off, Other };
OnOff OnOffOf(const std::string& value) {
    if (SameText(value, "ON")) return OnOff::On;
    if (SameText(value, "OFF")) return OnOff::Off;
    // Anything else, the empty value included, is Other, which each switch treats its own way.
    return OnOff::Other;
}

void ApplyTrayIconSwitch(const std::string& value, CommandLineHost& host) {
    const OnOff choice = OnOffOf(value);
    if (choice != OnOff::Other) {
        const bool hide = choice == OnOff::Off;
        // The option is written and saved only when it changes; if saving fails, the message is
        // shown but the in-memory option keeps the new value.
        if (Options()->Startup.StartupHideTrayIcon != hide) {
            UpdateOptions([hide](TOptions& o) { o.Startup.StartupHideTrayIcon = hide; });
            std::string error;
            if (!SaveSettings(&error)) host.ShowMessage(error);
        }
    }
    // Called for every value, so "/ICON=maybe" re-applies the stored choice: with the icon hidden
    // it calls ShowTrayIcon(false).
    host.ShowTrayIcon(!Options()->Startup.StartupHideTrayIcon);
}

void HandleSwitch(const std::string& name, const std::string& value, TMainData& tasks,
                  CommandLineHost& host) {
    if (SameText(name, "/RUNGROUP"))
        tasks.StartGroup(Dequoted(value), false);
    else if (SameText(name, "/RUNTASK"))
        tasks.StartByName(Dequoted(value), false);
    else if (SameText(name, "/RUNTASKBYID"))
        tasks.StartById(Dequoted(value), false);
    else if (SameText(name, "/ICON"))
        ApplyTrayIconSwitch(value, host);
    else if (SameText(name, "/SILENT")) {
        const OnOff choice = OnOffOf(value);
        // /SILENT with any other value does nothing, unlike /SUSPEND below.
        if (choice != OnOff::Other) SetSilentMode(choice == OnOff::On);
    } else if (SameText(name, "/SUSPEND")) {
        const OnOff choice = OnOffOf(value);
        // Any value but ON or OFF, the empty one included, re-applies the stored Suspend option
        // without changing it.
        if (choice == OnOff::Other)
            host.ReapplyGlobalSuspend();
        else
            host.SetGlobalSuspend(choice == OnOff::On);
    }
}

void HandleFlag(const std::string& token, TMainData& tasks, CommandLineHost& host) {
    // "/?" is compared exactly, since it has no letters.
    if (SameText(token, "/HELP") || token == "/?")
        host.ShowHelp();
    else if (SameText(token, "/EXIT"))
        host.CloseMainWindow();
    else if (SameText(token, "/EXITNOW"))
        host.ExitNow();
    else if (SameText(token, "/EXITWHENIDLE"))
        host.SetExitWhenIdle();
    else if (SameText(token, "/SHOWABOUTBOX"))
        host.ShowAboutBox();
    else if (SameText(token, "/RUNALL"))
        tasks.StartGroup("", false);
    else if (SameText(token, "/SYSTEMSTARTUP")) {
        host.SetStartedAtSystemStartup();
        tasks.RunAtSystemStartup();
    }
}

// These names must match HandleFlag, or a forwarded flag would be refused or accepted against what
// handling it does.
bool IsKnownFlag(const std::string& token) {
    for (const char* flag : {"/HELP", "/?", "/EXIT", "/EXITNOW", "/EXITWHENIDLE", "/SHOWABOUTBOX",
                             "/RUNALL", "/SYSTEMSTARTUP"})
        if (SameText(token, flag)) return true;
    return false;
}

// Must match HandleSwitch for the same reason.
bool IsKnownSwitch(const std::string& name) {
    for (const char* known :
         {"/RUNGROUP", "/RUNTASK", "/RUNTASKBYID", "/ICON", "/SILENT", "/SUSPEND"})
        if (SameText(name, known)) return true;
    return false;
}

// Why a start of `found` is refused: every one of them runs or waits already, here or
// in another program of this user (the command line's `run`, the desktop program),
// whose run holds the task's run lock.
std::string BusyRefusal(const std::vector<TTask*>& found,
                        const std::function<bool(const TTask&)>& waitsInQueue) {
    const auto busyHere = [](const TTask& task) { return task.Running || task.Thread; };
    // One free task is enough for no refusal: two tasks named Backup, one running and one idle
    // with its run lock free, give an empty string.
    for (const TTask* task : found)
        if (!busyHere(*task) && !TaskRunLock::IsTaken(task->ID)) return {};
    // found is never empty here because StartSwitchRefusal returns earlier for that case; the
    // message names only the first task.
    const TTask& first = *found.front();
    // Not busy here yet past the loop means another program holds its run lock.
    if (!busyHere(first))
        return "task \"" + first.Name + "\" is already running in another program";
    // An empty waitsInQueue makes the message say "running".
    const bool waiting = waitsInQueue && waitsInQueue(first);
    return "task \"" + first.Name + "\" is already " +
           (waiting ? "waiting in the run queue" : "running");
}

std::string StartSwitchRefusal(const TMainData& tasks, const std::string& name,
                               const std::string& value,
                               const std::function<bool(const TTask&)>& waitsInQueue) {
    const std::string target = Dequoted(value);
    // A group passes if it exists at all; unlike task switches, busy member tasks do not refuse
    // it.
    if (SameText(name, "/RUNGROUP")) {
        if (target.empty()) return name + " names no group";
        const bool exists =
            target == TMainData::AllTasksName() ||
            std::find(tasks.Groups.begin(), tasks.Groups.end(), target) != tasks.Groups.end();
        return exists ? std::string() : "there is no group named \"" + target + "\"";
    }
    // After dequoting, so /RUNTASK="" is refused here.
    if (target.empty()) return name + " names no task";
    std::vector<TTask*> found;
    // The ID finds at most one task, while a name may find several.
    if (SameText(name, "/RUNTASKBYID")) {
        if (TTask* task = tasks.FindById(target)) found.push_back(task);
        if (found.empty()) return "there is no task with the ID \"" + target + "\"";
    } else {
        found = tasks.FindByName(target);
        if (found.empty()) return "there is no task named \"" + target + "\"";
    }
    return BusyRefusal(found, waitsInQueue);
}

}  // namespace

// Tokens are checked in order and the first problem is returned: "/RUNTASK=Backup /FOO" yields
// "unknown switch /FOO" only if Backup passes. An empty token is an unknown flag, and the values
// of /ICON, /SILENT and /SUSPEND are not checked.
std::string ForwardedLineRefusal(const TMainData& tasks, const std::vector<std::string>& args,
                                 const std::function<bool(const TTask&)>& waitsInQueue) {
    for (const std::string& token : args) {
        const std::size_t equals = token.find('=');
        if (equals == std::string::npos) {
            if (!IsKnownFlag(token)) return "unknown switch " + token;
            continue;
        }
        const std::string name = token.substr(0, equals);
        if (!IsKnownSwitch(name)) return "unknown switch " + token;
        if (SameText(name, "/RUNGROUP") || SameText(name, "/RUNTASK") ||
            SameText(name, "/RUNTASKBYID"))
            if (std::string why =
                    StartSwitchRefusal(tasks, name, token.substr(equals + 1), waitsInQueue);
                !why.empty())
                return why;
    }
    return {};
}

void ProcessCommandLine(TMainData* tasks, CommandLineHost& host,
                        const std::vector<std::string>& args) {
    // A null collection returns before the start-up rules run.
    if (!tasks) return;
    tasks->RunAtProgramStartup();
    // An empty list still runs the start-up rules above, and then only shows the main window.
    if (args.empty()) {
        host.ShowMainWindow();
        return;
    }
    for (const std::string& token : args) {
        const std::size_t equals = token.find('=');
        // The split is at the first "=": "/RUNTASK=a=b" starts the task named "a=b", and "=x" has
        // an empty name, which no handler knows.
        if (equals == std::string::npos)
            HandleFlag(token, *tasks, host);
        else
            HandleSwitch(token.substr(0, equals), token.substr(equals + 1), *tasks, host);
    }
}

void ProcessCommandLine(TMainData* tasks, CommandLineHost& host, const std::string& text) {
    std::vector<std::string> args;
    const int count = ParamCountOf(text);
    // Token 0 is the program path, so parameters are read from 1 through the count.
    for (int i = 1; i <= count; ++i) args.push_back(ParamStrOf(text, i));
    ProcessCommandLine(tasks, host, args);
}

bool IsReloadRequest(const std::vector<std::string>& args) {
    // Only a line of exactly one token counts, in any letter case. In a longer line, /RELOAD is
    // neither a known flag nor a known switch, so ForwardedLineRefusal refuses it.
    return args.size() == 1 && SameText(args.front(), kReloadRequest);
}

std::string CommandLineUsage() {
    return "Switches (names and ON/OFF in any letter case; task and group names exact):\n"
           "  /RUNTASKBYID=ID     start the task with this ID\n"
           "  /RUNTASK=NAME       start every task of this name\n"
           "  /RUNGROUP=GROUP     start the tasks of this group (\"All Tasks\": every task)\n"
           "  /RUNALL             start every task that belongs to no group\n"
           "  /EXITWHENIDLE       end the program once no task has run for a while\n"
           "  /EXIT               close the program as the user would\n"
           "  /EXITNOW            end the program at once, without waiting for runs\n"
           "  /SILENT=ON|OFF      runs use the silent alert settings, or no longer\n"
           "  /SUSPEND=ON|OFF     suspend every run, or resume them\n"
           "  /SYSTEMSTARTUP      started at log-on: run the log-on rules and pause the\n"
           "                      time rules for the configured minutes\n"
           "  /ICON=ON|OFF        show or hide the tray icon (stored)\n"
           "  /SHOWABOUTBOX       show the About box\n"
           "  /HELP, /?           show this help\n";
}

}  // namespace qb
