// Command lines arrive from shortcuts, scheduler jobs and second starts: the tokenizer
// splits any text, and every token it counts can be taken out.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "common/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const std::string text(fuzz::AsText(data, size));
    const int count = ParamCountOf(text);
    if (count < 0) std::abort();
    for (int i = 0; i <= count + 1; ++i) ParamStrOf(text, i);
    if (!ParamStrOf(text, count + 1).empty()) std::abort();
    return 0;
}
