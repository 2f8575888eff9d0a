/*
 * Reads the forwarded-command-line frame in pieces and encodes the reply. InstanceFrameReader
 * moves through Count, Lengths and Bytes, collecting each field in field_ through Fill. It checks
 * the argument count and total size as soon as each is known, so it never stores more than
 * kInstanceMaxArguments lengths or kInstanceMaxBytes of argument bytes. Once its state leaves
 * NeedMore, it stays: further bytes make it Malformed.
 */
#include "platform/InstanceFrame.h"

#include <algorithm>
#include <cstring>

namespace qb {

namespace {

// memcpy avoids an unaligned read; `index` counts words, so index 2 reads bytes 8 to 11.
std::uint32_t WordAt(const std::string& bytes, std::size_t index) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + index * sizeof word, sizeof word);
    return word;
}

}  // namespace

std::size_t InstanceFrameReader::Fill(const char* data, std::size_t size, std::size_t wanted) {
    // Takes only what the field still lacks: wanted 4 with 1 byte already held and 10 offered
    // takes 3 and returns 3.
    const std::size_t taken = std::min(size, wanted - field_.size());
    field_.append(data, taken);
    return taken;
}

InstanceFrameReader::State InstanceFrameReader::Feed(const char* data, std::size_t size) {
    // The second condition keeps the loop going with no input left, so empty arguments are pushed.
    // Example: count 2 with lengths {0, 0} completes as soon as the lengths are in.
    while (size > 0 || (state_ == State::NeedMore && part_ == Part::Bytes &&
                        args_.size() < count_ && lengths_[args_.size()] == 0)) {
        if (state_ != State::NeedMore) return Fail();
        std::size_t taken = 0;
        switch (part_) {
            case Part::Count:
                taken = Fill(data, size, sizeof count_);
                if (field_.size() < sizeof count_) break;
                count_ = WordAt(field_, 0);
                field_.clear();
                if (count_ > kInstanceMaxArguments) return Fail();
                // With count 0, the state goes straight to Bytes, and the check after the switch
                // completes the frame at once, without reading lengths_.
                part_ = count_ == 0 ? Part::Bytes : Part::Lengths;
                break;
            case Part::Lengths: {
                const std::size_t wanted = std::size_t{count_} * sizeof(std::uint32_t);
                taken = Fill(data, size, wanted);
                if (field_.size() < wanted) break;
                // A 64-bit sum cannot overflow: 4096 lengths of up to 2^32 - 1 fit easily.
                std::uint64_t total = 0;
                for (std::uint32_t i = 0; i < count_; ++i) {
                    lengths_.push_back(WordAt(field_, i));
                    total += lengths_.back();
                }
                field_.clear();
                if (total > kInstanceMaxBytes) return Fail();
                part_ = Part::Bytes;
                break;
            }
            case Part::Bytes: {
                const std::size_t wanted = lengths_[args_.size()];
                taken = Fill(data, size, wanted);
                if (field_.size() < wanted) break;
                // clear() after the move is what guarantees the next field starts empty.
                args_.push_back(std::move(field_));
                field_.clear();
                break;
            }
        }
        data += taken;
        size -= taken;
        // Completion is tested after every step, so bytes left over in the same chunk make the
        // frame Malformed at once.
        if (part_ == Part::Bytes && args_.size() == count_ && state_ == State::NeedMore) {
            state_ = State::Complete;
            if (size > 0) return Fail();
        }
    }
    return state_;
}

std::string EncodeInstanceReply(std::int32_t code, const std::string& text) {
    // Text is cut to kInstanceMaxReplyText, and the length written is the cut length, so the text
    // on the wire always matches its length field. Code -2 with empty text gives 8 bytes.
    const std::uint32_t length =
        static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kInstanceMaxReplyText));
    std::string wire(sizeof code + sizeof length, '\0');
    std::memcpy(wire.data(), &code, sizeof code);
    std::memcpy(wire.data() + sizeof code, &length, sizeof length);
    wire.append(text, 0, length);
    return wire;
}

}  // namespace qb
