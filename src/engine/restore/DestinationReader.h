#pragma once
// What a restore reads from a destination: folder listings and the bytes of one stored
// file. A local folder answers from the file system; other kinds of destination bring a
// file into a local temporary copy first, so the ZIP reader always gets a local path.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace qb {

struct StoredEntry {
    std::string Name;  // bare name, bytes as stored
    bool Folder = false;
    std::int64_t Size = 0;
    TDateTime Modified = 0;
    mode_t Mode = 0;  // permission bits; 0 when the destination does not keep them
};

class DestinationReader {
  public:
    virtual ~DestinationReader() = default;
    // Whether `folder` (a full path with a trailing "/") exists and can be listed.
    virtual bool FolderExists(const std::string& folder) = 0;
    // The entries of `folder`; false with `error` set when it cannot be read. Symbolic
    // links and other non-regular files are left out: a restore only brings back files.
    virtual bool List(const std::string& folder, std::vector<StoredEntry>& entries,
                      std::string& error) = 0;
    // A local path holding the bytes of the stored file `path`: the file itself for a
    // local folder, a temporary copy otherwise.
    virtual bool LocalCopyOf(const std::string& path, std::string& local, std::string& error) = 0;
    // LocalCopyOf for a file that may hold no more than `maxBytes`: false with `error`
    // when it holds more. A copy brought from elsewhere is cut off there, so a file the
    // other side makes endless fills no disk.
    virtual bool BoundedLocalCopyOf(const std::string& path, std::int64_t maxBytes,
                                    std::string& local, std::string& error) = 0;
    // What the user must know about how the destination is reached (once per reader):
    // a password and files that travel unencrypted.
    virtual std::vector<std::string> Notices() const { return {}; }
};

struct FtpClientSettings;
struct SftpClientSettings;
struct S3Settings;

// Reads a destination that is a folder of this machine.
std::unique_ptr<DestinationReader> MakeLocalDestinationReader();
// Reads an FTP destination; nullptr with `error` when the server cannot be reached. Its
// listings carry no times: the states it gives have a Modified of 0 (unknown).
std::unique_ptr<DestinationReader> MakeFtpDestinationReader(const FtpClientSettings& settings,
                                                            std::string& error);
// Reads an SFTP destination (the host key must be trusted); nullptr with `error` when
// the server cannot be reached or refuses.
std::unique_ptr<DestinationReader> MakeSftpDestinationReader(const SftpClientSettings& settings,
                                                             std::string& error);

// Reads an S3 destination (paths are "/" + key); nullptr with `error` when the bucket
// cannot be reached. Its states, too, have a Modified of 0.
std::unique_ptr<DestinationReader> MakeS3DestinationReader(const S3Settings& settings,
                                                           std::string& error);

}  // namespace qb
