// Catalogue texts are format strings from language files: any text, with any arguments,
// formats without reading past an argument or a buffer. The input is the text, then
// (after a NUL) one text argument; numbers come from the argument's length.

#include <cstdint>
#include <limits>
#include <string>

#include "FuzzSupport.h"
#include "common/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 2);
    const std::string& text = parts[0];
    const std::string& argument = parts[1];
    const std::int64_t number = std::int64_t(argument.size()) * 7919 - 40000;
    Format(text, {});
    Format(text, {argument});
    Format(text, {number, argument, std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::max(), argument, -1, 0});
    return 0;
}
