// File masks come from task settings and imported tasks: matching any name against any
// mask list ends, and a list's masks each match on their own as the list does.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "common/Masks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 2);
    const std::string& masks = parts[0];
    const std::string& name = parts[1];
    MatchesMask(name, masks);
    const auto list = SplitMaskList(masks);
    bool any = false;
    for (const std::string& mask : list) any = any || MatchesMask(name, mask);
    if (MatchesAnyMask(name, list) != any) std::abort();
    if (MatchesAnyMask(name, masks) != any) std::abort();
    MatchesMaskList(name, masks);
    return 0;
}
