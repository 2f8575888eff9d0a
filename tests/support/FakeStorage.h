#pragma once
// Test doubles for the parts of a run that talk to a destination.
//
// FakeRunServices: a run that records every line, question and progress report, answers
// questions from a script, and can be stopped. For testing storages without a thread.
//
// FakeStorage: a plain storage over real folders (the task's destination root and its
// sources), simple enough to trust in run-sequence tests: it copies files that are new
// or newer, keeps the index files at their real homes through the shared index code,
// records every call in order, and fails on demand:
//   - a full disk: FreeBytes runs out, and a transfer that needs more fails with ENOSPC;
//   - a vanished file: a listed source disappears just before the storage reads it;
//   - an index that cannot be stored, or an index save the storage declines.
// Versions and obsolete files go through the shared policy over the fake's own plain
// file operations, which hold to the containment rule as every storage must.
// The state lives in a FakeStorageState the test keeps, so that it survives the run
// that owns the storage and can be shared by several runs.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "common/Utils.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/IndexFilePlacement.h"
#include "engine/storage/Storage.h"
#include "engine/storage/StorageContainment.h"
#include "engine/storage/StoragePolicy.h"
#include "engine/storage/StorageVolume.h"
#include "model/task/Task.h"
#include "platform/FileAttributes.h"

namespace qb::fakes {

// ---- a run without a thread ----

struct RecordedLine {
    TLogLevel Level;
    std::string Text;
};

struct RecordedQuestion {
    TAlertKind Kind;
    std::string Buttons;
    std::string Text;
};

class FakeRunServices : public TaskRunServices {
  public:
    FakeRunServices(TTask& task, std::string tempFolder)
        : task_(task), tempFolder_(std::move(tempFolder)) {}

    std::vector<RecordedLine> Lines;
    std::vector<RecordedQuestion> Questions;
    // Answers given to the questions in turn; arNoDialog once they are used up.
    std::deque<std::int32_t> Answers;
    std::uint64_t ProgressDone = 0;
    std::string StatusText;
    std::int32_t ErrorCount = 0, WarningCount = 0, RetryErrorCount = 0;

    // The lines of one level, texts only.
    std::vector<std::string> LinesOf(TLogLevel level) const {
        std::vector<std::string> out;
        for (const auto& line : Lines)
            if (line.Level == level) out.push_back(line.Text);
        return out;
    }

    TTask& Task() override { return task_; }
    void LogEvent(TLogLevel level, const std::string& text) override {
        if (level == llWarning) ++WarningCount;
        if (level == llError) {
            ++ErrorCount;
            ++RetryErrorCount;
        }
        Lines.push_back({level, text});
    }
    std::int32_t AskUser(TAlertKind kind, const std::string& buttons,
                         const std::string& text) override {
        Questions.push_back({kind, buttons, text});
        if (Answers.empty()) return arNoDialog;
        std::int32_t answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void SetProgress(const std::string& text, std::uint64_t) override {
        StatusText = text;
        ProgressDone = 0;
    }
    void AddProgress(std::uint64_t bytes) override { ProgressDone += bytes; }
    void SetProgressDone(std::uint64_t bytes) override { ProgressDone = bytes; }
    std::int32_t RetriesLeft() const override {
        std::int32_t left = std::min(task_.MaxNumberOfRetries - RetryErrorCount,
                                     task_.MaxNumberBeforeStop - ErrorCount);
        return std::max(0, left);
    }
    void ResetRetryErrors() override { RetryErrorCount = 0; }
    bool IsStopRequested() const override { return stop_; }
    void Terminate() override { stop_ = true; }
    const std::atomic<bool>& StopFlagRef() const override { return stop_; }
    bool Checkpoint() override { return stop_; }
    bool PauseFor(std::int64_t) override { return stop_; }
    void RegisterChildProcess(pid_t) override {}
    void UnregisterChildProcess(pid_t) override {}
    const std::string& TempFolder() const override { return tempFolder_; }
    bool DiskSpanned() const override { return diskSpanned_; }
    void SetDiskSpanned(bool spanned) override { diskSpanned_ = spanned; }

  private:
    TTask& task_;
    std::string tempFolder_;
    std::atomic<bool> stop_{false};
    bool diskSpanned_ = false;
};

// ---- a storage over real folders ----

struct FakeStorageState {
    // Every call the run made, in order: "Open", "PutFolder <path>", "PutFile <path>",
    // "ProcessObsolete toDestination", "StoreIndexFile toSource" ... Runs of several
    // tasks may share one state: their worker threads add under CallsMutex; a test reads
    // Calls once the runs have ended.
    std::vector<std::string> Calls;
    mutable std::mutex CallsMutex;

    // ---- injectable failures ----
    // Bytes the destination can still take; unlimited when unset. Every transfer that
    // needs more fails as on a full disk, and every stored file uses some up.
    std::optional<std::uint64_t> FreeBytes;
    // Source files that disappear just before the storage reads them.
    std::set<std::string> VanishBeforeRead;
    bool FailIndexStore = false;    // StoreIndexFile fails as on a full disk
    bool DeclineIndexSave = false;  // PrepareIndexSave answers false

    // The calls whose text begins with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::lock_guard lock(CallsMutex);
        std::vector<std::string> out;
        for (const auto& call : Calls)
            if (call.rfind(prefix, 0) == 0) out.push_back(call);
        return out;
    }
};

inline const char* DirectionName(TDirection direction) {
    return direction == toDestination ? "toDestination" : "toSource";
}

// The date the engine compares: last-write time, two-second local time; 0 when missing.
inline TDateTime FakeFileDate(const std::string& path) {
    FileFacts facts;
    if (!ReadFileFacts(path, facts, nullptr, ReadArchive::Skip) || facts.IsFolder()) return 0;
    TDateTime date = FileTimeToDateTime(facts.modified.sec, facts.modified.nsec);
    return date < 0 ? 0 : date;
}

inline bool FakeFileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

inline std::string FakeReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class FakeStorage : public TCustomStorage, private StorageVolume {
  public:
    FakeStorage(TTask& task, TaskRunServices& run, std::shared_ptr<FakeStorageState> state)
        : TCustomStorage(task, run), state_(std::move(state)), policy_(*this, *this) {}

    FakeStorageState& State() { return *state_; }

    void Open() override { Note("Open"); }
    void Close() override { Note("Close"); }

    bool PutFolder(const std::string& sourceFolder) override {
        Note("PutFolder " + sourceFolder);
        return MakeFolder(Task().DestinationPathOf(sourceFolder));
    }
    bool GetFolder(const std::string& destinationFolder) override {
        Note("GetFolder " + destinationFolder);
        return MakeFolder(Task().SourcePathOf(destinationFolder));
    }

    bool PutFile(const std::string& sourceFile) override {
        Note("PutFile " + sourceFile);
        if (!MayTransfer(sourceFile, toDestination)) return false;
        const std::string target = Task().DestinationPathOf(sourceFile);
        if (Task().TaskAction == taSynchronize)
            RecordIndexEntry(sourceFile, toSource, FakeFileDate(sourceFile));
        const std::uint64_t size = FileSizeOf(sourceFile);
        bool done = Transfer(sourceFile, target, toDestination, Task().TaskAction == taMove);
        Run().AddProgress(size);
        // Dated after the transfer, as a storage does: a vanished source records nothing.
        RecordIndexEntry(target, toDestination, FakeFileDate(sourceFile));
        return done;
    }
    bool GetFile(const std::string& destinationFile) override {
        Note("GetFile " + destinationFile);
        if (!MayTransfer(destinationFile, toSource)) return false;
        const std::string target = Task().SourcePathOf(destinationFile);
        RecordIndexEntry(destinationFile, toDestination, FakeFileDate(destinationFile));
        bool done = Transfer(destinationFile, target, toSource, false);
        Run().AddProgress(FileSizeOf(destinationFile));
        RecordIndexEntry(target, toSource, FakeFileDate(destinationFile));
        return done;
    }

    bool PutEncryptedFile(const std::string& sourceFile, std::string& prepared) override {
        Note("PutEncryptedFile " + sourceFile);
        return Place(prepared, Task().AddProcessingExtension(Task().DestinationPathOf(sourceFile)));
    }
    bool PutCompressedFile(const std::string& sourceFile, std::string& prepared) override {
        Note("PutCompressedFile " + sourceFile);
        return Place(prepared, Task().AddProcessingExtension(Task().DestinationPathOf(sourceFile)));
    }
    bool PutArchive(std::string& prepared) override {
        Note("PutArchive");
        return Place(prepared, Task().ArchiveFileName());
    }
    bool PutEncryptedArchive(std::string& prepared) override {
        Note("PutEncryptedArchive");
        return Place(prepared, Task().EncryptedArchiveFileName());
    }

    bool StoreIndexFile(const std::string& writtenFile, TDirection direction) override {
        Note(std::string("StoreIndexFile ") + DirectionName(direction));
        int error = 0;
        bool ok = !state_->FailIndexStore;
        if (!ok) error = ENOSPC;
        if (ok) ok = InstallIndexFile(writtenFile, IndexHome(direction), &error);
        if (!ok) LogCopyError(writtenFile, IndexHome(direction) + Task().IndexFileName(), error);
        ::unlink(writtenFile.c_str());
        return ok;
    }
    bool LocateIndexForLoad(const std::string& name, std::string& path,
                            TDirection direction) override {
        Note(std::string("LocateIndexForLoad ") + DirectionName(direction));
        path = IndexHome(direction) + name;
        return true;
    }
    bool PrepareIndexSave(const std::string&, std::string&, TDirection direction) override {
        Note(std::string("PrepareIndexSave ") + DirectionName(direction));
        return !state_->DeclineIndexSave;
    }
    bool DiscardIndex(TDirection direction) override {
        Note(std::string("DiscardIndex ") + DirectionName(direction));
        return ::unlink((IndexHome(direction) + Task().IndexFileName()).c_str()) == 0;
    }

    void SaveVersion(const std::string& destinationFile) override {
        Note("SaveVersion " + destinationFile);
        policy_.SaveVersion(destinationFile);
    }

    void ProcessObsolete(TDirection direction) override {
        Note(std::string("ProcessObsolete ") + DirectionName(direction));
        policy_.ProcessObsolete(direction);
    }

    bool MayTransfer(const std::string& file, TDirection direction) override {
        return MayTransferByIndex(file, direction, [&] {
            return FakeFileExists(direction == toDestination ? Task().DestinationPathOf(file)
                                                             : Task().SourcePathOf(file));
        });
    }

  private:
    // ---- StorageVolume over std::filesystem ----
    std::vector<std::string> SideRoots(TDirection side) override { return IndexEntryRoots(side); }
    std::string VersionsArchiveFolder() override {
        return IncludeTrailingSlash(Task().VersionsArchivePath());
    }
    std::string DeletedFilesArchiveFolder() override {
        return IncludeTrailingSlash(Task().DeletedFilesArchivePath());
    }
    bool FileExists(const std::string& path) override { return FakeFileExists(path); }
    bool ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) override {
        entries.clear();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            entries.push_back({entry.path().filename().string(), -1,
                               entry.is_directory() && !entry.is_symlink()});
        return !ec;
    }
    bool MakeFolders(const std::string& folder, VolumeError& error) override {
        if (!MayChange(folder, true)) return Refused(error);
        return MakeFolder(folder) || Refused(error, EIO);
    }
    bool RenameFile(const std::string& from, const std::string& to, VolumeError& error) override {
        if (!MayChange(from, false) || !MayChange(to, false)) return Refused(error);
        if (std::filesystem::exists(std::filesystem::symlink_status(to)))
            return Refused(error, EEXIST);
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        return !ec || Refused(error, ec.value());
    }
    bool DeleteFile(const std::string& path, VolumeError& error) override {
        if (!MayChange(path, false)) return Refused(error);
        return ::unlink(path.c_str()) == 0 || Refused(error, errno);
    }
    bool RemoveFolder(const std::string& folder, VolumeError& error) override {
        if (!MayChange(folder, false)) return Refused(error);
        return ::rmdir(ExcludeTrailingSlash(folder).c_str()) == 0 || Refused(error, errno);
    }
    bool HasTrash() const override { return false; }
    bool TrashFile(const std::string& path, VolumeError& error, bool&) override {
        return DeleteFile(path, error);
    }

    // The containment rule, checked plainly: below a root of the run, and no link on the
    // way from that root. `orRoot` lets a root itself through (a folder to be made).
    bool MayChange(const std::string& path, bool orRoot) {
        std::vector<std::string> roots = IndexEntryRoots(toDestination);
        for (const auto& root : IndexEntryRoots(toSource)) roots.push_back(root);
        roots.push_back(VersionsArchiveFolder());
        roots.push_back(DeletedFilesArchiveFolder());
        for (const auto& root : roots) {
            if (orRoot && IncludeTrailingSlash(path) == root) return true;
            const auto relative = ContainedRelative(path, root);
            if (!relative) continue;
            std::string walked = ExcludeTrailingSlash(root);
            std::stringstream parts(ExcludeTrailingSlash(*relative));
            std::string part;
            while (std::getline(parts, part, '/')) {
                walked += "/" + part;
                if (std::filesystem::is_symlink(walked) && walked != path) return false;
            }
            return true;
        }
        return false;
    }
    static bool Refused(VolumeError& error, int code = EPERM) {
        error.Code = code;
        error.Description = std::strerror(code);
        return false;
    }

    void Note(const std::string& call) {
        std::lock_guard lock(state_->CallsMutex);
        state_->Calls.push_back(call);
    }

    std::string IndexHome(TDirection direction) {
        return IncludeTrailingSlash(direction == toDestination ? Task().DestinationFolder(-1)
                                                               : Task().SourcePath(0));
    }

    static std::uint64_t FileSizeOf(const std::string& path) {
        FileFacts facts;
        if (!ReadFileFacts(path, facts, nullptr, ReadArchive::Skip)) return 0;
        return facts.IsFolder() ? 0 : std::uint64_t(facts.size);
    }

    static bool MakeFolder(const std::string& folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return !ec;
    }

    void LogCopyError(const std::string& from, const std::string& to, int error) {
        Run().LogEvent(llError, Format("Can't copy file \"%s\" to \"%s\"! (Description: %s; "
                                       "System error code: %d).",
                                       {from, to, std::strerror(error), error}));
    }

    // Takes `size` bytes of the free space; false (and a level-7 line) on a full disk.
    bool Reserve(const std::string& target, std::uint64_t size) {
        if (!state_->FreeBytes) return true;
        if (size < *state_->FreeBytes) {
            *state_->FreeBytes -= size;
            return true;
        }
        Run().LogEvent(llError, Format("Destination location \"%s\" out of free space (free %d "
                                       "bytes, but needed %d bytes)!",
                                       {target, *state_->FreeBytes, size}));
        return false;
    }

    // Copies (or moves) `from` over `to` when `to` is missing or older.
    bool Transfer(const std::string& from, const std::string& to, TDirection direction, bool move) {
        if (state_->VanishBeforeRead.count(from) != 0) ::unlink(from.c_str());
        if (!FakeFileExists(from)) {
            LogCopyError(from, to, ENOENT);
            return false;
        }
        if (FakeFileExists(to)) {
            const TDateTime source = FakeFileDate(from);
            const TDateTime target =
                IndexLoaded(direction) ? IndexedDate(to, direction) : FakeFileDate(to);
            if (SameDateTime(source, target)) {
                Run().LogEvent(llSkipped, Format("Skipping unchanged \"%s\".", {from}));
                return false;
            }
            if (source < target) {
                if (Task().TaskAction != taSynchronize)
                    Run().LogEvent(llWarning,
                                   Format("Skipping older file \"%s\" (than \"%s\").", {from, to}));
                return false;
            }
            SaveVersion(to);
        }
        if (!MayChange(to, false) || std::filesystem::is_symlink(to)) {
            LogCopyError(from, to, EPERM);
            return false;
        }
        if (!Reserve(to, FileSizeOf(from))) return false;
        MakeFolder(std::filesystem::path(to).parent_path().string());
        Run().LogEvent(
            llFileOperation,
            Format(move ? "Moving \"%s\" to \"%s\"." : "Copying \"%s\" to \"%s\".", {from, to}));
        std::error_code ec;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) {
            std::filesystem::last_write_time(to, std::filesystem::last_write_time(from, ec), ec);
        }
        if (ec) {
            LogCopyError(from, to, ec.value());
            return false;
        }
        if (move) ::unlink(from.c_str());
        return true;
    }

    // Moves a file the run prepared in its temporary folder to `target`.
    bool Place(std::string& prepared, const std::string& target) {
        if (!Reserve(target, FileSizeOf(prepared))) return false;
        MakeFolder(std::filesystem::path(target).parent_path().string());
        std::error_code ec;
        std::filesystem::copy_file(prepared, target,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            Run().LogEvent(llError,
                           Format("Can't move file \"%s\" to \"%s\"!", {prepared, target}));
            return false;
        }
        ::unlink(prepared.c_str());
        Run().LogEvent(llFileOperation, Format("Moving \"%s\" to \"%s\".", {prepared, target}));
        return true;
    }

    std::shared_ptr<FakeStorageState> state_;
    StoragePolicy policy_;
};

}  // namespace qb::fakes
