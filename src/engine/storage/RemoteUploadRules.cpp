/*
 * Decides, for one source file about to be uploaded over whatever the server holds at its remote
 * path, whether to upload it, skip it or fail because the run was stopped. The source's date is
 * compared with the date the destination index holds for the remote path. From that comparison the
 * function may call `saveVersion` to keep the remote copy before going on. It then applies the
 * equal-date size rule, the empty-source rule and the in-use rule, writing a line and asking the
 * user through the storage at each warning. A stop answered to any question surfaces as Fail at
 * the next `Stopped()` check.
 */
#include "engine/storage/RemoteUploadRules.h"

#include "common/Format.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "model/task/Task.h"
#include "platform/files/FileUtils.h"

namespace qb {

std::string RemoteCopyFailureText() {
    return GetLangString(
        "Can't copy file \"%s\" to \"%s\"! (Description: %s; System error code: %d).",
        "strBackupFileCopyError");
}

RemoteUploadDecision DecideRemoteUpload(TCustomStorage& storage, const std::string& local,
                                        const std::string& remote, RemoteCopyFacts copy, bool inUse,
                                        std::int64_t size,
                                        const std::function<RemoteCopyFacts()>& saveVersion) {
    const TTask& task = storage.Task();
    const bool synchronize = task.TaskAction == taSynchronize;
    if (copy.Exists) {
        // Without a loaded destination index there is no remote date to compare, so an existing
        // copy counts as older than the source and is replaced.
        int comparison = 1;  // the source is newer
        if (storage.IndexLoaded(toDestination))
            comparison = storage.CompareDates(
                FileDate(local), storage.IndexedDate(remote, toDestination), true, toDestination);
        const bool older = comparison < 0;
        const bool newer = comparison > 0;
        // A version is never kept in a synchronisation or for an equal date. `copy` is replaced by
        // what `saveVersion` reports is left at `remote`, so the size tests below see the state
        // after the version was kept.
        if (!synchronize && ((older && task.BackupOverwriteNeverDestination) ||
                             (newer && inUse && task.BackupCopyInUseFiles) || (newer && !inUse)))
            copy = saveVersion();
        // Keeping a version may take long, and the run may have been stopped meanwhile.
        if (storage.Stopped()) return RemoteUploadDecision::Fail;
        if (older) {
            if (synchronize) return RemoteUploadDecision::Skip;
            // With this flag set, an older source still overwrites the copy after the warning.
            // Without it the file is skipped.
            if (task.BackupOverwriteNeverDestination) {
                const std::string text = Format(
                    GetLangString(
                        "Overwriting newer destination file \"%s\" by older source file \"%s\".",
                        "strBackupFileOverwritingNewer"),
                    {local, remote});
                storage.Line(llWarning, text);
                // A stop answer terminates the run through `TCustomStorage::Ask`, which turns into
                // Fail at the check below.
                storage.Ask(akWarning, kButtonsContinueStop, text);
            } else {
                const std::string text =
                    Format(GetLangString("Skipping older file \"%s\" (than \"%s\").",
                                         "strBackupFileSkipOlder"),
                           {local, remote});
                storage.Line(llWarning, text);
                storage.Ask(akWarning, kButtonsContinueStop, text);
                return RemoteUploadDecision::Skip;
            }
        } else if (!newer) {
            // For equal dates, a remote copy at least as big counts as unchanged. For example,
            // source 100 bytes over remote 100 or 150 is skipped. An unknown size of -1 lies below
            // any source size and goes on to the bigger-source rule.
            if (copy.Size >= size) {
                if (task.LogIncludeSkipping() && !synchronize)
                    storage.Line(llSkipped, Format(GetLangString("Skipping unchanged \"%s\".",
                                                                 "strBackupFileSkipUnchanged"),
                                                   {local}));
                storage.Report(RunEventKind::SkippedUnchanged, local, remote);
                return RemoteUploadDecision::Skip;
            }
            if (!task.OptionsDontSkipIfDateEqButSrcBiggerDst) {
                storage.Line(
                    llWarning,
                    Format("Skipping file %s. Modification dates are equal, but destination size "
                           "is less than source size.",
                           {local}));
                return RemoteUploadDecision::Skip;
            }
            storage.Line(llWarning,
                         Format("Modification dates are equal, but according to Task's settings "
                                "program overwriting destination file with bigger source file "
                                "(%s).",
                                {local}));
        }
    }

    // This only applies when the remote size is known and positive. For example, a 0-byte source
    // over a 512-byte copy warns; over an unknown size of -1 it does not.
    if (size == 0 && copy.Size > 0) {
        const std::string text =
            task.CopyIfSourceLengthIsZero
                ? Format(GetLangString(
                             "Copying empty source file \"%s\" over non-empty destination \"%s\".",
                             "strBackupFileCopyEmptySource"),
                         {local, remote})
                : Format(GetLangString("Skipping copying empty source file \"%s\" over non-empty "
                                       "destination \"%s\".",
                                       "strBackupFileCopySkipEmptySource"),
                         {local, remote});
        storage.Line(llWarning, text);
        storage.Ask(akWarning, kButtonsContinueStop, text);
        if (!task.CopyIfSourceLengthIsZero) return RemoteUploadDecision::Skip;
    }
    if (storage.Stopped()) return RemoteUploadDecision::Fail;

    // In-use files are copied only when the task allows it; any other file is announced as a plain
    // copy.
    if (inUse) {
        const std::string text =
            task.BackupCopyInUseFiles
                ? Format(GetLangString("Copying in use file \"%s\" to \"%s\".",
                                       "strBackupFileCopyInUse"),
                         {local, remote})
                : Format(GetLangString("Skipping in use file \"%s\".", "strBackupFileSkipInUse"),
                         {local});
        storage.Line(llWarning, text);
        storage.Ask(akWarning, kButtonsContinueStop, text);
        if (!task.BackupCopyInUseFiles) return RemoteUploadDecision::Skip;
    } else {
        const std::string text = Format(
            GetLangString("Copying \"%s\" to \"%s\".", "strBackupFileCopy"), {local, remote});
        storage.Line(llFileOperation, text);
        storage.Ask(akFileOperation, kButtonsContinueStop, text);
    }
    // This last check catches a stop answered to the question just asked.
    return storage.Stopped() ? RemoteUploadDecision::Fail : RemoteUploadDecision::Upload;
}

}  // namespace qb
