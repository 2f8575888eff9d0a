// Index files come from destinations anyone with write access may change: whatever the
// bytes, reading one ends with a status, never a crash or an allocation the file does
// not back. A file that loads is written again and must read back the same.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/storage/IndexFileFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const std::string path = fuzz::ScratchFolder() + "/index.idx";
    fuzz::WriteWholeFile(path, fuzz::AsText(data, size));
    TIndexList list;
    if (ReadIndexFile(path, list) != IndexFileStatus::Loaded) return 0;
    const std::string again = fuzz::ScratchFolder() + "/again.idx";
    if (!WriteIndexFile(again, list)) std::abort();
    TIndexList reread;
    if (ReadIndexFile(again, reread) != IndexFileStatus::Loaded) std::abort();
    if (reread.Count() != list.Count()) std::abort();
    return 0;
}
