// The frames other processes of the user send to the running copy: any bytes, split at
// any place, end in one answer (need more, a frame, or broken) within the frame's bounds,
// and the answer does not depend on how the bytes were split as they arrived.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/InstanceFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces the rest arrives in.
    const std::size_t piece = 1 + data[0] % 16;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    InstanceFrameReader whole;
    const auto wholeState = whole.Feed(bytes, length);

    InstanceFrameReader pieces;
    auto state = InstanceFrameReader::State::NeedMore;
    for (std::size_t at = 0; at < length; at += piece) {
        state = pieces.Feed(bytes + at, std::min(piece, length - at));
        if (state == InstanceFrameReader::State::Malformed) break;
    }
    if (length > 0 && state != wholeState) std::abort();
    if (wholeState == InstanceFrameReader::State::Complete) {
        if (whole.Arguments() != pieces.Arguments()) std::abort();
        if (whole.Arguments().size() > kInstanceMaxArguments) std::abort();
        std::size_t total = 0;
        for (const std::string& argument : whole.Arguments()) total += argument.size();
        if (total > kInstanceMaxBytes) std::abort();
    }
    return 0;
}
