#pragma once
// Long-running operations started through dispatch carry a token; the caller
// polls the application for the token's status.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace app_state {

// 16 opaque bytes, compared bytewise.
struct LifecycleToken {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh random token.
    static LifecycleToken generate();
    bool operator==(const LifecycleToken&) const = default;
};

struct Running {
    std::string code;
    std::string message;
    bool operator==(const Running&) const = default;
};
struct Failed {
    std::string code;
    std::string message;
    bool operator==(const Failed&) const = default;
};
struct Succeeded {
    bool operator==(const Succeeded&) const = default;
};

// Status of a token; an optional<LifecycleStatus> that is empty means
// "nothing to report".
using LifecycleStatus = std::variant<Running, Failed, Succeeded>;

}  // namespace app_state
