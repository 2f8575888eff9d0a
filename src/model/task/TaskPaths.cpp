// The derived paths of a task: sources, destination, archives, FTP folders. Every
// user-entered path goes through the task variables once per run (the caches).
#include <charconv>

#include "common/Text.h"
#include "common/Utils.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"
#include "model/task/TaskPathParts.h"
#include "model/task/TaskVariables.h"

namespace qb {

namespace {

const char* const kNotApplicable = "n/a";

// `path` without its first `count` characters (all of it gone when shorter).
std::string Remainder(const std::string& path, std::size_t count) {
    return count >= path.size() ? std::string() : path.substr(count);
}

// The name's extension (from the last "." of the last path element) replaced.
std::string ChangeExtension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

}  // namespace

std::string TTask::Cached(std::string TTask::*cache, const std::function<std::string()>& compute) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (!(this->*cache).empty()) return this->*cache;
    }
    std::string value = compute();
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if ((this->*cache).empty()) this->*cache = value;
    return this->*cache;
}

std::string TTask::CachedSource(int i) {
    const auto index = static_cast<std::size_t>(i);
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (!SourceFolders[index].ExpandedFolder.empty())
            return SourceFolders[index].ExpandedFolder;
        folder = SourceFolders[index].Folder;
    }
    std::string value = IncludeTrailingSlash(ExpandTaskVariables(*this, folder));
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (index >= SourceFolders.size()) return value;
    std::string& cache = SourceFolders[index].ExpandedFolder;
    if (cache.empty()) cache = value;
    return cache;
}

void TTask::ClearExpansionCache() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    destinationRootCache_.clear();
    ftpFolderCache_.clear();
    compressFilenameCache_.clear();
    versionsArchiveCache_.clear();
    deletedArchiveCache_.clear();
    SourceFolders.ClearExpansionCache();
}

int TTask::SourceCount() const {
    return static_cast<int>(SourceFolders.size());
}

std::string TTask::SourcePath(int i) {
    if (i < 0 || i >= SourceCount()) return {};
    return CachedSource(i);
}

bool TTask::SourceIncludesSubfolders(int i) const {
    if (i < 0 || i >= SourceCount()) return false;
    return SourceFolders[static_cast<std::size_t>(i)].IncludeSubfolders;
}

int TTask::SourceIndexOf(const std::string& path) {
    // File names are compared byte for byte: Linux folders that differ only in case are
    // different folders. A prefix test on whole names, so /data/ does not claim
    // /mnt/data/ or /database/.
    // A source folder's own path may come without its final slash.
    const bool bare = !path.empty() && path.back() != '/';
    for (int i = 0; i < SourceCount(); ++i) {
        const std::string source = SourcePath(i);
        if (source.empty()) continue;
        if (path.compare(0, source.size(), source) == 0) return i;
        if (bare && path.size() + 1 == source.size() && source.compare(0, path.size(), path) == 0)
            return i;
    }
    return -1;
}

std::string TTask::DestinationFolder(int i) {
    std::string part;
    if (i != -1 && TaskAction != taSynchronize && KeepStructureFromRoot)
        part = PathBelowRoot(SourcePath(i));
    std::string root = Cached(&TTask::destinationRootCache_, [this] {
        return IncludeTrailingSlash(ExpandTaskVariables(*this, DestLocal));
    });
    return root + part;
}

std::string TTask::DestinationPathOf(const std::string& path) {
    const int i = SourceIndexOf(path);
    std::string destination = DestinationFolder(i);
    const std::size_t below = SourcePath(i).size();
    if (below < path.size()) destination.append(path, below, std::string::npos);
    return destination;
}

std::string TTask::SourcePathOf(const std::string& path) {
    return SourcePath(0) + Remainder(path, DestinationFolder(-1).size());
}

std::string TTask::ArchiveFileName() {
    std::string name = Cached(&TTask::compressFilenameCache_,
                              [this] { return ExpandTaskVariables(*this, CompressFilename); });
    return DestinationFolder(-1) + name;
}

std::string TTask::EncryptedArchiveFileName() {
    return ChangeExtension(ArchiveFileName(), "." + ExternalEncryptors()->GetExtension(CryptType));
}

std::string TTask::AddProcessingExtension(const std::string& name) const {
    if (EncryptionActive()) return name + "." + ExternalEncryptors()->GetExtension(CryptType);
    if (CompressionActive()) return name + "." + ExternalCompressors()->GetExtension(CompressType);
    return name;
}

std::string TTask::VersionsArchivePath() {
    if (VersionsKeepType != vkArcFolder ||
        (DestType != dtLocal && DestType != dtFtp && DestType != dtSftp && DestType != dtS3))
        return kNotApplicable;
    return Cached(&TTask::versionsArchiveCache_, [this] {
        std::string folder = ExpandTaskVariables(*this, VersionsKeepArcFolder);
        return DestType == dtLocal ? IncludeTrailingSlash(folder) : folder;
    });
}

std::string TTask::DeletedFilesArchivePath() {
    if (DeleteKind != adkMoveArcFolder ||
        (DestType != dtLocal && DestType != dtFtp && DestType != dtSftp && DestType != dtS3))
        return kNotApplicable;
    return Cached(&TTask::deletedArchiveCache_, [this] {
        std::string folder = ExpandTaskVariables(*this, ArchiveFolder);
        return DestType == dtLocal ? IncludeTrailingSlash(folder) : folder;
    });
}

// ---- FTP ----

std::string TTask::FtpHost() const {
    return ParseFtpAddress(DestFTP_Address).Host;
}

std::string TTask::FtpFolder() const {
    std::string own = Trim(DestFTP_Folder);
    return own.empty() ? ParseFtpAddress(DestFTP_Address).Folder : own;
}

std::int32_t TTask::FtpPort() const {
    if (DestFTP_Port != 0) return DestFTP_Port;
    const std::string port = Trim(ParseFtpAddress(DestFTP_Address).Port);
    if (port.empty()) return 21;  // the FTP port, as any FTP client assumes
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
        return 0;
    return value;
}

std::string TTask::FtpLogin() const {
    std::string own = Trim(DestFTP_Login);
    return own.empty() ? ParseFtpAddress(DestFTP_Address).User : own;
}

std::string TTask::FtpPassword() const {
    // Blanks are part of a password: only an all-blank one counts as not given.
    return Trim(DestFTP_Password).empty() ? ParseFtpAddress(DestFTP_Address).Password
                                          : DestFTP_Password;
}

std::string TTask::FtpRootFolder() {
    return Cached(&TTask::ftpFolderCache_, [this] {
        // An S3 destination spells its keys as remote paths too: "/" + the key.
        std::string folder =
            DestType == dtS3
                ? "/" + S3KeyPrefix()
                : ExpandTaskVariables(*this, DestType == dtSftp ? DestSFTP_Folder : FtpFolder());
        if (!folder.empty() && folder.back() != '/') folder += '/';
        return folder;
    });
}

std::string TTask::FtpDestinationFolder(int i) {
    std::string part;
    if (i != -1 && TaskAction != taSynchronize && KeepStructureFromRoot)
        part = PathBelowRoot(SourcePath(i));
    return NormalizeFtpPath(FtpRootFolder() + part);
}

std::string TTask::FtpDestinationPathOf(const std::string& path) {
    const int i = SourceIndexOf(path);
    return FtpDestinationFolder(i) + Remainder(path, SourcePath(i).size());
}

std::string TTask::S3KeyPrefix() const {
    std::string prefix;
    std::string component;
    const std::string text = Trim(DestS3_Prefix) + "/";
    for (char c : text) {
        if (c != '/') {
            component += c;
            continue;
        }
        if (!component.empty() && component != "." && component != "..") prefix += component + "/";
        component.clear();
    }
    return prefix;
}

std::string TTask::FtpRootPathOf(const std::string& path) {
    const std::string root = FtpDestinationFolder(0);
    return NormalizeFtpPath(root + Remainder(path, root.size()));
}

}  // namespace qb
