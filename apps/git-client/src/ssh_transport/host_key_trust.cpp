/*
 * Decides whether a server's host key is trusted, using the text of the known_hosts file.
 * check_host_key reads the file within bounds and passes its text to check_host_key_text, which
 * first looks for revoked keys and then for an entry that names the host. Keys are decoded from
 * Base64 into libssh keys and compared by their public parts. Success needs a matching entry; a
 * read failure, a damaged key that concerns the decision or a missing entry gives an error text
 * instead.
 */
#include "ssh_transport/host_key_trust.hpp"
#include "repository/utf8.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace git_client {
namespace {

// 16u << 20 is 16,777,216 bytes; a file of exactly this size is still accepted, since the test is
// for more.
constexpr std::size_t kMaxKnownHostsBytes = 16u << 20;
const char kUnreadable[] = "cannot read ~/.ssh/known_hosts; trust the server explicitly first";
const char kMalformedRevoked[] = "malformed revoked SSH host key";

struct EncodeCtxFree {
    void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};

// Empty input decodes to an empty string, not to a failure, so callers that need data must check
// for emptiness themselves.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.empty()) return std::string();
    std::unique_ptr<EVP_ENCODE_CTX, EncodeCtxFree> ctx(EVP_ENCODE_CTX_new());
    if (!ctx) return std::nullopt;
    EVP_DecodeInit(ctx.get());
    // Four characters give at most three bytes, and the extra three leave room for an incomplete
    // last group: 8 characters reserve 9 bytes and decode to at most 6. The final resize cuts the
    // string to what was written.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int written = 0;
    if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0)
        return std::nullopt;
    int tail = 0;
    if (EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                        &tail) < 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + tail));
    return out;
}

// Empty lines are kept, because check_host_key_text derives the reported line number from the
// index. A final newline adds no extra line. The views point into the text, which must outlive
// them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Runs of blanks count as one separator and empty fields are dropped, unlike split_at, which keeps
// empty pieces: "a  b" gives two fields here and three pieces there.
std::vector<std::string_view> split_whitespace(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// OpenSSH's hashed form: |1|base64(salt)|base64(HMAC-SHA1(salt, label)).
bool hashed_entry_matches(std::string_view entry, std::string_view label) {
    if (entry.substr(0, 3) != "|1|") return false;
    const std::string_view rest = entry.substr(3);
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    const auto salt = base64_decode(rest.substr(0, bar));
    const auto hash = base64_decode(rest.substr(bar + 1));
    // An HMAC-SHA1 value has 20 bytes, so a hash of another length cannot match and the entry is
    // passed over.
    if (!salt || !hash || salt->empty() || hash->size() != 20) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
              reinterpret_cast<const unsigned char*>(label.data()), label.size(), digest,
              &digest_len))
        return false;
    return digest_len == hash->size() && std::memcmp(digest, hash->data(), digest_len) == 0;
}

// The host field may list several names separated by commas; one match is enough. Plain names must
// equal the label exactly, including brackets and port where the label has them.
bool host_list_matches(std::string_view host_list, std::string_view label) {
    for (std::string_view entry : split_at(host_list, ',')) {
        if (entry == label || hashed_entry_matches(entry, label)) return true;
    }
    return false;
}

bool same_key(ssh_key a, ssh_key b) { return ssh_key_cmp(a, b, SSH_KEY_CMP_PUBLIC) == 0; }

}  // namespace

Expected<SshKeyPtr, std::string> parse_public_key_base64(std::string_view base64) {
    const auto blob = base64_decode(base64);
    if (!blob) return unexpected(std::string("SSH public key is not valid Base64"));
    if (blob->empty()) return unexpected(std::string("SSH public key is empty"));
    // The wire format starts with the key type as a length-prefixed string.
    if (blob->size() < 4) return unexpected(std::string("SSH public key data is truncated"));
    const auto* b = reinterpret_cast<const unsigned char*>(blob->data());
    // The length is big-endian: bytes 0, 0, 0, 11 announce an 11-byte name such as "ssh-ed25519",
    // which starts at offset 4. The size check above keeps these four reads and the subtraction
    // below in range.
    const size_t name_len = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    if (name_len == 0 || name_len > blob->size() - 4)
        return unexpected(std::string("SSH public key data is truncated"));
    const std::string name(blob->data() + 4, name_len);
    const enum ssh_keytypes_e type = ssh_key_type_from_name(name.c_str());
    if (type == SSH_KEYTYPE_UNKNOWN)
        return unexpected("unsupported SSH public key type " + name);
    ssh_key raw = nullptr;
    // The view need not end in a null character, but libssh takes a C string, hence the copy.
    const std::string encoded(base64);
    if (ssh_pki_import_pubkey_base64(encoded.c_str(), type, &raw) != SSH_OK || !raw)
        return unexpected("SSH public key data cannot be parsed as " + name);
    return SshKeyPtr(raw);
}

// Hashed entries are computed over this same text, so its form must stay exactly as OpenSSH writes
// it: port 2222 gives "[host]:2222", while port 22 gives the bare name.
std::string host_label(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// Works in two passes, so that a revocation anywhere in the file wins over an accepting entry
// above it.
Expected<void, std::string> check_host_key_text(std::string_view text, std::string_view host,
                                                std::uint16_t port, ssh_key server_key) {
    const std::vector<std::string_view> lines = split_lines(text);

    // A revoked key is refused for every host, and a damaged revocation list
    // refuses everything rather than silently trusting.
    for (std::string_view line : lines) {
        const auto fields = split_whitespace(line);
        if (fields.empty() || fields[0] != "@revoked") continue;
        // The fields are the marker, the hosts, the key type and the key, so the key is fields[3];
        // the host field is not consulted.
        if (fields.size() < 4) return unexpected(std::string(kMalformedRevoked));
        auto key = parse_public_key_base64(fields[3]);
        if (!key) return unexpected(std::string(kMalformedRevoked) + ": " + key.error());
        if (same_key(key->get(), server_key))
            return unexpected(std::string("SSH host key is explicitly revoked"));
    }

    const std::string label = host_label(host, port);
    const enum ssh_keytypes_e server_type = ssh_key_type(server_key);
    // Holds the first entry for this host with the server's key type but another key. It is only
    // remembered, because a later line may still list the right key.
    std::optional<size_t> changed_line;
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (!line.empty() && line.front() == '#') continue;
        const auto pieces = split_at(line, ' ');
        if (pieces.size() < 3 || !host_list_matches(pieces[0], label)) continue;
        auto key = parse_public_key_base64(pieces[2]);
        // A damaged key refuses the server only when its entry names this host; entries for other
        // hosts are never decoded in this pass.
        if (!key) return unexpected(key.error());
        if (same_key(key->get(), server_key)) return {};
        // Line numbers are those of the file, so the user can find the entry.
        if (!changed_line && ssh_key_type(key->get()) == server_type) changed_line = index + 1;
    }
    if (changed_line) return unexpected("Key changed, line " + std::to_string(*changed_line));
    return unexpected(
        std::string("unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"));
}

Expected<void, std::string> check_host_key(const std::string& known_hosts_path,
                                           std::string_view host, std::uint16_t port,
                                           ssh_key server_key) {
    std::string text;
    // Non-blocking, so that a FIFO or device cannot hold the open; only a
    // regular file is read, and only up to a bound.
    const int fd = ::open(known_hosts_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return unexpected(std::string(kUnreadable) + ": " + std::strerror(errno));
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the test applies to the very file that
    // is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return unexpected(std::string(kUnreadable) + ": not a regular file");
    }
    char buffer[16384];
    for (;;) {
        // Tested before each read, so the text exceeds the bound by at most one buffer before the
        // file is refused.
        if (text.size() > kMaxKnownHostsBytes) {
            ::close(fd);
            return unexpected(std::string(kUnreadable) + ": larger than 16 MiB");
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return unexpected(std::string(kUnreadable) + ": " + std::strerror(error));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!is_valid_utf8(text))
        return unexpected(std::string(kUnreadable) + ": the file is not valid UTF-8");
    return check_host_key_text(text, host, port, server_key);
}

}  // namespace git_client
