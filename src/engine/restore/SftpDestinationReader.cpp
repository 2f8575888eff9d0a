// Reading an SFTP destination through the SFTP client: listings give names, sizes and
// times, stored files are downloaded once into a private temporary folder.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/DateTime.h"
#include "engine/restore/DestinationReader.h"
#include "engine/restore/DownloadScratch.h"
#include "net/ssh/SftpClient.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

// Adapts one SftpClient to DestinationReader. Listings are filtered and converted to StoredEntry,
// and file reads go through scratch_, which is given a callback that downloads into the target
// path scratch_ chooses.
class SftpDestinationReader final : public DestinationReader {
  public:
    // Only configures the client. No connection is made until Connect, which the factory calls
    // right after construction.
    explicit SftpDestinationReader(const SftpClientSettings& settings) {
        client_.Configure(settings);
    }
    // Disconnects on destruction, including when the factory drops a reader whose Connect failed.
    ~SftpDestinationReader() override { client_.Disconnect(); }

    bool Connect(std::string& error) {
        if (client_.Connect()) return true;
        error = "cannot connect to the SFTP server: " + client_.Error();
        return false;
    }

    // False both when the path cannot be stat'ed and when it exists but is not a folder.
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
        // A name containing '/' or one that IsTemporaryName accepts is also dropped, so each
        // StoredEntry is a direct child file or folder of `folder`.
        for (const SftpEntry& item : listing) {
            // Links and other special files are never followed nor restored.
            if ((!item.IsFolder && !item.IsFile) || item.Name.find('/') != std::string::npos ||
                IsTemporaryName(item.Name))
                continue;
            StoredEntry entry;
            entry.Name = item.Name;
            entry.Folder = item.IsFolder;
            // A negative size is reported as 0, and a time of zero or less becomes 0 instead of a
            // converted date.
            entry.Size = item.Size < 0 ? 0 : item.Size;
            entry.Modified = item.ModifiedSeconds > 0 ? UnixToDateTime(item.ModifiedSeconds) : 0;
            entries.push_back(std::move(entry));
        }
        return true;
    }

    bool LocalCopyOf(const std::string& path, std::string& local, std::string& error) override {
        // The unbounded form: -1 is passed through as the byte limit of the download.
        return BoundedLocalCopyOf(path, -1, local, error);
    }

    bool BoundedLocalCopyOf(const std::string& path, std::int64_t maxBytes, std::string& local,
                            std::string& error) override {
        // scratch_ picks the local target and calls the lambda to fill it. The lambda only
        // downloads, and it turns a client failure into `e`.
        return scratch_.CopyOf(path, local, error, [&](const std::string& target, std::string& e) {
            if (client_.Download(path, target, maxBytes, nullptr)) return true;
            e = "cannot download \"" + path + "\": " + client_.Error();
            return false;
        });
    }

  private:
    SftpClient client_;
    DownloadScratch scratch_;
};

}  // namespace

std::unique_ptr<DestinationReader> MakeSftpDestinationReader(const SftpClientSettings& settings,
                                                             std::string& error) {
    auto reader = std::make_unique<SftpDestinationReader>(settings);
    // On a failed connect the reader is destroyed here and null is returned with `error` already
    // set.
    if (!reader->Connect(error)) return nullptr;
    return reader;
}

}  // namespace qb
