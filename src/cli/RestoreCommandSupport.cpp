// What `restore` and `versions` share: the task's destination read into a catalogue,
// paths and moments as the user types them.

#include <cstdio>

#include "cli/RestoreCommands.h"
#include "cli/TaskCommands.h"
#include "common/Format.h"
#include "common/Utils.h"
#include "engine/restore/RestoreLock.h"
#include "engine/restore/RestoreSource.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb::cli {

bool OpenDestination(const std::string& idOrName, OpenedDestination& opened, int& failure,
                     TaskRunLock* lock) {
    failure = 3;
    if (!LoadTaskCollection()) return false;
    std::string error;
    opened.Task = FindTask(idOrName, error);
    if (!opened.Task) {
        Fail(error, failure);
        return false;
    }
    if (!UnlockTask(*opened.Task, false, error)) {
        Fail(error, failure);
        return false;
    }
    TTask& task = *opened.Task;
    // Taken before the destination is read, so that no run changes it meanwhile.
    if (lock && !TakeRestoreLock(task.ID, task.Name, *lock, error)) {
        Fail(error, failure);
        return false;
    }
    RestoreSourceSettings settings;
    RestoreSource source;
    if (!RestoreSourceOfTask(task, settings, error) ||
        !OpenRestoreSource(settings, source, error)) {
        Fail(error, failure);
        return false;
    }
    opened.Layout = std::move(source.Layout);
    opened.Reader = std::move(source.Reader);
    opened.Catalogue = std::move(source.Catalogue);
    for (const std::string& warning : opened.Catalogue.Warnings())
        std::fprintf(stderr, "quillbarrow-cli: warning: %s\n", warning.c_str());
    return true;
}

std::string DestinationRelative(OpenedDestination& opened, const std::string& path) {
    const std::string& root = opened.Layout.DestinationRoot;
    if (path.empty() || path[0] != '/') return path;
    if (path.compare(0, root.size(), root) == 0) return path.substr(root.size());
    TTask& task = *opened.Task;
    if (task.SourceIndexOf(path) >= 0) {
        const std::string stored = task.DestinationPathOf(path);
        if (stored.compare(0, root.size(), root) == 0) return stored.substr(root.size());
    }
    // A full path elsewhere: as stored below the root when the task keeps the whole path.
    return task.KeepStructureFromRoot ? path.substr(1) : path;
}

std::optional<TDateTime> ParseMoment(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 59;
    char separator = 0;
    int consumed = 0;
    const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &year, &month, &day,
                                   &separator, &hour, &minute, &consumed);
    if (fields < 6 || (separator != ' ' && separator != 'T')) return std::nullopt;
    const std::string rest = text.substr(std::size_t(consumed));
    if (!rest.empty()) {
        int more = 0;
        if (std::sscanf(rest.c_str(), ":%2d%n", &second, &more) != 1 ||
            std::size_t(more) != rest.size())
            return std::nullopt;
    }
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
        return std::nullopt;
    // The whole of the second (or minute) named belongs to it.
    return date + time + 999.0 / 86400000.0;
}

std::string MomentText(TDateTime moment) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", moment);
}

}  // namespace qb::cli
