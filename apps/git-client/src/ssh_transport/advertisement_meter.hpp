#pragma once
// Follows the pkt-line framing at the start of a Git service stream and
// counts the bytes of the reference advertisement, which ends with the first
// flush packet. libgit2 keeps every advertised reference in memory, so a
// server that never ends its advertisement must be stopped by its size.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace git_client {

class AdvertisementMeter {
public:
    // Takes the next bytes of the stream; returns the advertisement's size so far.
    std::uint64_t feed(std::string_view bytes);
    // True once the flush packet (or anything that is not a pkt-line) was seen.
    bool ended() const { return ended_; }

private:
    bool ended_ = false;
    std::uint64_t size_ = 0;
    char header_[4] = {};
    std::size_t header_have_ = 0;
    std::size_t payload_left_ = 0;
};

}  // namespace git_client
