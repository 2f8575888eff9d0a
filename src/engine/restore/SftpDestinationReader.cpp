// Reading an SFTP destination through the SFTP client: listings give names, sizes and
// times, stored files are downloaded once into a private temporary folder.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/DateTime.h"
#include "engine/restore/DestinationReader.h"
#include "net/ssh/SftpClient.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

class SftpDestinationReader final : public DestinationReader {
  public:
    explicit SftpDestinationReader(const SftpClientSettings& settings) {
        client_.Configure(settings);
    }
    ~SftpDestinationReader() override {
        client_.Disconnect();
        if (!scratch_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_, ignored);
        }
    }

    bool Connect(std::string& error) {
        if (client_.Connect()) return true;
        error = "cannot connect to the SFTP server: " + client_.Error();
        return false;
    }

    bool FolderExists(const std::string& folder) override {
        SftpEntry entry;
        return client_.Stat(folder, entry) && entry.IsFolder;
    }

    bool List(const std::string& folder, std::vector<StoredEntry>& entries,
              std::string& error) override {
        entries.clear();
        std::vector<SftpEntry> listing;
        if (!client_.List(folder, listing)) {
            error = "cannot list the SFTP folder \"" + folder + "\": " + client_.Error();
            return false;
        }
        for (const SftpEntry& item : listing) {
            // Links and other special files are never followed nor restored.
            if ((!item.IsFolder && !item.IsFile) || item.Name.find('/') != std::string::npos ||
                IsTemporaryName(item.Name))
                continue;
            StoredEntry entry;
            entry.Name = item.Name;
            entry.Folder = item.IsFolder;
            entry.Size = item.Size < 0 ? 0 : item.Size;
            entry.Modified = item.ModifiedSeconds > 0 ? UnixToDateTime(item.ModifiedSeconds) : 0;
            entries.push_back(std::move(entry));
        }
        return true;
    }

    bool LocalCopyOf(const std::string& path, std::string& local, std::string& error) override {
        return BoundedLocalCopyOf(path, -1, local, error);
    }

    bool BoundedLocalCopyOf(const std::string& path, std::int64_t maxBytes, std::string& local,
                            std::string& error) override {
        if (const auto known = downloaded_.find(path); known != downloaded_.end()) {
            local = known->second;
            return true;
        }
        if (scratch_.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "quillbarrow-restore-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) {
                error = "cannot make a private temporary folder";
                return false;
            }
            scratch_ = pattern;
        }
        local = scratch_ + "/" + std::to_string(downloaded_.size());
        if (!client_.Download(path, local, maxBytes, nullptr)) {
            error = "cannot download \"" + path + "\": " + client_.Error();
            return false;
        }
        downloaded_[path] = local;
        return true;
    }

  private:
    SftpClient client_;
    std::string scratch_;
    std::map<std::string, std::string> downloaded_;
};

}  // namespace

std::unique_ptr<DestinationReader> MakeSftpDestinationReader(const SftpClientSettings& settings,
                                                             std::string& error) {
    auto reader = std::make_unique<SftpDestinationReader>(settings);
    if (!reader->Connect(error)) return nullptr;
    return reader;
}

}  // namespace qb
