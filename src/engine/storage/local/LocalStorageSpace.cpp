// The free-space check before each copy: a full removable disk may be exchanged for a
// new one (disk spanning); a full fixed or network disk is retried, by the user or by
// the task's retry settings.

#include <chrono>

#include "common/Format.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/local/CopyAhead.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"
#include "platform/Mounts.h"

namespace qb {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// How long a reading of the free space serves, and the room it must leave beyond the
// file at hand.
constexpr std::int64_t kReadingLifetimeMs = 500;
constexpr std::int64_t kReadingMargin = 64 << 20;

std::int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What a file of `size` bytes takes on a disk at most: whole blocks and its entry.
std::int64_t Footprint(std::int64_t size) {
    constexpr std::int64_t kBlock = 4096;
    return (size + kBlock - 1) / kBlock * kBlock + kBlock;
}

// The mount point shown for a removable disk, as the drive it is.
std::string MountPointOf(const std::string& folder) {
    int error = 0;
    const std::vector<MountEntry> table = ReadMountTable(&error);
    const MountEntry* mount = FindMountOfPath(table, folder, &error);
    return mount ? mount->mountPoint : folder;
}

}  // namespace

bool TLocalStorage::RoomKnown(const std::string& folder, std::int64_t need) const {
    const FreeSpaceReading& r = freeSpace_;
    return need >= 0 && !r.folder.empty() && r.folder == folder &&
           NowMilliseconds() - r.readAtMs < kReadingLifetimeMs &&
           need + r.writtenSince + kReadingMargin < r.free;
}

void TLocalStorage::EnsureFreeSpace(const std::string& source, const std::string& destination,
                                    std::int64_t sourceSize) {
    // A dry run puts nothing on the disk, so it needs no room and asks for no other disk.
    if (DryRun()) return;
    const std::string folder = FolderOf(destination);
    // Reading the free space for every small file of a folder costs a look-up each: the
    // last reading less what was written since serves while it leaves a wide margin.
    // (A disk that another program fills meanwhile is read afresh once a copy meets it.)
    if (RoomKnown(folder, sourceSize)) {
        freeSpace_.writtenSince += Footprint(sourceSize);
        return;
    }
    freeSpace_.folder.clear();
    for (;;) {
        if (Stopped()) return;
        const std::int64_t free = FreeSpaceOf(folder);
        const std::int64_t need = sourceSize >= 0 ? sourceSize : FileSize(source);
        sourceSize = -1;  // the file may change while the user makes room
        if (need < free) {
            freeSpace_ = {folder, free, NowMilliseconds(), Footprint(need)};
            return;
        }
        // Copies made ahead of their turn give their room back before anybody is told
        // that the disk is full.
        if (copyAhead_) copyAhead_->DropAll();

        const int driveType = DriveTypeOfFolder(folder);
        const bool removable = driveType == kDriveRemovable || driveType == kDriveCdRom;
        if (removable && Task().ResolveAlertSettings(TAlertEvent::DiskSpan).Dialog) {
            const std::string text =
                Format(GetLangString("Destination removable disk \"%s:\\\" out of free space (free "
                                     "%d bytes, but needed %d bytes)! Please, insert new disk!",
                                     "strBackupOutOfSpaceRemovable"),
                       {MountPointOf(folder), free, need});
            Line(llWarning, text);
            const std::int32_t answer = Run().AskUser(akDiskSpan, kButtonsRetryStop, text);
            if (answer == arRetry) {
                Run().SetDiskSpanned(true);
                continue;
            }
            if (answer == arStop || answer == arNoDialog) {
                Run().Terminate();
                return;
            }
            return;  // the dialog closed without a button: the copy proceeds
        }

        const std::string text = Format(
            GetLangString("Destination location \"%s\" out of free space (free %d bytes, but "
                          "needed %d bytes)!",
                          "strBackupOutOfSpaceFixed"),
            {folder, free, need});
        Line(llError, text);
        const std::int32_t answer = Run().AskUser(akError, kButtonsRetryStop, text);
        if (answer == arRetry) continue;
        if (answer == arStop) {
            Run().Terminate();
            return;
        }
        const std::int32_t left = Run().RetriesLeft();
        if (left < 1) {
            Run().Terminate();
            return;
        }
        const std::int32_t pause = Task().PauseBeforeRetry;
        if (pause < 1) continue;
        Line(llWarning, Format("Retry attempts left: %d; pause before next retry: %d second(s).",
                               {left, pause}));
        if (Run().PauseFor((2 * std::int64_t(pause) + 1) * 500)) return;
    }
}

}  // namespace qb
