// The restore reads ZIP archives from destinations others can write to: listing any
// archive and extracting each listed entry (with and without a password) ends with the
// bytes or an error, never a crash.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/restore/ZipArchiveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const std::string archive = fuzz::ScratchFolder() + "/archive.zip";
    fuzz::WriteWholeFile(archive, fuzz::AsText(data, size));
    std::vector<ZipEntryInfo> entries;
    std::string error;
    if (!ListZipEntries(archive, entries, error)) return 0;
    std::atomic<bool> stop{false};
    std::size_t tried = 0;
    for (const ZipEntryInfo& entry : entries) {
        if (++tried > 8) break;
        for (const char* password : {"", "secret"}) {
            // The bytes go nowhere: a small archive may unpack to gigabytes.
            int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (fd < 0) std::abort();
            ExtractZipEntry(archive, entry.Name, password, fd, &stop, error);
            ::close(fd);
        }
        ZipPasswordOpens(archive, entry.Name, "secret", error);
    }
    return 0;
}
