// Settings backup files (REGEDIT4 text) are restored from wherever the user found them:
// parsing never crashes, and either names the line of its first error or yields
// changes whose keys stay within the store's limits.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "model/settings/SettingsMaintenance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const RegFileContents contents = ParseRegFile(std::string(fuzz::AsText(data, size)));
    if (!contents.error.empty()) {
        if (contents.error.rfind("line ", 0) != 0 || !contents.changes.empty()) std::abort();
        return 0;
    }
    for (const RegFileChange& change : contents.changes) {
        if (change.line < 1) std::abort();
        if (change.key.find('\0') != std::string::npos) std::abort();
        if (change.name.find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
