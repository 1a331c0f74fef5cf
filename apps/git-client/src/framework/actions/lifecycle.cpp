#include "framework/actions/lifecycle.hpp"

#include <random>

namespace app_state {

LifecycleToken LifecycleToken::generate() {
    // Tokens only need to be unique within the process, not secret.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    LifecycleToken token;
    for (std::size_t i = 0; i < token.bytes.size(); i += 8) {
        std::uint64_t word = engine();
        for (std::size_t j = 0; j < 8; ++j) token.bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    return token;
}

}  // namespace app_state
