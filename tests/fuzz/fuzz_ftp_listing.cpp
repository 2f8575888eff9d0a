// Folder listings are whatever the FTP server sends: MLSD facts and the LIST forms of
// Unix and DOS servers parse into entries or are skipped, never past their line.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "net/ftp/FtpListing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const std::string_view text = fuzz::AsText(data, size);
    for (const auto& entries : {ParseMlsdListing(text), ParseListListing(text)})
        for (const FtpListEntry& entry : entries)
            if (entry.Name.empty() || entry.Name == "." || entry.Name == ".." ||
                entry.Name.find('/') != std::string::npos)
                std::abort();
    FtpListEntry entry;
    ParseMlsdLine(text, entry);
    ParseUnixListLine(text, entry);
    ParseDosListLine(text, entry);
    return 0;
}
