// Reading an FTP destination through the FTP client: listings give names and sizes
// (no times), stored files are downloaded once into a private temporary folder.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/restore/DestinationReader.h"
#include "net/ftp/FtpClient.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

class QuietFtpEvents final : public FtpClientEvents {
  public:
    void ControlSent(const std::string&) override {}
    void ControlReceived(const std::string&) override {}
    bool TransferBegins(bool, std::int64_t) override { return true; }
    bool TransferProgress(std::int64_t) override { return true; }
    bool TransferEnds() override { return true; }
    void ConnectionLost() override {}
    // A restore keeps no log; what it would say is in the connect error or nowhere.
    void Warning(const std::string&) override {}
};

class FtpDestinationReader final : public DestinationReader {
  public:
    explicit FtpDestinationReader(const FtpClientSettings& settings) : client_(events_) {
        client_.Configure(settings);
    }
    ~FtpDestinationReader() override {
        client_.Disconnect();
        if (!scratch_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_, ignored);
        }
    }

    bool Connect(std::string& error) {
        if (client_.Connect()) {
            plain_ = !client_.IsSecure();
            return true;
        }
        error = "cannot connect to the FTP server: " + client_.Error();
        return false;
    }

    std::vector<std::string> Notices() const override {
        if (!plain_) return {};
        return {
            "the FTP server is reached without encryption: the password and the restored "
            "files travel in the clear"};
    }

    bool FolderExists(const std::string& folder) override { return client_.ChangeFolder(folder); }

    bool List(const std::string& folder, std::vector<StoredEntry>& entries,
              std::string& error) override {
        entries.clear();
        std::vector<FtpListEntry> listing;
        if (!client_.ChangeFolder(folder) || !client_.List(listing)) {
            error = "cannot list the FTP folder \"" + folder + "\": " + client_.Error();
            return false;
        }
        for (const FtpListEntry& item : listing) {
            if (item.Name.empty() || item.Name == "." || item.Name == ".." ||
                item.Name.find('/') != std::string::npos || IsTemporaryName(item.Name))
                continue;
            StoredEntry entry;
            entry.Name = item.Name;
            entry.Folder = item.IsFolder;
            entry.Size = item.Size < 0 ? 0 : item.Size;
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
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
        local = scratch_ + "/" + std::to_string(downloaded_.size());
        if (!client_.ChangeFolder(folder) ||
            !client_.Download(path.substr(slash + 1), local, maxBytes)) {
            error = "cannot download \"" + path + "\": " + client_.Error();
            ::unlink(local.c_str());
            return false;
        }
        downloaded_[path] = local;
        return true;
    }

  private:
    QuietFtpEvents events_;
    FtpClient client_;
    std::string scratch_;
    std::map<std::string, std::string> downloaded_;
    bool plain_ = false;  // logged in without TLS: no encryption of control or data
};

}  // namespace

std::unique_ptr<DestinationReader> MakeFtpDestinationReader(const FtpClientSettings& settings,
                                                            std::string& error) {
    auto reader = std::make_unique<FtpDestinationReader>(settings);
    if (!reader->Connect(error)) return nullptr;
    return reader;
}

}  // namespace qb
