// The avatar colour: a stable hash of the e-mail picks one of six colours.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>

#include "views/changes_view.hpp"

namespace git_client {
namespace {

struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxDeleter {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

}  // namespace

std::uint64_t avatar_hash(std::string_view key) {
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr));
    if (!mac) return 0;
    std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) return 0;
    std::array<unsigned char, 16> zero_key{};
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(ctx.get(), zero_key.data(), zero_key.size(), params) != 1) return 0;
    const unsigned char terminator = 0xFF;
    if (EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size()) != 1 ||
        EVP_MAC_update(ctx.get(), &terminator, 1) != 1) {
        return 0;
    }
    std::array<unsigned char, 8> out{};
    std::size_t written = 0;
    if (EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) != 1 || written != out.size()) return 0;
    // The 64-bit result is emitted little-endian.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < out.size(); ++i) value |= std::uint64_t(out[i]) << (8 * i);
    return value;
}

int avatar_colour_index(std::string_view email) {
    // Asked for every frame for the same few people; the keyed hash sets up
    // an OpenSSL MAC each time, so answers are remembered (painting happens
    // on one thread).
    thread_local std::unordered_map<std::string, int> known;
    if (const auto it = known.find(std::string(email)); it != known.end()) return it->second;
    if (known.size() >= 256) known.clear();
    const int index = static_cast<int>(avatar_hash(email) % 6);
    known.emplace(std::string(email), index);
    return index;
}

}  // namespace git_client
