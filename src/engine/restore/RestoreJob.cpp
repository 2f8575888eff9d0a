// Planning and carrying out a restore.

#include "engine/restore/RestoreJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "common/Utils.h"
#include "engine/restore/OutsideDecryptor.h"
#include "engine/restore/ZipArchiveReader.h"
#include "engine/storage/FileVersions.h"

namespace qb {
namespace {

// True when `path` is covered by a wanted entry: equal to it, or below it as a folder. Trailing
// slashes are stripped first, so "docs/" matches "docs" and "docs/a.txt" but not "docsx/a.txt"; an
// entry of only slashes becomes empty and covers everything.
bool Selected(const std::string& path, const std::vector<std::string>& wanted,
              std::vector<bool>& used) {
    // An empty request selects every file and leaves `used` alone.
    if (wanted.empty()) return true;
    bool any = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // A copy, so trailing slashes can be stripped without touching the request.
        std::string prefix = wanted[i];
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        if (prefix.empty() || path == prefix ||
            (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
             path[prefix.size()] == '/')) {
            // No early return: every entry that covers this path is marked, so PlanRestore reports
            // as unmatched only entries that covered no file at all.
            used[i] = true;
            any = true;
        }
    }
    return any;
}

// Everything up to and including the last '/', or "" for a bare name: "a/b/c.txt" gives "a/b/".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The part after the last '/': "a/b/c.txt" gives "c.txt".
std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Describe(int code) {
    return std::strerror(code);
}

// Copies the bytes of `source` to `fd`.
bool CopyBytes(const std::string& source, int fd, const std::atomic<bool>* stop,
               std::string& error) {
    // Reads the source in 256 KiB chunks and writes each fully to `fd`, which stays open for the
    // caller; on any failure `error` says which side failed.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot open \"" + source + "\": " + Describe(errno);
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    for (;;) {
        // The stop flag is looked at once per chunk, so a stop takes effect within one chunk.
        if (stop && stop->load()) {
            error = "stopped";
            ok = false;
            break;
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // An interrupted read is retried; any other error ends the copy.
            if (errno == EINTR) continue;
            error = "cannot read \"" + source + "\": " + Describe(errno);
            ok = false;
            break;
        }
        // write may take only part of a chunk, so this loops until the whole chunk is out.
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t wrote = ::write(fd, buffer.data() + done, std::size_t(got - done));
            if (wrote < 0) {
                // `done` is unchanged here, so the retry writes from the same offset.
                if (errno == EINTR) continue;
                error = "cannot write the restored file: " + Describe(errno);
                ok = false;
                break;
            }
            done += wrote;
        }
        if (!ok) break;
    }
    ::close(in);
    return ok;
}

// Renames the file at `target` to a stamped version name beside it.
bool KeepAsVersion(const std::string& target, std::string& kept, std::string& error) {
    const std::string folder = FolderOf(target);
    TDateTime moment = Now();
    // The moment is stepped one second at a time (1/86400 of a day) up to 3600 times, skipping
    // names that already exist: when names for now and now+1s are taken, the copy is kept under
    // now+2s.
    for (int attempt = 0; attempt < 3600; ++attempt, moment += 1.0 / 86400.0) {
        kept = KeptCopyName(folder, target, kVersionWord, moment);
        struct stat st {};
        // lstat, so even a dangling symbolic link counts as a taken name.
        if (::lstat(kept.c_str(), &st) == 0) continue;
        // A failed rename stops at once with its errno; only a taken name moves on to the next
        // second.
        if (::rename(target.c_str(), kept.c_str()) == 0) return true;
        error = "cannot keep \"" + target + "\" as \"" + kept + "\": " + Describe(errno);
        return false;
    }
    error = "no free version name beside \"" + target + "\"";
    return false;
}

// Without a moment the tree is restored as it is now: a file gone from the mirror comes
// back (as its newest kept copy) only when it was named itself.
const FileState* LatestState(const std::vector<FileState>& states, const std::string& path,
                             const std::vector<std::string>& wanted) {
    // A path equal to the request's entry is needed for a gone file: naming a folder that held it
    // does not bring it back.
    const FileState* latest = RestoreCatalogue::Latest(states);
    if (!latest || latest->Kind == StateKind::Current) return latest;
    return std::find(wanted.begin(), wanted.end(), path) != wanted.end() ? latest : nullptr;
}

}  // namespace

// Builds one PlannedFile per selected catalogue path that has a state, in the catalogue's order,
// and decides its action by comparing the stored state with what lies at the target now; a target
// that does not exist keeps the default Write.
RestorePlan PlanRestore(const RestoreCatalogue& catalogue, const RestoreRequest& request) {
    RestorePlan plan;
    std::vector<bool> used(request.Paths.size(), false);
    for (const auto& [path, states] : catalogue.Files()) {
        if (!Selected(path, request.Paths, used)) continue;
        const FileState* state = request.AsOf ? RestoreCatalogue::StateAsOf(states, *request.AsOf)
                                              : LatestState(states, path, request.Paths);
        if (!state) continue;
        PlannedFile file;
        file.Path = path;
        file.State = *state;
        file.Target = request.TargetOf(path);
        struct stat st {};
        // lstat does not follow links, so a symbolic link at the target is not regular and is
        // refused rather than written through.
        if (::lstat(file.Target.c_str(), &st) == 0) {
            // Converted to the same day-based TDateTime as the stored state, so the two times can
            // be subtracted.
            const TDateTime existing = UnixToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            if (!S_ISREG(st.st_mode)) {
                file.Action = PlannedAction::Refused;
                file.Reason = "\"" + file.Target + "\" exists and is not a regular file";
                plan.Conflicts.push_back(file.Target);
            } else if (st.st_size == state->Size && state->Modified != 0 &&
                       std::fabs(existing - state->Modified) * 86400.0 < 1.0) {
                // Same size and times less than a second apart: a difference of 0.000005 days is
                // 0.432 s, so the file counts as already there. A stored time of 0 (unknown) never
                // counts as unchanged.
                file.Action = PlannedAction::Unchanged;
            } else if (request.Overwrite == OverwriteRule::Always) {
                // Always overwrites even a newer file.
                file.Action = PlannedAction::Overwrite;
            } else if (request.Overwrite == OverwriteRule::Older) {
                // Older overwrites only a strictly older file; an equal or newer one is kept.
                file.Action = existing < state->Modified ? PlannedAction::Overwrite
                                                         : PlannedAction::KeepNewer;
            } else {
                // Never: the target is a conflict, and one conflict makes ExecuteRestore refuse
                // the whole plan.
                file.Action = PlannedAction::Refused;
                file.Reason = "\"" + file.Target + "\" exists";
                plan.Conflicts.push_back(file.Target);
            }
        }
        // Only files that will be written count toward the progress total; a negative stored size
        // counts as 0.
        if (file.Action == PlannedAction::Write || file.Action == PlannedAction::Overwrite)
            plan.BytesToWrite += std::uint64_t(std::max<std::int64_t>(state->Size, 0));
        plan.Files.push_back(std::move(file));
    }
    // Entries that covered no catalogue path are reported back to the user.
    for (std::size_t i = 0; i < request.Paths.size(); ++i)
        if (!used[i]) plan.Unmatched.push_back(request.Paths[i]);
    return plan;
}

// Fetches a local copy of each ZIP archive the plan meets and tries the password on the entry,
// collecting one problem line per failure so ExecuteRestore can refuse before writing anything.
std::vector<std::string> CheckArchives(const RestorePlan& plan, DestinationReader& reader,
                                       const RestoreRequest& request) {
    std::vector<std::string> problems;
    std::set<std::string> checked;
    for (const PlannedFile& file : plan.Files) {
        // Plain stored files (no entry) need no check, and an archive already seen in this loop is
        // not fetched again.
        if (file.State.Entry.empty() || !checked.insert(file.State.StoredAt).second) continue;
        if (file.Action != PlannedAction::Write && file.Action != PlannedAction::Overwrite)
            continue;
        std::string error, local;
        if (!reader.LocalCopyOf(file.State.StoredAt, local, error) ||
            !ZipPasswordOpens(local, file.State.Entry, request.ZipPassword, error))
            problems.push_back(error);
    }
    return problems;
}

RestoreSummary ExecuteRestore(const RestorePlan& plan, DestinationReader& reader,
                              const RestoreRequest& request, const RestoreEvents& events) {
    RestoreSummary summary;
    // Reporting works without a Line callback; the lines are then dropped.
    const auto line = [&](RestoreLineKind kind, const std::string& text) {
        if (events.Line) events.Line(kind, text);
    };
    // A null Stop pointer means the restore can never be stopped.
    const auto stopped = [&] { return events.Stop && events.Stop->load(); };

    // The whole restore is refused before anything is touched; Errors counts the conflicts.
    if (!plan.Conflicts.empty()) {
        for (const std::string& target : plan.Conflicts)
            line(RestoreLineKind::Error, "\"" + target + "\" exists and would be overwritten.");
        line(RestoreLineKind::Error,
             "Nothing was restored: choose another folder or allow overwriting.");
        summary.Refused = true;
        summary.Errors = int(plan.Conflicts.size());
        return summary;
    }
    // Archives are checked only after conflicts, so a plan with conflicts downloads nothing.
    const std::vector<std::string> problems = CheckArchives(plan, reader, request);
    if (!problems.empty()) {
        for (const std::string& problem : problems) line(RestoreLineKind::Error, problem + ".");
        line(RestoreLineKind::Error, "Nothing was restored.");
        summary.Refused = true;
        summary.Errors = int(problems.size());
        return summary;
    }

    // Bytes of the files written so far, for Progress against the plan's BytesToWrite.
    std::uint64_t done = 0;
    for (const PlannedFile& file : plan.Files) {
        // Checked before each file, so files after the stop are left untouched.
        if (stopped()) {
            summary.Stopped = true;
            break;
        }
        if (file.Action == PlannedAction::Unchanged) {
            ++summary.Unchanged;
            continue;
        }
        if (file.Action == PlannedAction::KeepNewer) {
            line(RestoreLineKind::Information,
                 "Skipping \"" + file.Target + "\": the file there is newer.");
            ++summary.Skipped;
            continue;
        }
        // Such a file fails alone; the rest of the plan still goes on.
        if (file.State.Encrypted && request.DecryptCommand.empty()) {
            line(RestoreLineKind::Error,
                 "\"" + file.State.StoredAt +
                     "\" is encrypted and the encryptor's definition has no decryption command; "
                     "it is not restored.");
            ++summary.Errors;
            continue;
        }

        const std::string folder = FolderOf(file.Target);
        std::error_code made;
        // An existing folder is not an error; only a real failure sets `made`.
        std::filesystem::create_directories(folder, made);
        if (made) {
            line(RestoreLineKind::Error,
                 "Cannot create the folder \"" + folder + "\": " + made.message() + ".");
            ++summary.Errors;
            continue;
        }
        // A hidden name beside the target, e.g. "/home/u/.a.txt.qbrestore-Ab12Cd" for
        // "/home/u/a.txt"; being in the same folder lets the final rename replace the target in
        // one step on one file system.
        std::string temporary = folder + "." + NameOf(file.Target) + ".qbrestore-XXXXXX";
        // mkostemp fills in the six X's inside `temporary`; O_CLOEXEC keeps programs started by
        // this process, such as a decryption command, from inheriting the descriptor.
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            line(RestoreLineKind::Error,
                 "Cannot write in \"" + folder + "\": " + Describe(errno) + ".");
            ++summary.Errors;
            continue;
        }
        const std::string from = file.State.Entry.empty() ? "\"" + file.State.StoredAt + "\""
                                                          : "\"" + file.State.Entry + "\" in \"" +
                                                                file.State.StoredAt + "\"";
        // Logged before the data is read, so a failure line always follows its "Restoring" line.
        line(RestoreLineKind::FileOperation,
             "Restoring \"" + file.Target + "\" from " + from + ".");
        std::string error;
        bool ok = false;
        if (file.State.Encrypted) {
            std::string local;
            // The decryptor writes the plain file at the temporary path itself; `fd` is not
            // passed.
            ok = reader.LocalCopyOf(file.State.StoredAt, local, error) &&
                 DecryptWithCommand(request.DecryptCommand, local, temporary, request.CryptPassword,
                                    events.Stop, error);
        } else if (file.State.Entry.empty()) {
            std::string local;
            // A plain stored file is copied byte for byte through the descriptor.
            ok = reader.LocalCopyOf(file.State.StoredAt, local, error) &&
                 CopyBytes(local, fd, events.Stop, error);
        } else {
            std::string local;
            // A ZIP entry is extracted with the request's password into the descriptor.
            ok = reader.LocalCopyOf(file.State.StoredAt, local, error) &&
                 ExtractZipEntry(local, file.State.Entry, request.ZipPassword, fd, events.Stop,
                                 error);
        }
        // Only data written through `fd` is synced; decrypted output was written at the path by
        // the outside command.
        if (ok && !file.State.Encrypted && ::fsync(fd) != 0) {
            error = "cannot write the restored file: " + Describe(errno);
            ok = false;
        }
        ::close(fd);
        // By path: an outside decryptor may have put a new file at the temporary name.
        if (ok) {
            // A mode of 0 means none was stored and becomes 0644; the 07777 mask keeps permission
            // and special bits and drops any file-type bits.
            const mode_t mode = file.State.Mode ? file.State.Mode : 0644;
            const std::int64_t unix = DateTimeToUnix(file.State.Modified);
            // Day-based time times 86400 is seconds; its fractional part is the sub-second, e.g.
            // 1234.25 s gives 250000000 ns.
            const double fraction =
                file.State.Modified * 86400.0 - std::floor(file.State.Modified * 86400.0);
            const timespec modified{unix, long(fraction * 1e9) % 1000000000L};
            // A destination that keeps no times (FTP) leaves the time of the restore.
            const timespec times[2] = {modified, modified};
            // A stored time of 0 means unknown, so the file keeps the time it was written.
            const bool timeKnown = file.State.Modified != 0;
            if (::chmod(temporary.c_str(), mode & 07777) != 0 ||
                (timeKnown && ::utimensat(AT_FDCWD, temporary.c_str(), times, 0) != 0)) {
                error = "cannot set the time and mode of the restored file: " + Describe(errno);
                ok = false;
            }
        }
        // Only an Overwrite keeps the old file; it is renamed aside before the new file is renamed
        // in, so if keeping fails the old file stays and the temporary is removed.
        if (ok && file.Action == PlannedAction::Overwrite) {
            std::string kept;
            ok = KeepAsVersion(file.Target, kept, error);
            if (ok)
                line(RestoreLineKind::FileOperation,
                     "Kept \"" + file.Target + "\" as \"" + kept + "\".");
        }
        // rename replaces the target in one step, so the target never holds a partial file.
        if (ok && ::rename(temporary.c_str(), file.Target.c_str()) != 0) {
            error = "cannot rename into \"" + file.Target + "\": " + Describe(errno);
            ok = false;
        }
        // Any failure removes the temporary file. A failure with stop set is taken as the stop
        // itself, ending the loop without an error line.
        if (!ok) {
            ::unlink(temporary.c_str());
            if (stopped()) {
                summary.Stopped = true;
                break;
            }
            line(RestoreLineKind::Error, "Cannot restore \"" + file.Target + "\": " + error + ".");
            ++summary.Errors;
            continue;
        }
        // Progress is reported after each written file, with the plan's total as the bound.
        ++summary.Written;
        done += std::uint64_t(std::max<std::int64_t>(file.State.Size, 0));
        summary.Bytes = done;
        if (events.Progress) events.Progress(done, plan.BytesToWrite);
    }
    return summary;
}

}  // namespace qb
