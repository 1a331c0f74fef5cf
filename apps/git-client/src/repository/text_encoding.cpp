/*
 * Turns text in a named encoding into UTF-8 and cuts a trailing signature block off a message.
 * Decoding goes through iconv in chunks, with a replacement character for each byte that cannot be
 * converted; an encoding iconv does not know falls back to reading the bytes as UTF-8.
 */
#include "repository/text_encoding.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <strings.h>

#include "repository/utf8.hpp"

namespace git_client {
namespace {

bool names_utf8(const char* encoding) {
    return encoding == nullptr || *encoding == '\0' || strcasecmp(encoding, "UTF-8") == 0 ||
           strcasecmp(encoding, "UTF8") == 0;
}

class Converter {
public:
    explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

std::string decode_text(std::string_view bytes, const char* encoding) {
    if (names_utf8(encoding)) return utf8_lossy(bytes);
    Converter converter(encoding);
    if (!converter.ok()) return utf8_lossy(bytes);

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 8);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::array<char, 4096> buffer;
    while (in_left > 0) {
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        const std::size_t rc = iconv(converter.get(), &in, &in_left, &dst, &dst_left);
        // Append before looking at the result: iconv may have converted valid text ahead of the
        // byte it stopped at.
        out.append(buffer.data(), buffer.size() - dst_left);
        if (rc != static_cast<std::size_t>(-1)) continue;
        // The buffer is full, but in and in_left have already moved on, so the next round resumes
        // there.
        if (errno == E2BIG) continue;
        // A byte the encoding does not define, or a sequence cut off at the end.
        out.append("\xEF\xBF\xBD");
        // Skipping one byte guarantees progress. In US-ASCII, the bytes a, 0xFF, b become a,
        // U+FFFD, b.
        ++in;
        --in_left;
        iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state the converter still holds.
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    iconv(converter.get(), nullptr, nullptr, &dst, &dst_left);
    out.append(buffer.data(), buffer.size() - dst_left);
    return utf8_lossy(out);
}

// The result is a view into message, so it is valid only as long as that storage.
std::string_view without_signature(std::string_view message) {
    constexpr std::array<std::string_view, 3> kMarkers{
        "-----BEGIN PGP SIGNATURE-----", "-----BEGIN SSH SIGNATURE-----", "-----BEGIN SIGNED MESSAGE-----"};
    // The signature is the last block that starts at the beginning of a line.
    std::size_t cut = std::string_view::npos;
    for (std::size_t pos = 0; pos < message.size();) {
        for (std::string_view marker : kMarkers) {
            if (message.substr(pos, marker.size()) == marker) {
                // Later matches overwrite earlier ones. For "msg\n" followed by a marker line, cut
                // is 4 and "msg\n" is returned, newline included.
                cut = pos;
                break;
            }
        }
        const std::size_t lf = message.find('\n', pos);
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    return cut == std::string_view::npos ? message : message.substr(0, cut);
}

}  // namespace git_client
