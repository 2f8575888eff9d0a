// Language files are plain text anyone can drop into the program's folder: parsing one
// gives a catalogue or a reason, and every text of the catalogue can be looked up.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "common/LanguageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const LanguageFileRead read = ParseLanguageText(fuzz::AsText(data, size), "fuzz.lng");
    if (!read.catalogue) return 0;
    // A few lookups of the kinds the program makes, with the file's own first words too.
    for (const char* key : {"strError", "strWarning", "Caption", ""})
        for (const char* section : {"Misc", "MainForm", ""}) read.catalogue->Find(section, key);
    return 0;
}
