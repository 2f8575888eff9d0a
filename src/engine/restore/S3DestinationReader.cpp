// Reading an S3 destination through the S3 client: listings give names and sizes (the
// objects' own times are their upload times, not the files'), stored objects are fetched
// once into a private temporary folder. Paths are the storage's remote paths, "/" + key.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/restore/DestinationReader.h"
#include "engine/restore/DownloadScratch.h"
#include "net/s3/S3Client.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

// Drops one leading '/', so the remote path "/a/b" is the key "a/b"; a path without one is used as
// it is.
std::string KeyOf(const std::string& path) {
    return path.empty() || path[0] != '/' ? path : path.substr(1);
}

class S3DestinationReader final : public DestinationReader {
  public:
    explicit S3DestinationReader(const S3Settings& settings) : client_(settings) {}

    bool Connect(std::string& error) {
        // Checking the bucket up front makes a wrong bucket or credentials fail at opening, before
        // any listing.
        if (client_.CheckBucket()) return true;
        error = "cannot reach the S3 bucket: " + client_.Error();
        return false;
    }

    bool FolderExists(const std::string& folder) override {
        // A folder exists in a bucket while anything lies below it; the root always.
        S3Listing listing;
        // The root is not listed: it counts as existing even when the bucket is empty.
        if (KeyOf(folder).empty()) return true;
        // Any object or subfolder prefix under the folder makes it exist; listing errors count as
        // not existing.
        return ListPage(folder, listing) && (!listing.Objects.empty() || !listing.Prefixes.empty());
    }

    bool List(const std::string& folder, std::vector<StoredEntry>& entries,
              std::string& error) override {
        entries.clear();
        S3Listing listing;
        if (!ListPage(folder, listing)) {
            error = "cannot list \"" + folder + "\" in the bucket: " + client_.Error();
            return false;
        }
        const std::string prefix = KeyOf(folder);
        for (const S3Object& object : listing.Objects) {
            // Object keys start with the folder's key, which is cut off to leave the entry's name.
            const std::string name = object.Key.substr(prefix.size());
            if (name.empty() || IsTemporaryName(name)) continue;  // the folder's own marker
            StoredEntry entry;
            entry.Name = name;
            // A negative size is stored as 0; no time is set, since object times are upload times.
            entry.Size = object.Size < 0 ? 0 : object.Size;
            entries.push_back(std::move(entry));
        }
        // Common prefixes are the subfolders; their trailing '/' is dropped, and "." or ".." names
        // are skipped.
        for (const std::string& sub : listing.Prefixes) {
            std::string name = sub.substr(prefix.size());
            if (!name.empty() && name.back() == '/') name.pop_back();
            if (name.empty() || name == "." || name == "..") continue;
            StoredEntry entry;
            entry.Name = name;
            entry.Folder = true;
            entries.push_back(std::move(entry));
        }
        return true;
    }

    bool LocalCopyOf(const std::string& path, std::string& local, std::string& error) override {
        // Delegates with -1 as the bound, whose meaning is the S3 client's.
        return BoundedLocalCopyOf(path, -1, local, error);
    }

    bool BoundedLocalCopyOf(const std::string& path, std::int64_t maxBytes, std::string& local,
                            std::string& error) override {
        // The scratch area runs the callback only when it needs the file, downloading the object's
        // key to the target path it chooses.
        return scratch_.CopyOf(path, local, error, [&](const std::string& target, std::string& e) {
            if (client_.GetToFile(KeyOf(path), target, maxBytes)) return true;
            e = "cannot download \"" + path + "\": " + client_.Error();
            return false;
        });
    }

  private:
    bool ListPage(const std::string& folder, S3Listing& listing) {
        std::string prefix = KeyOf(folder);
        // A trailing '/' plus the "/" delimiter makes the listing return only the folder's direct
        // children: objects below it as objects, deeper folders as prefixes.
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        return client_.List(prefix, "/", listing);
    }

    S3Client client_;
    DownloadScratch scratch_;
};

}  // namespace

std::unique_ptr<DestinationReader> MakeS3DestinationReader(const S3Settings& settings,
                                                           std::string& error) {
    // The bucket is checked before the reader is handed out; on failure null is returned with
    // `error` set, which OpenRestoreSource treats as failing to open.
    auto reader = std::make_unique<S3DestinationReader>(settings);
    if (!reader->Connect(error)) return nullptr;
    return reader;
}

}  // namespace qb
