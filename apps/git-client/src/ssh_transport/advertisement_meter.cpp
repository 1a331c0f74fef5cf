#include "ssh_transport/advertisement_meter.hpp"

#include <algorithm>

namespace git_client {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::uint64_t AdvertisementMeter::feed(std::string_view bytes) {
    std::size_t i = 0;
    while (!ended_ && i < bytes.size()) {
        if (payload_left_ > 0) {
            const std::size_t n = std::min(payload_left_, bytes.size() - i);
            payload_left_ -= n;
            size_ += n;
            i += n;
            continue;
        }
        header_[header_have_++] = bytes[i++];
        ++size_;
        if (header_have_ < 4) continue;
        header_have_ = 0;
        std::size_t length = 0;
        for (char c : header_) {
            const int v = hex_value(c);
            if (v < 0) {
                // Not pkt-line framing: the client will refuse it on its own.
                ended_ = true;
                return size_;
            }
            length = length * 16 + static_cast<std::size_t>(v);
        }
        // 0000 flush ends the advertisement; 0001-0003 are special packets
        // that do not belong in one either.
        if (length < 4) {
            ended_ = true;
            return size_;
        }
        payload_left_ = length - 4;
    }
    return size_;
}

}  // namespace git_client
