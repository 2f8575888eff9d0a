#pragma once
// Reading the ZIP archives runs write (one per file or one for the run), with
// libarchive: entry listings and the bytes of one entry, traditional and AES encrypted
// entries opened with the task's password.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace qb {

struct ZipEntryInfo {
    std::string Name;  // as stored, relative, "/" between folders
    std::int64_t Size = 0;
    TDateTime Modified = 0;
    mode_t Mode = 0;
    bool Encrypted = false;
};

// The file entries of `archive` (folders left out). False with `error` when the archive
// cannot be read.
bool ListZipEntries(const std::string& archive, std::vector<ZipEntryInfo>& entries,
                    std::string& error);

// Writes the bytes of entry `name` to the open descriptor `fd`. A wrong or missing
// password, a damaged entry or `stop` being set gives false with `error`; what was
// written to `fd` is then incomplete and the caller discards it.
bool ExtractZipEntry(const std::string& archive, const std::string& name,
                     const std::string& password, int fd, const std::atomic<bool>* stop,
                     std::string& error);

// Whether `password` opens entry `name`: reads its first bytes and nothing more.
bool ZipPasswordOpens(const std::string& archive, const std::string& name,
                      const std::string& password, std::string& error);

}  // namespace qb
