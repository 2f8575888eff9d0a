/*
 * Holds the command table of the command-line tool and the helpers every command shares.
 * Commands() builds the table once, as a function-local static, and returns it by reference. The
 * completion scripts and the man page walk that same table, so its entry order is the order those
 * show. Fail and UsageError print one prefixed line to standard error and return an exit code, so
 * a command can write `return Fail(...)`. OpenSettings opens the settings store singleton before a
 * command reads options, and TellRunningCopy asks a running copy to reload and only warns when
 * that fails.
 */
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CommandDaemon.h"
#include "cli/CommandHelp.h"
#include "cli/HistoryCommands.h"
#include "cli/PrefsCommands.h"
#include "cli/RestoreCommands.h"
#include "cli/RunCommands.h"
#include "cli/SettingsCommands.h"
#include "cli/SystemCommands.h"
#include "cli/TaskCommands.h"
#include "host/ProgramHost.h"
#include "platform/SettingsStore.h"

namespace qb::cli {

// The table is built on the first call; C++11 makes that initialisation happen once even with
// several threads. Each entry gives a name, a synopsis, a one-line summary and the handler taking
// the remaining arguments.
const std::vector<CliCommand>& Commands() {
    // Names must match the help entries: the completion scripts and the man page look up a
    // command's options by this name. A synopsis that begins with "ID|NAME" makes completion offer
    // task names as the first argument. "history", whose synopsis starts with "[ID|NAME]", gets
    // none.
    static const std::vector<CliCommand> commands = {
        {"help", "[COMMAND]", "show the help of one command, or of them all", CmdHelp},
        {"options", "[--set 'Key\\Value=data']... [--secret 'Key\\Value']...",
         "print every option as Key\\Value = data; --set changes one and saves; a password only "
         "with --secret, read from standard input",
         CmdOptions},
        {"export", "FILE", "write the whole settings tree to a REGEDIT4 file", CmdExport},
        {"import", "FILE",
         "merge a REGEDIT4 file into the settings (all of it or, on an error, nothing)", CmdImport},
        {"definitions",
         "compressors|encryptors [list | show NAME | add NAME [Field=Value]... | set NAME "
         "Field=Value... | delete NAME | restore-defaults]",
         "the outside archiver and encryptor definitions", CmdDefinitions},
        {"autostart", "on|off|status", "start the desktop program with the desktop session",
         CmdAutostart},
        {"test-email", "[--to ADDRESS]",
         "send the test message with the stored e-mail options; exit 0 only when the server "
         "accepted it",
         CmdTestEmail},
        {"alert-style", "[none | balloons | sound:THEME | email]...",
         "set the alerts of scheduled and manual runs as the initial wizard does (themes "
         "\"Male Voice\", \"Ambient\"); without arguments print them",
         CmdAlertStyle},
        {"import-tasks", "FILE [--list] [--select NAME|ID...]",
         "add the tasks of a settings backup file (all, or those selected; --list only lists "
         "them): new IDs where they collide, \" (2)\" after a name in use, missing groups "
         "created; all or nothing",
         CmdImportTasks},
        {"list", "[--group GROUP] [--json]",
         "list the tasks (of one group; \"\" for those of none), tab-separated with a header",
         CmdList},
        {"show", "ID|NAME [--json] [--show-secrets [--password-stdin]]",
         "print every stored value of a task, its list texts, filters and schedule rules", CmdShow},
        {"add",
         "--name NAME --source DIR... --dest DIR|s3://BUCKET/PREFIX [--endpoint URL] "
         "[--region REGION] [--path-style] [--action backup|sync|move] [--group GROUP] "
         "[--set 'Name=Value']... [--secret NAME]...",
         "create a task (with the include filter \"*.*\") and print its ID; each --secret "
         "value (a password) is read from standard input, one line each",
         CmdAdd},
        {"set", "ID|NAME [--password-stdin] ['Name=Value'...] [--secret NAME]...",
         "change stored values of a task, named as `show` prints them ('Bandwidth\\Use=1'); "
         "passwords only with --secret NAME, read from standard input (after the task's own "
         "password with --password-stdin), never as Name=Value",
         CmdSet},
        {"duplicate", "ID|NAME", "copy a task under a new ID and print that ID", CmdDuplicate},
        {"delete", "ID|NAME [--password-stdin]", "delete a task", CmdDelete},
        {"groups", "[list | add NAME | rename OLD NEW | delete NAME | reorder NAME...]",
         "list the task groups, or change them", CmdGroups},
        {"schedule",
         "ID|NAME [--password-stdin] list | show N | add KIND [NAME=VALUE...] | set N "
         "NAME=VALUE... | enable N | "
         "disable N | remove N",
         "the task's schedule rules with their next runs; KIND: minutely, hourly, daily, weekly, "
         "monthly, once, system-startup, program-startup, system-shutdown; At=HH:MM, Every=N or "
         "any value `schedule ID show N` prints (e.g. add daily At=02:00)",
         CmdSchedule},
        {"filters",
         "ID|NAME [--password-stdin] list | test | add include|exclude [MASKS] [NAME=VALUE...] | "
         "preset NAME | set N "
         "NAME=VALUE... | move N up|down | enable N | disable N | remove N; filters presets",
         "the task's filter rules, top first (new ones go on top); test lists what a run would "
         "take from the sources and why",
         CmdFilters},
        {"sources", "ID|NAME [--password-stdin] list | add FOLDER [--no-subfolders] | remove N",
         "the task's source folders", CmdSources},
        {"run", "ID|NAME [-v|-q|--json] [--dry-run] [--silent] [--accept-new-destination]",
         "run a task in the foreground, Ctrl+C stops it: prints what changed, errors and "
         "warnings and a summary (-v every log line, -q errors only, --json one object per "
         "event and a summary object), a progress line on a terminal; --dry-run lists what the "
         "run would do and changes nothing; exit 0 finished, 1 finished with errors, "
         "2 aborted, 3 not started; --accept-new-destination lets it write to a destination "
         "that now lies on another volume than at its last good run",
         CmdRun},
        {"versions", "ID|NAME PATH [--json]",
         "list every stored state of a file: when it was replaced, its time, size and place",
         CmdVersions},
        {"restore",
         "ID|NAME [PATH...] [--as-of \"YYYY-MM-DD HH:MM\"] [--to FOLDER | --in-place] [--dry-run] "
         "[--overwrite never|older|always] [--json]",
         "bring files back as they were at a moment (default: the latest, into a new folder, never "
         "overwriting); exit codes as `run`",
         CmdRestore},
        {"log", "ID|NAME [--run N | --last]",
         "print the task's lines of its log file; --run N or --last: the lines of one run from "
         "the run history",
         CmdLog},
        {"history", "[ID|NAME] [--limit N] [--json]",
         "the recorded runs, newest first: start, duration, trigger, result, counts, first error",
         CmdHistory},
        {"status", "[--json]",
         "every task with its last run and result, the age of its last good run, its next run "
         "and whether it runs or waits in the run queue; exit 1 when a last run failed or a task "
         "is stale (StaleAfterDays)",
         CmdStatus},
        {"daemon", "[SWITCH...] | --install-service | --uninstall-service",
         "run the scheduler and every trigger without a display until /EXIT, /EXITNOW or "
         "SIGTERM (switches as `send` takes them; when a copy runs already, they go to it and "
         "daemon exits 1); --install-service writes and enables a systemd user service, "
         "--uninstall-service stops, disables and removes it",
         CmdDaemon},
        {"send", "SWITCH...",
         "hand switches (/RUNTASK=NAME, /RUNTASKBYID=ID, /RUNGROUP=GROUP, /RUNALL, /EXIT, "
         "/SUSPEND=ON|OFF ... ; /HELP lists them) to the running copy and wait until it has "
         "taken them; exit 1 with the reason when it refuses them (unknown switch, no such "
         "task, task already running or queued, program ending) or none runs",
         CmdSend},
        {"os-schedule", "ID|NAME show | add TRIGGER | remove",
         "the task's job in the system scheduler (systemd user timer, else crontab), which "
         "starts it while the program is closed; TRIGGER: \"daily 02:00\", \"weekly mon,thu "
         "18:30\", \"monthly 15 03:00\", \"logon\", \"every 15 [HH:MM]\"",
         CmdOsSchedule},
        {"shortcut",
         "ID|NAME [--location desktop|menu|autostart|DIR] [--name NAME] "
         "[--exit-when-idle]",
         "write a desktop launcher that starts the task (replacing one of that name) and "
         "print its path",
         CmdShortcut},
    };
    // Returned by reference, so callers may keep the reference for the life of the program.
    return commands;
}

// Every message goes to standard error with the program prefix. Standard output stays free for
// results and JSON documents that scripts parse.
int Fail(const std::string& message, int code) {
    std::fprintf(stderr, "quillbarrow-cli: %s\n", message.c_str());
    // The code is passed through unchanged, so a command can return Fail(...) as its exit status.
    return code;
}

// Every command-line mistake goes through here, so they all share one exit code that differs from
// a failed action.
int UsageError(const std::string& message) {
    return Fail(message, kExitUsage);
}

// A reload failure is only reported. The function returns nothing, so a command that already saved
// its change still ends with its own exit status.
void TellRunningCopy() {
    std::string error;
    // AskRunningCopyToReload puts its reason in `error`, which is printed after the fixed text.
    if (!AskRunningCopyToReload(&error))
        std::fprintf(stderr, "quillbarrow-cli: the running copy was not told to reload: %s\n",
                     error.c_str());
}

// Commands call this before LoadSettings or any option read; on false they return kExitFailure.
bool OpenSettings() {
    SettingsStore& store = SettingsStore::Instance();
    // OpenProblem is printed even when the store did open. It is a notice, and IsOpen alone
    // decides success.
    if (!store.OpenProblem().empty()) std::fprintf(stderr, "%s\n", store.OpenProblem().c_str());
    // On failure the message names the database path and the store's last error, so the user can
    // see which configuration folder was tried.
    if (!store.IsOpen()) {
        Fail("cannot open the settings at " + store.Path() + ": " + store.LastError());
        return false;
    }
    return true;
}

}  // namespace qb::cli
