// The catalogue of a destination's stored states.

#include "engine/restore/RestoreCatalogue.h"

#include <algorithm>
#include <set>

#include "common/Utils.h"
#include "engine/restore/KeptCopyNames.h"
#include "engine/restore/ZipArchiveReader.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/IndexFileList.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"

namespace qb {
namespace {

std::string BareName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool KeptBefore(const FileState& a, const FileState& b) {
    // Kept copies by their stamps, the current copy last.
    if ((a.Kind == StateKind::Current) != (b.Kind == StateKind::Current))
        return b.Kind == StateKind::Current;
    return a.Replaced < b.Replaced;
}

}  // namespace

RestoreLayout LayoutOfTask(TTask& task) {
    RestoreLayout layout;
    const std::string localRoot = IncludeTrailingSlash(task.DestinationFolder(-1));
    // SFTP and S3 destinations spell their paths as an FTP destination does.
    const bool ftp = task.DestType == dtFtp || task.DestType == dtSftp || task.DestType == dtS3;
    layout.DestinationRoot = ftp ? IncludeTrailingSlash(task.FtpDestinationFolder(-1)) : localRoot;
    layout.IndexFileName = task.IndexFileName();
    // An archive folder on the server is resolved as the run's storage resolves it: a
    // relative one from the server's root, never from the folder the reader was in last.
    const auto archiveFolder = [ftp](const std::string& path) {
        return ftp ? FtpFolderPath(path) : IncludeTrailingSlash(path);
    };
    if (task.VersionsKeepType == vkArcFolder) {
        layout.VersionsFolder = archiveFolder(task.VersionsArchivePath());
        layout.VersionsKeepStructure = task.VersionsKeepArcFolderKeepStruct;
    }
    if (task.DeleteKind == adkMoveArcFolder) {
        layout.ObsoleteFolder = archiveFolder(task.DeletedFilesArchivePath());
        layout.ObsoleteKeepStructure = task.ArchiveFolderKeepStruct;
    }
    if (task.CompressionActive()) {
        if (task.CompressType == "BUILTIN") {
            layout.Compression =
                task.CompressSeparate ? RestoreLayout::Zip::PerFile : RestoreLayout::Zip::Single;
            layout.ZipExtension = ExternalCompressors()->GetExtension(task.CompressType);
            if (layout.ZipExtension.empty()) layout.ZipExtension = "zip";
            layout.SingleArchive =
                layout.DestinationRoot + task.ArchiveFileName().substr(localRoot.size());
            layout.ZipPassword = task.CompressPassword;
        } else {
            layout.OutsideCompressor = true;
        }
    }
    if (task.EncryptionActive()) {
        const TExternalEncryptorCommands commands =
            ExternalEncryptors()->GetCommands(task.CryptType);
        layout.EncryptedExtension = commands.Extension;
        layout.DecryptCommand = commands.Decrypt;
        layout.CryptPassword = task.CryptPassword;
    }
    return layout;
}

const std::vector<FileState>* RestoreCatalogue::StatesOf(const std::string& path) const {
    const auto found = files_.find(path);
    return found == files_.end() ? nullptr : &found->second;
}

const FileState* RestoreCatalogue::StateAsOf(const std::vector<FileState>& states,
                                             TDateTime moment) {
    const FileState* chosen = nullptr;
    for (const FileState& state : states) {
        // Kept copies come first, oldest first: the first one stamped after the moment
        // held the content current at it.
        if (state.Kind == StateKind::Current || state.Replaced > moment) {
            chosen = &state;
            break;
        }
    }
    if (!chosen) return nullptr;
    // Two-second times (ZIP entries, index dates) are cut down, never rounded up, so a
    // time after the moment is a content made after it in every case.
    if (chosen->Modified > moment) return nullptr;
    return chosen;
}

const FileState* RestoreCatalogue::Latest(const std::vector<FileState>& states) {
    return states.empty() ? nullptr : &states.back();
}

std::vector<TDateTime> RestoreCatalogue::Marks() const {
    std::set<TDateTime> marks;
    for (const auto& [path, states] : files_)
        for (const FileState& state : states)
            if (state.Kind != StateKind::Current) marks.insert(state.Replaced);
    return {marks.begin(), marks.end()};
}

bool RestoreCatalogue::Build(DestinationReader& reader, const RestoreLayout& layout,
                             std::string& error) {
    files_.clear();
    warnings_.clear();
    indexSize_ = -1;
    warnings_ = reader.Notices();
    if (!reader.FolderExists(layout.DestinationRoot)) {
        error = "the destination \"" + layout.DestinationRoot + "\" is not there";
        return false;
    }
    std::vector<StoredEntry> probe;
    if (!reader.List(layout.DestinationRoot, probe, error)) return false;
    if (layout.OutsideCompressor)
        warnings_.push_back(
            "the task's archives are made by an outside program and cannot be read here");
    Walk(reader, layout, layout.DestinationRoot, std::string());

    std::vector<std::pair<std::string, FileState>> unstructured;
    if (!layout.VersionsFolder.empty() && reader.FolderExists(layout.VersionsFolder))
        WalkArchiveFolder(reader, layout.VersionsFolder, std::string(), kVersionWord,
                          layout.VersionsKeepStructure, unstructured);
    if (!layout.ObsoleteFolder.empty() && layout.ObsoleteFolder != layout.VersionsFolder &&
        reader.FolderExists(layout.ObsoleteFolder))
        WalkArchiveFolder(reader, layout.ObsoleteFolder, std::string(), kObsoleteWord,
                          layout.ObsoleteKeepStructure, unstructured);
    PlaceUnstructured(unstructured);
    DateFromIndex(reader, layout);

    for (auto& [path, states] : files_) std::stable_sort(states.begin(), states.end(), KeptBefore);
    return true;
}

void RestoreCatalogue::Walk(DestinationReader& reader, const RestoreLayout& layout,
                            const std::string& folder, const std::string& relative) {
    std::vector<StoredEntry> entries;
    std::string error;
    if (!reader.List(folder, entries, error)) {
        warnings_.push_back(error);
        return;
    }
    for (const StoredEntry& entry : entries) {
        const std::string fullPath = folder + entry.Name;
        if (entry.Folder) {
            const std::string subfolder = fullPath + "/";
            // The archive folders have their own walk when they lie inside the mirror.
            if (subfolder == layout.VersionsFolder || subfolder == layout.ObsoleteFolder) continue;
            Walk(reader, layout, subfolder, relative + entry.Name + "/");
            continue;
        }
        if (relative.empty() && entry.Name == layout.IndexFileName) {
            indexSize_ = entry.Size;
            continue;
        }
        AddFile(reader, layout, relative, entry, fullPath);
    }
}

void RestoreCatalogue::AddFile(DestinationReader& reader, const RestoreLayout& layout,
                               const std::string& relative, const StoredEntry& entry,
                               const std::string& fullPath) {
    if (layout.Compression == RestoreLayout::Zip::Single && fullPath == layout.SingleArchive) {
        AddZip(reader, fullPath, std::string(), false, layout);
        return;
    }
    if (layout.Compression == RestoreLayout::Zip::PerFile &&
        EndsWith(entry.Name, "." + layout.ZipExtension)) {
        AddZip(reader, fullPath, relative, true, layout);
        return;
    }
    FileState state;
    state.Modified = entry.Modified;
    state.Size = entry.Size;
    state.Mode = entry.Mode;
    state.StoredAt = fullPath;
    std::string name = entry.Name;
    if (!layout.EncryptedExtension.empty() && EndsWith(name, "." + layout.EncryptedExtension)) {
        if (layout.Compression != RestoreLayout::Zip::None) {
            warnings_.push_back("\"" + fullPath +
                                "\" is an archive encrypted by an outside program; it is not read");
            return;
        }
        state.Encrypted = true;
        name.resize(name.size() - layout.EncryptedExtension.size() - 1);
    }
    KeptCopyParts parts;
    if (ParseKeptCopyName(name, kVersionWord, parts)) {
        state.Kind = StateKind::Version;
    } else if (ParseKeptCopyName(name, kObsoleteWord, parts)) {
        state.Kind = StateKind::Obsolete;
    } else {
        parts.Original = name;
    }
    state.Replaced = parts.Stamp;
    files_[relative + parts.Original].push_back(std::move(state));
}

void RestoreCatalogue::AddZip(DestinationReader& reader, const std::string& archive,
                              const std::string& relativeFolder, bool bareNames,
                              const RestoreLayout& layout) {
    std::vector<ZipEntryInfo> entries;
    std::string error, local;
    if (!reader.LocalCopyOf(archive, local, error) || !ListZipEntries(local, entries, error)) {
        warnings_.push_back(error);
        return;
    }
    for (const ZipEntryInfo& entry : entries) {
        // Entry names come from outside: none may climb out of the tree it is restored to.
        std::string name = bareNames ? BareName(entry.Name) : entry.Name;
        while (!name.empty() && name.front() == '/') name.erase(0, 1);
        if (name.empty() || name == ".." || name.find("/../") != std::string::npos ||
            name.rfind("../", 0) == 0 || EndsWith(name, "/..")) {
            warnings_.push_back("the entry \"" + entry.Name + "\" of \"" + archive +
                                "\" is left out: its name leaves the tree");
            continue;
        }
        FileState state;
        state.Modified = entry.Modified;
        state.Size = entry.Size;
        state.Mode = entry.Mode;
        state.StoredAt = archive;
        state.Entry = entry.Name;
        (void)layout;
        files_[relativeFolder + name].push_back(std::move(state));
    }
}

void RestoreCatalogue::WalkArchiveFolder(DestinationReader& reader, const std::string& folder,
                                         const std::string& relative, const char* word,
                                         bool keepStructure,
                                         std::vector<std::pair<std::string, FileState>>& found) {
    std::vector<StoredEntry> entries;
    std::string error;
    if (!reader.List(folder, entries, error)) {
        warnings_.push_back(error);
        return;
    }
    const StateKind kind =
        std::string(word) == kVersionWord ? StateKind::Version : StateKind::Obsolete;
    for (const StoredEntry& entry : entries) {
        if (entry.Folder) {
            WalkArchiveFolder(reader, folder + entry.Name + "/", relative + entry.Name + "/", word,
                              keepStructure, found);
            continue;
        }
        KeptCopyParts parts;
        if (!ParseKeptCopyName(entry.Name, word, parts)) continue;
        FileState state;
        state.Kind = kind;
        state.Replaced = parts.Stamp;
        state.Modified = entry.Modified;
        state.Size = entry.Size;
        state.Mode = entry.Mode;
        state.StoredAt = folder + entry.Name;
        if (keepStructure)
            files_[relative + parts.Original].push_back(std::move(state));
        else
            found.emplace_back(parts.Original, std::move(state));
    }
}

void RestoreCatalogue::DateFromIndex(DestinationReader& reader, const RestoreLayout& layout) {
    // A destination without times (FTP): the index of the last run knows the date of the
    // source file each current copy was brought from.
    bool unknown = false;
    for (const auto& [path, states] : files_)
        for (const FileState& state : states)
            unknown = unknown || (state.Kind == StateKind::Current && state.Modified == 0);
    if (!unknown) return;
    const std::string path = layout.DestinationRoot + layout.IndexFileName;
    const std::string unknownDates = "; the dates of the stored files are left unknown";
    const auto tooLarge = [&] {
        warnings_.push_back("the index file \"" + path + "\" is larger than the " +
                            std::to_string(layout.IndexSizeLimit >> 20) + " MB a restore reads" +
                            unknownDates);
    };
    // The listing's size first, so that an oversized file is not even fetched; the copy
    // and the read are bounded again, as the listing may not tell the truth.
    if (indexSize_ > layout.IndexSizeLimit) return tooLarge();
    std::string local, error;
    if (!reader.BoundedLocalCopyOf(path, layout.IndexSizeLimit, local, error)) {
        // An index the listing did not show is simply missing (index files turned off).
        if (indexSize_ >= 0) warnings_.push_back(error + unknownDates);
        return;
    }
    // Only the entries of the copies without a date are kept: the memory taken stays that
    // of the catalogue, whatever the file announces.
    std::map<std::string, std::vector<FileState*>> wanted;
    for (auto& [relative, states] : files_)
        for (FileState& state : states)
            if (state.Kind == StateKind::Current && state.Modified == 0)
                wanted[state.StoredAt].push_back(&state);
    std::vector<std::pair<std::vector<FileState*>, TDateTime>> dated;
    const IndexFileStatus status =
        ScanIndexFile(local, std::uint64_t(layout.IndexSizeLimit),
                      [&wanted, &dated](const std::string& name, TDateTime date) {
                          const auto found = wanted.find(name);
                          if (found == wanted.end()) return;
                          // The first entry of a name is the one a run reads.
                          dated.emplace_back(std::move(found->second), date);
                          wanted.erase(found);
                      });
    if (status == IndexFileStatus::TooLarge) return tooLarge();
    if (status != IndexFileStatus::Loaded) {
        // A damaged index dates nothing: a wrong date could hide a file at a moment.
        warnings_.push_back("the index file \"" + path + "\" is damaged" + unknownDates);
        return;
    }
    for (const auto& [states, date] : dated)
        for (FileState* state : states) state->Modified = date;
}

void RestoreCatalogue::PlaceUnstructured(std::vector<std::pair<std::string, FileState>>& found) {
    // A flat archive folder keeps only bare names: a copy belongs to the one file of the
    // tree with that name. When several folders hold such a file its place cannot be
    // known, so it is listed at the top under its bare name rather than guessed.
    std::map<std::string, std::vector<std::string>> pathsByName;
    for (const auto& [path, states] : files_) pathsByName[BareName(path)].push_back(path);
    for (auto& [name, state] : found) {
        const auto candidates = pathsByName.find(name);
        if (candidates != pathsByName.end() && candidates->second.size() == 1) {
            files_[candidates->second.front()].push_back(std::move(state));
            continue;
        }
        if (candidates != pathsByName.end() && candidates->second.size() > 1)
            warnings_.push_back("\"" + state.StoredAt + "\" may belong to any of " +
                                std::to_string(candidates->second.size()) + " files named \"" +
                                name + "\"; it is listed as \"" + name + "\"");
        files_[name].push_back(std::move(state));
    }
}

}  // namespace qb
