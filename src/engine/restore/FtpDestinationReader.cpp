// Reading an FTP destination through the FTP client: listings give names and sizes
// (no times), stored files are downloaded once into a private temporary folder.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/restore/DestinationReader.h"
#include "engine/restore/DownloadScratch.h"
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
    // events_ is declared before client_, so it is already constructed when client_ is given it
    // here; reordering the members would hand the client an object not yet built.
    explicit FtpDestinationReader(const FtpClientSettings& settings) : client_(events_) {
        client_.Configure(settings);
    }
    ~FtpDestinationReader() override { client_.Disconnect(); }

    bool Connect(std::string& error) {
        if (client_.Connect()) {
            // Set once at connect time from the client's TLS state; Notices reads it on every
            // later call.
            plain_ = !client_.IsSecure();
            return true;
        }
        error = "cannot connect to the FTP server: " + client_.Error();
        return false;
    }

    // Empty until a connection without encryption succeeds, since plain_ starts false.
    std::vector<std::string> Notices() const override {
        if (!plain_) return {};
        return {
            "the FTP server is reached without encryption: the password and the restored "
            "files travel in the clear"};
    }

    // Answered by entering the folder, so it also moves the client's current folder; List and the
    // download enter their own folder first and do not rely on it.
    bool FolderExists(const std::string& folder) override { return client_.ChangeFolder(folder); }

    bool List(const std::string& folder, std::vector<StoredEntry>& entries,
              std::string& error) override {
        entries.clear();
        std::vector<FtpListEntry> listing;
        // The folder change must come first: client_.List takes no folder and reads whichever one
        // the client is in.
        if (!client_.ChangeFolder(folder) || !client_.List(listing)) {
            error = "cannot list the FTP folder \"" + folder + "\": " + client_.Error();
            return false;
        }
        for (const FtpListEntry& item : listing) {
            // Dropped: empty and dot entries, names holding '/', which would point outside the
            // folder once joined to it, and temporary names of a partial copy.
            if (item.Name.empty() || item.Name == "." || item.Name == ".." ||
                item.Name.find('/') != std::string::npos || IsTemporaryName(item.Name))
                continue;
            StoredEntry entry;
            entry.Name = item.Name;
            entry.Folder = item.IsFolder;
            // A negative size becomes 0, e.g. -1 gives 0; Modified and Mode keep their defaults.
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
        return scratch_.CopyOf(path, local, error, [&](const std::string& target, std::string& e) {
            const auto slash = path.rfind('/');
            // For "/a/b/c.txt" the folder is "/a/b/" and the name "c.txt"; with no slash, npos + 1
            // wraps to 0, so "c.txt" is fetched whole from "/".
            const std::string folder = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
            if (client_.ChangeFolder(folder) &&
                client_.Download(path.substr(slash + 1), target, maxBytes))
                return true;
            e = "cannot download \"" + path + "\": " + client_.Error();
            return false;
        });
    }

  private:
    QuietFtpEvents events_;
    FtpClient client_;
    DownloadScratch scratch_;
    bool plain_ = false;  // logged in without TLS: no encryption of control or data
};

}  // namespace

// On a failed connect the reader is destroyed here, its destructor disconnecting, and only the
// message in `error` remains.
std::unique_ptr<DestinationReader> MakeFtpDestinationReader(const FtpClientSettings& settings,
                                                            std::string& error) {
    auto reader = std::make_unique<FtpDestinationReader>(settings);
    if (!reader->Connect(error)) return nullptr;
    return reader;
}

}  // namespace qb
