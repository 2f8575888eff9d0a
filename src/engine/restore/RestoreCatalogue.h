#pragma once
// The catalogue of a task's destination: every file the runs stored, each with all the
// states found for it, oldest first: earlier versions and obsolete copies (stamped with
// the moment they stopped being current), then the current copy when there is one.
//
// A stamp is the moment the old content was replaced or went away, so the content that
// was current at a moment D is the oldest kept copy stamped after D, else the current
// copy. A content last modified after D did not exist at D: the file was created (or
// re-created) after D and is not part of the tree as of D. A file whose only states are
// stamped at or before D was gone by then.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "engine/restore/DestinationReader.h"

namespace qb {

class TTask;

enum class StateKind { Current, Version, Obsolete };

struct FileState {
    StateKind Kind = StateKind::Current;
    TDateTime Replaced = 0;  // the stamp of a kept copy; 0 for the current copy
    TDateTime Modified = 0;  // of the content
    std::int64_t Size = 0;
    mode_t Mode = 0;
    std::string StoredAt;    // the stored file or the archive holding it (full path)
    std::string Entry;       // the entry in the ZIP archive StoredAt; empty for a plain file
    bool Encrypted = false;  // stored by an outside encryptor
};

// Where and how the runs of a task store their files.
struct RestoreLayout {
    std::string DestinationRoot;  // full path with a trailing "/"
    std::string IndexFileName;    // bare name of the index file in the root, never restored
    std::string VersionsFolder;   // the versions archive folder, empty when versions stay beside
    bool VersionsKeepStructure = false;
    std::string ObsoleteFolder;  // the deleted-files archive folder, empty when kept in place
    bool ObsoleteKeepStructure = false;
    enum class Zip { None, PerFile, Single } Compression = Zip::None;
    std::string ZipExtension = "zip";
    std::string SingleArchive;  // full path of the single archive
    std::string ZipPassword;
    std::string EncryptedExtension;  // without the dot; empty when the task does not encrypt
    std::string DecryptCommand;      // of the encryptor's definition; empty when it has none
    std::string CryptPassword;
    bool OutsideCompressor = false;  // archives of an outside program: not readable here
    // The largest index file a restore reads for the dates of its files. An index of
    // three million files takes some 250 MB; a larger file is damage or hostile, and is
    // neither fetched nor read.
    std::int64_t IndexSizeLimit = std::int64_t(256) << 20;
};

// The layout the task's settings give (local destinations).
RestoreLayout LayoutOfTask(TTask& task);

class RestoreCatalogue {
  public:
    // Reads the destination. False with `error` when it is not there or the root cannot
    // be read; what could not be read below it becomes a line of `warnings`.
    bool Build(DestinationReader& reader, const RestoreLayout& layout, std::string& error);

    // Paths relative to the destination root, sorted bytewise.
    const std::map<std::string, std::vector<FileState>>& Files() const { return files_; }
    const std::vector<FileState>* StatesOf(const std::string& path) const;
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // The state of `path` as of `moment`; nullptr when the file did not exist then.
    static const FileState* StateAsOf(const std::vector<FileState>& states, TDateTime moment);
    // The current copy or, for a file gone from the mirror, its newest kept copy.
    static const FileState* Latest(const std::vector<FileState>& states);
    // Every stamp of a kept copy, ascending, each once: the moments the tree changed.
    std::vector<TDateTime> Marks() const;

  private:
    void Walk(DestinationReader& reader, const RestoreLayout& layout, const std::string& folder,
              const std::string& relative);
    void WalkArchiveFolder(DestinationReader& reader, const std::string& folder,
                           const std::string& relative, const char* word, bool keepStructure,
                           std::vector<std::pair<std::string, FileState>>& found);
    void AddFile(DestinationReader& reader, const RestoreLayout& layout,
                 const std::string& relative, const StoredEntry& entry,
                 const std::string& fullPath);
    void AddZip(DestinationReader& reader, const std::string& archive,
                const std::string& relativeFolder, bool bareNames, const RestoreLayout& layout);
    void DateFromIndex(DestinationReader& reader, const RestoreLayout& layout);
    void PlaceUnstructured(std::vector<std::pair<std::string, FileState>>& found);

    std::map<std::string, std::vector<FileState>> files_;
    std::vector<std::string> warnings_;
    std::int64_t indexSize_ = -1;  // of the index file as the root's listing gives it
};

}  // namespace qb
