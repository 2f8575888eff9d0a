#pragma once
// The frame a second start sends to the running copy, read piece by piece as bytes
// arrive, so that the server can read many senders at once and none of them can hold
// up another by sending slowly.
//
// Frame: u32 count, count x u32 length, then the bytes of each argument in order (native
// byte order: both ends are on this machine). Reply: i32 code, u32 length, then that
// many bytes of text (the reason of a refusal, or the answer to a query).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qb {

// Bounds of one frame, so that a broken peer cannot make the server allocate at will.
constexpr std::uint32_t kInstanceMaxArguments = 4096;
constexpr std::uint32_t kInstanceMaxBytes = 1u << 20;
// Bound of the text of a reply.
constexpr std::uint32_t kInstanceMaxReplyText = 64 * 1024;

class InstanceFrameReader {
  public:
    enum class State { NeedMore, Complete, Malformed };

    // Takes the next `size` bytes from the peer; bytes after a complete frame are a
    // broken frame. Returns the state after them.
    State Feed(const char* data, std::size_t size);
    State Current() const { return state_; }
    // The arguments of a complete frame.
    const std::vector<std::string>& Arguments() const { return args_; }

  private:
    State Fail() { return state_ = State::Malformed; }
    // Moves as many bytes as the current field still needs from `data` into `field_`.
    std::size_t Fill(const char* data, std::size_t size, std::size_t wanted);

    State state_ = State::NeedMore;
    enum class Part { Count, Lengths, Bytes } part_ = Part::Count;
    std::string field_;  // the bytes of the field being read
    std::uint32_t count_ = 0;
    std::vector<std::uint32_t> lengths_;
    std::vector<std::string> args_;
};

// The reply as it goes on the wire.
std::string EncodeInstanceReply(std::int32_t code, const std::string& text);

}  // namespace qb
