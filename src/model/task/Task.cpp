/*
 * Holds a task's identity, error-flag expiry and folder-monitor wiring. A new task takes the
 * current time as its creation time and a localized default name, then draws a random ID. A single
 * mutex guards the one generator that every task draws from. FoldersToWatch builds the watch list
 * from the expanded source paths and, for a synchronisation, the destination root.
 * RestartFoldersMonitor feeds that list to the owned watcher, and SetFolderWatcher stops the old
 * watcher before replacing it.
 */
#include "model/task/Task.h"

#include <filesystem>
#include <random>

#include "common/language.h"
#include "model/settings/SafeRegistry.h"

namespace qb {

namespace {

// Serialises draws from the one generator shared by every task, so two threads creating tasks
// never step it at the same time.
std::mutex gIdMutex;

// Seeded once per program; IDs need to be unlikely to clash, not secret.
std::mt19937_64& IdGenerator() {
    // The function-local static is built and seeded from random_device only on the first call.
    static std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    // The error_code overload returns false for a missing or unreadable path instead of throwing;
    // an empty path is rejected first.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string EditTaskScratchKey() {
    return std::string(kSettingsRoot) + "\\Temp\\EditTask";
}

TTask::TTask() : Created(Now()), Name(GetLangString("Untitled", "strUntitled")) {
    GenerateTaskId();
}

TTask::~TTask() = default;

void TTask::GenerateTaskId() {
    // Only the first fifteen characters of the table are drawn: an ID never holds "F".
    static const char kTable[] = "1234567890ABCDEF";
    std::uniform_int_distribution<int> draw(0, 14);
    std::string id(21, ' ');
    std::lock_guard<std::mutex> lock(gIdMutex);
    for (char& c : id) c = kTable[draw(IdGenerator())];
    ID = id;
}

std::string TTask::IndexFileName() const {
    return ID + ".idx";
}

bool TTask::ResetErrorFlagIfExpired(TDateTime now) {
    if (!ErrorFlag || !FlagAutoReset) return false;
    // An out-of-range unit keeps this default and is treated as hours.
    double unitsPerDay = 24.0;
    switch (FlagAutoResetUnit) {
        case ertuSeconds:
            unitsPerDay = 86400.0;
            break;
        case ertuMinutes:
            unitsPerDay = 1440.0;
            break;
        case ertuHours:
            unitsPerDay = 24.0;
            break;
        case ertuDays:
            unitsPerDay = 1.0;
            break;
    }
    // The delay is converted to days. For example, 90 minutes gives 90 / 1440 = 0.0625 day, so the
    // flag expires 1.5 hours after ErrorFlagTime.
    const TDateTime resetAt = ErrorFlagTime + FlagAutoResetValue / unitsPerDay;
    if (CompareDateTime(now, resetAt) < 0) return false;
    ErrorFlag = false;
    // The time is cleared together with the flag, so a later flag starts its delay afresh.
    ErrorFlagTime = 0;
    return true;
}

std::vector<std::pair<std::string, bool>> TTask::FoldersToWatch() {
    std::vector<std::pair<std::string, bool>> folders;
    for (int i = 0; i < SourceCount(); ++i) {
        const std::string path = SourcePath(i);
        if (IsFolder(path)) folders.emplace_back(path, SourceIncludesSubfolders(i));
    }
    if (TaskAction == taSynchronize) {
        const std::string root = DestinationFolder(-1);
        // Only a synchronisation also watches the destination root, using the first source's
        // include-subfolders flag.
        if (IsFolder(root)) folders.emplace_back(root, SourceIncludesSubfolders(0));
    }
    return folders;
}

void TTask::SetFolderWatcher(std::unique_ptr<TaskFolderWatcher> watcher) {
    // The outgoing watcher's watches are stopped before the move-assignment destroys it.
    if (watcher_) watcher_->StopWatches();
    watcher_ = std::move(watcher);
}

void TTask::RestartFoldersMonitor() {
    if (!watcher_) return;
    // Watches are stopped even when the monitor is off, so turning FoldersMonitor.Use off and
    // restarting leaves nothing watched.
    watcher_->StopWatches();
    if (!FoldersMonitor.Use) return;
    for (const auto& [folder, subfolders] : FoldersToWatch())
        watcher_->AddWatch(folder, subfolders);
}

}  // namespace qb
