// `quillbarrow-cli restore ID|NAME [PATH...] [--as-of MOMENT] [--to FOLDER | --in-place]
// [--dry-run] [--overwrite never|older|always] [--json]`: files brought back as they were
// at a moment. Without --to or --in-place they go to a new folder in the current one;
// an existing file is never overwritten unless --overwrite says so, and then it is kept
// beside itself as a version first.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "cli/JsonOutput.h"
#include "cli/RestoreCommands.h"
#include "cli/RunCommands.h"
#include "cli/TaskCommands.h"
#include "common/Utils.h"
#include "engine/log/TaskLogFile.h"
#include "engine/log/TaskLogLine.h"
#include "engine/restore/RestoreJob.h"
#include "engine/restore/RestoreReport.h"
#include "engine/restore/RestoreTargets.h"
#include "engine/run/TaskRunLock.h"
#include "model/task/Task.h"

namespace qb::cli {

namespace {

// Set only by RequestStop and read by the restore through events.Stop. It is atomic because a
// signal handler writes it while the restore thread reads it.
std::atomic<bool> stopRequested{false};

// The handler does nothing but store the flag, so it stays async-signal-safe.
void RequestStop(int) {
    stopRequested = true;
}

// Ctrl+C, SIGTERM and SIGHUP stop the restore between two blocks of a file; the file
// being written is then removed, so no partial file is left.
class StopOnSignals {
  public:
    // sa_flags stays zero from the value-initialised struct. Each earlier action is saved in
    // previous_ at the same index as its signal in kSignals.
    StopOnSignals() {
        struct sigaction action {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    // The saved actions are put back, so the handler applies only while this object lives, which
    // is around ExecuteRestore.
    ~StopOnSignals() {
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

  private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[3]{};
};

// These names appear in the JSON "action" field and at the start of each dry-run line; a value not
// listed gives "".
const char* ActionName(PlannedAction action) {
    switch (action) {
        case PlannedAction::Write:
            return "write";
        case PlannedAction::Overwrite:
            return "overwrite";
        case PlannedAction::Unchanged:
            return "unchanged";
        case PlannedAction::KeepNewer:
            return "keep-newer";
        case PlannedAction::Refused:
            return "refused";
    }
    return "";
}

// The defaults are: no moment (asOf is empty), a new folder rather than --to or --in-place, and an
// overwrite rule of Never.
struct Options {
    std::string idOrName;
    std::vector<std::string> paths;
    std::optional<TDateTime> asOf;
    std::string to;
    bool inPlace = false;
    bool dryRun = false;
    bool json = false;
    OverwriteRule overwrite = OverwriteRule::Never;
};

// Returns kExitOk or the code from UsageError. The first plain word is the task and every later
// one is a PATH.
int ParseOptions(const Args& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // value takes the next word and moves i past it, so "--to --json" takes "--json" as the
        // folder.
        const auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--as-of") {
            if (!value(text)) return UsageError("restore: --as-of needs \"YYYY-MM-DD HH:MM\"");
            // ParseMoment gives an empty optional for text that is not a moment, and that empty
            // result is refused just below.
            options.asOf = ParseMoment(text);
            if (!options.asOf)
                return UsageError("restore: \"" + text +
                                  "\" is not a moment; give \"YYYY-MM-DD HH:MM[:SS]\"");
        } else if (arg == "--to") {
            if (!value(options.to) || options.to.empty())
                return UsageError("restore: --to needs a folder");
        } else if (arg == "--in-place") {
            options.inPlace = true;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--overwrite") {
            if (!value(text))
                return UsageError("restore: --overwrite needs never, older or always");
            if (text == "never")
                options.overwrite = OverwriteRule::Never;
            else if (text == "older")
                options.overwrite = OverwriteRule::Older;
            else if (text == "always")
                options.overwrite = OverwriteRule::Always;
            else
                return UsageError("restore: --overwrite takes never, older or always, not \"" +
                                  text + "\"");
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("restore: unknown option " + arg);
        } else if (options.idOrName.empty()) {
            options.idOrName = arg;
        } else {
            options.paths.push_back(arg);
        }
    }
    if (options.idOrName.empty()) return UsageError("restore: give a task ID or name");
    // Checked after the loop, so the two options clash in either order.
    if (options.inPlace && !options.to.empty())
        return UsageError("restore: give either --to or --in-place");
    return kExitOk;
}

// Each planned file gets one object. The summary key is added only when a summary is given, so a
// dry run's JSON has none.
void PrintPlanJson(const RestorePlan& plan, const RestoreSummary* summary, bool dryRun) {
    Json document = JsonDocument();
    document["dry_run"] = dryRun;
    Json files = Json::array();
    for (const PlannedFile& file : plan.Files)
        files.push_back({{"path", file.Path},
                         {"target", file.Target},
                         {"action", ActionName(file.Action)},
                         {"stored_at", file.State.StoredAt},
                         {"entry", file.State.Entry},
                         {"modified", JsonDate(file.State.Modified)},
                         {"size", file.State.Size}});
    document["files"] = std::move(files);
    document["unmatched"] = plan.Unmatched;
    if (summary)
        document["summary"] = {{"written", summary->Written}, {"unchanged", summary->Unchanged},
                               {"skipped", summary->Skipped}, {"errors", summary->Errors},
                               {"bytes", summary->Bytes},     {"stopped", summary->Stopped},
                               {"refused", summary->Refused}};
    PrintJson(document, true);
}

}  // namespace

int CmdRestore(const Args& args) {
    Options options;
    if (const int usage = ParseOptions(args, options); usage != kExitOk) return usage;

    OpenedDestination opened;
    int failure = kExitRunNotStarted;
    // A dry run writes nothing and may look while the task runs.
    TaskRunLock lock;
    // A real restore hands OpenDestination the lock, and the lock object lives in this function's
    // scope until it returns.
    if (!OpenDestination(options.idOrName, opened, failure, options.dryRun ? nullptr : &lock))
        return kExitRunNotStarted;
    TTask& task = *opened.Task;

    std::string folder;
    // In place, folder stays empty and TargetRuleOfTask gets the empty text.
    if (!options.inPlace) {
        folder = options.to.empty() ? DefaultRestoreFolderName(task.Name, Now()) : options.to;
        // A relative folder is joined to the current folder: "out" run from /home/u becomes a
        // folder named out inside /home/u.
        if (folder[0] != '/') {
            char cwd[4096];
            if (!::getcwd(cwd, sizeof cwd)) return Fail("the current folder is not readable", 3);
            folder = IncludeTrailingSlash(cwd) + folder;
        }
    }
    RestoreTargetRule targets;
    std::string problem;
    if (!TargetRuleOfTask(task, opened.Layout.DestinationRoot, folder, targets, problem))
        return Fail("restore: " + problem, kExitRunNotStarted);

    RestoreRequest request;
    // Each PATH is turned into a path relative to the destination before planning.
    for (const std::string& path : options.paths)
        request.Paths.push_back(DestinationRelative(opened, path));
    request.AsOf = options.asOf;
    request.Overwrite = options.overwrite;
    request.ZipPassword = opened.Layout.ZipPassword;
    request.DecryptCommand = opened.Layout.DecryptCommand;
    request.CryptPassword = opened.Layout.CryptPassword;
    // targets is captured by reference, and it lives until CmdRestore returns, so it outlasts both
    // planning and the restore.
    request.TargetOf = [&targets](const std::string& relative) {
        return RestoreTargetOf(targets, relative);
    };

    // Planning works from the catalogue alone; nothing is written at this point.
    const RestorePlan plan = PlanRestore(opened.Catalogue, request);
    // A restore that writes is a run of its own: its lines also go to the task's log file.
    std::shared_ptr<SharedLogFile> logFile;
    // The log file is opened only for a restore that writes and only when the task keeps a log.
    if (!options.dryRun && task.LogEnabled())
        logFile = SharedLogFile::Of(ResolveLogFileName(task.LogFileName()));
    // Every message is shaped as a log-file line with the task name and the current time. It goes
    // to standard output only without --json, and to the log file whenever one is open. A failed
    // append is reported on standard error only when it comes with a reason.
    const auto print = [&](const std::string& text) {
        const std::string line = LogFileLine(task.Name, Now(), text);
        if (!options.json) std::printf("%s\n", line.c_str());
        std::string problem;
        if (logFile && !logFile->Append(line, problem) && !problem.empty())
            std::fprintf(stderr, "quillbarrow-cli: %s\n", problem.c_str());
    };
    for (const std::string& path : plan.Unmatched)
        print("WARNING: Nothing stored as \"" + path + "\" at that moment.");
    // With --json an empty plan does not stop here, and the JSON document is still printed.
    // Without it, the exit is clean only when no PATH went unmatched.
    if (plan.Files.empty() && !options.json) {
        print("Nothing to restore.");
        return plan.Unmatched.empty() ? kExitRunClean : kExitRunErrors;
    }

    if (options.dryRun) {
        // The archives are checked against the plan, and nothing is written.
        const std::vector<std::string> problems = CheckArchives(plan, *opened.Reader, request);
        if (options.json) {
            PrintPlanJson(plan, nullptr, true);
        } else {
            for (const PlannedFile& file : plan.Files)
                print(std::string(ActionName(file.Action)) + " \"" + file.Target + "\" <- \"" +
                      file.State.StoredAt +
                      (file.State.Entry.empty() ? "\"" : "\" : \"" + file.State.Entry + "\"") +
                      " (" + MomentText(file.State.Modified) + ", " +
                      std::to_string(file.State.Size) + " bytes)");
            for (const std::string& problem : problems) print("ERROR: " + problem + ".");
            print("Dry run: nothing was written.");
        }
        // Conflicts in the plan or problems in the archives give kExitRunNotStarted. Unmatched
        // paths do not change a dry run's code.
        return plan.Conflicts.empty() && problems.empty() ? kExitRunClean : kExitRunNotStarted;
    }

    print(RestoreStartedText(options.asOf));
    RestoreEvents events;
    events.Stop = &stopRequested;
    events.Line = [&](RestoreLineKind kind, const std::string& text) {
        const char* prefix = kind == RestoreLineKind::Error     ? "ERROR: "
                             : kind == RestoreLineKind::Warning ? "WARNING: "
                                                                : "";
        print(prefix + text);
    };
    // Progress is drawn only when standard error is a terminal and the output is not JSON.
    const bool drawProgress = ::isatty(STDERR_FILENO) == 1 && !options.json;
    events.Progress = [&](std::uint64_t done, std::uint64_t total) {
        // The total-of-0 check keeps the division below from dividing by zero. The percentage uses
        // integer division, so 50 of 200 shows " 25%", and "\r" redraws it on the same line.
        if (!drawProgress || total == 0) return;
        std::fprintf(stderr, "\rRestoring: %3d%%", int(done * 100 / total));
        std::fflush(stderr);
    };
    RestoreSummary summary;
    {
        // The handlers are in place only during ExecuteRestore. Leaving the block puts the earlier
        // actions back before any result is printed.
        StopOnSignals signals;
        summary = ExecuteRestore(plan, *opened.Reader, request, events);
    }
    // Overwrites the progress line with spaces and returns the cursor to its start.
    if (drawProgress) std::fprintf(stderr, "\r              \r");
    if (options.json) {
        PrintPlanJson(plan, &summary, false);
    } else {
        print(RestoreTotalsText(summary));
        print(RestoreEndText(summary));
    }
    std::fflush(stdout);
    // The outcomes are checked in order: refused first, then stopped, then errors or unmatched
    // paths; only when none applies is the restore clean.
    if (summary.Refused) return kExitRunNotStarted;
    if (summary.Stopped) return kExitRunAborted;
    return summary.Errors > 0 || !plan.Unmatched.empty() ? kExitRunErrors : kExitRunClean;
}

}  // namespace qb::cli
