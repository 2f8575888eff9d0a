// The guards of a run: checks that stop it before it does harm that the rules of the
// storages could not see coming. A destination on a disk that is not mounted, a source
// that is empty because its disk is not mounted, and a run that would delete most of a
// backup at once all look like ordinary work file by file; seen as a whole they are
// accidents. Each guard that refuses writes one error line and stops the run before it
// changed anything.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/AppHost.h"
#include "engine/run/MainThread.h"
#include "engine/run/RememberedDestination.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/Storage.h"
#include "model/task/Task.h"
#include "platform/Mounts.h"
#include "platform/files/FileUtils.h"

namespace qb {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether `list` has an entry below `folder` (ending in "/"); any entry when `folder`
// is empty.
bool ListsFilesBelow(const TIndexList& list, const std::string& folder) {
    for (const TIndexFileItem& entry : list)
        if (StartsWith(entry.FileName, folder)) return true;
    return false;
}

// Whether the folder holds anything but `ignored`; errno in `error` (0 when read).
bool FolderHasEntries(const std::string& folder, const std::string& ignored, int& error) {
    error = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error = errno;
        return false;
    }
    bool found = false;
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == ".." || name == ignored) continue;
        found = true;
        break;
    }
    if (!found && errno != 0) error = errno;
    ::closedir(dir);
    return found;
}

}  // namespace

bool TTaskThread::ConfirmGuardedStep(const std::string& question) {
    // A dry run asks nothing: the refusal it records is what a run would meet.
    if (!task_.ManualRun || DryRun()) return false;
    FlushHandOver();
    bool confirmed = false;
    mainThread_.synchronize([&] { confirmed = host_.ConfirmGuardedStep(task_, question); });
    return confirmed;
}

void TTaskThread::ChooseDateRules() {
    bool twoSecond = false;
    for (int i = 0; i < task_.SourceCount() && !twoSecond; ++i)
        twoSecond = KeepsTwoSecondTimes(task_.SourcePath(i));
    if (!twoSecond && task_.DestType == dtLocal)
        twoSecond = KeepsTwoSecondTimes(task_.DestinationFolder(-1));
    storage_->SetTwoSecondVolume(twoSecond);
}

bool TTaskThread::GuardDestinationPlace() {
    if (task_.DestType != dtLocal) return true;
    const std::string destination = task_.DestinationFolder(-1);

    const std::string bareMountFolder = MissingFolderOnMountPointFolder(destination);
    if (!bareMountFolder.empty()) {
        LogEvent(llError,
                 Format(GetLangString("The destination \"%s\" does not exist and would have to be "
                                      "made in \"%s\", where disks are mounted: is its disk "
                                      "mounted? Nothing was changed.",
                                      "strTaskDestinationOnMountFolder"),
                        {destination, bareMountFolder}));
        Terminate();
        return false;
    }

    const std::string identity = VolumeIdentityOfPath(destination);
    if (identity.empty()) return true;  // no volume to tell: nothing to compare
    const RememberedDestination remembered = ReadRememberedDestination(task_.ID);
    // A task whose destination the user changed starts afresh: the place is new by choice.
    if (remembered.folder != destination) {
        destinationIdentity_ = identity;
        return true;
    }
    if (remembered.identity == identity) return true;
    const std::string moved =
        Format(GetLangString("The destination \"%s\" now lies on another volume (%s) than at the "
                             "last good run (%s).",
                             "strTaskDestinationMoved"),
               {destination, identity, remembered.identity});
    if (task_.AcceptNewDestination ||
        ConfirmGuardedStep(moved + " " +
                           GetLangString("Use it as the task's destination from now on?",
                                         "strTaskDestinationMovedAsk"))) {
        LogEvent(llWarning, moved + " " +
                                GetLangString("It was accepted as the new place.",
                                              "strTaskDestinationAccepted"));
        destinationIdentity_ = identity;
        return true;
    }
    LogEvent(llError, moved + " " +
                          Format(GetLangString("Is its disk mounted? Nothing was changed. To use "
                                               "the new place, run: quillbarrow-cli run %s "
                                               "--accept-new-destination",
                                               "strTaskDestinationMovedRefused"),
                                 {task_.ID}));
    Terminate();
    return false;
}

void TTaskThread::RememberDestinationPlace() {
    if (destinationIdentity_.empty() || DryRun()) return;
    if (!StoreRememberedDestination(task_.ID, {task_.DestinationFolder(-1), destinationIdentity_}))
        LogEvent(llWarning, GetLangString("The destination's volume could not be remembered.",
                                          "strTaskDestinationNotRemembered"));
    destinationIdentity_.clear();
}

bool TTaskThread::GuardEmptySources() {
    if (task_.AllowEmptySource) return true;
    const bool destinationIndexed =
        storage_->IndexLoaded(toDestination) && !storage_->DestinationIndex.Empty();
    const bool sourceIndexed = storage_->IndexLoaded(toSource) && !storage_->SourceIndex.Empty();
    if (!destinationIndexed && !sourceIndexed) return true;  // nothing to lose yet
    for (int i = 0; i < task_.SourceCount(); ++i) {
        const std::string root = task_.SourcePath(i);
        int error = 0;
        // The source side's own index file lies in the first source; alone it is no
        // content.
        if (FolderHasEntries(root, task_.IndexFileName(), error)) continue;
        // Only a source whose files the indexes know can be mistaken for deleted files.
        const std::string counterpart =
            task_.DestType == dtLocal ? task_.DestinationPathOf(root) : std::string();
        const bool known =
            (destinationIndexed && ListsFilesBelow(storage_->DestinationIndex, counterpart)) ||
            (sourceIndexed && ListsFilesBelow(storage_->SourceIndex, root));
        if (!known) continue;
        const std::string state =
            error == 0 ? GetLangString("looks empty", "strTaskSourceLooksEmpty")
                       : Format(GetLangString("can't be read (%s)", "strTaskSourceUnreadable"),
                                {std::strerror(error)});
        LogEvent(llError,
                 Format(GetLangString("The source \"%s\" %s while the index lists files from it: "
                                      "the source looks empty: is its disk mounted? Nothing was "
                                      "changed (a task whose source may be empty allows it in its "
                                      "options: AllowEmptySource).",
                                      "strTaskSourceEmptyRefused"),
                        {root, state}));
        Terminate();
        return false;
    }
    return true;
}

bool TTaskThread::ObsoleteShareAllowed(TDirection direction) {
    const std::int32_t limit = task_.ObsoleteDeletionLimit;
    if (limit <= 0 || limit >= 100 || task_.DeleteKind == adkLeave) return true;
    if (!storage_->IndexLoaded(direction) || DiskSpanned() || task_.CompressionActive())
        return true;
    const TIndexList& list = storage_->IndexList(direction);
    if (list.Empty()) return true;
    // What the obsolete handling would take: unseen entries whose file is still there
    // (a server's files are counted without asking it).
    const bool local = direction == toSource || task_.DestType == dtLocal;
    std::size_t obsolete = 0;
    for (const TIndexFileItem& entry : list) {
        if (entry.Seen) continue;
        if (local && !ReadEntryFacts(entry.FileName).exists) continue;
        ++obsolete;
    }
    const std::size_t total = list.Count();
    if (obsolete * 100 <= total * static_cast<std::size_t>(limit)) return true;
    const std::string text =
        Format(GetLangString("%d of the %d files the index lists would be deleted or moved away "
                             "as obsolete, more than the task allows (%d percent).",
                             "strTaskObsoleteShareExceeded"),
               {static_cast<std::int64_t>(obsolete), static_cast<std::int64_t>(total), limit});
    if (ConfirmGuardedStep(text + " " +
                           GetLangString("Handle them anyway?", "strTaskObsoleteShareAsk")))
        return true;
    LogEvent(llError, text + " " +
                          GetLangString("No obsolete file was touched; is a source disk missing? "
                                        "The limit is the task's ObsoleteDeletionLimit.",
                                        "strTaskObsoleteShareRefused"));
    return false;
}

}  // namespace qb
