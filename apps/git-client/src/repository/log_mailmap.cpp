/*
 * Rewrites commit names and e-mails by the repository's mailmap. The constructor gathers entries
 * from the work tree, a blob and a configured file into one libgit2 mailmap, and map() then looks
 * each ident up in it. Both the stored keys and the queries are lowered, so matching ignores ASCII
 * case while replacements keep their own spelling. When log.mailmap is off or the setup fails, no
 * mailmap exists and map() changes nothing.
 */
#include "repository/log_mailmap.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "repository/utf8.hpp"

namespace git_client {
namespace {

// One "Name <email>" of a mailmap line, from `pos`; the name may be empty.
struct Ident {
    std::string name;
    std::string email;
};
// Moves `pos` past the '>' only on success, so a second call reads the second ident. In "New <n>
// Old <o>" the first call gives New and n and leaves `pos` at 7; the second gives Old and o.
std::optional<Ident> next_ident(std::string_view line, std::size_t& pos) {
    const std::size_t open = line.find('<', pos);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = line.find('>', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    Ident ident{std::string(trim_ws(line.substr(pos, open - pos))), std::string(line.substr(open + 1, close - open - 1))};
    pos = close + 1;
    return ident;
}

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> blob_text(git_repository* repo, const std::string& spec) {
    GitPtr<git_object> object;
    if (git_revparse_single(out_ptr(object), repo, spec.c_str()) < 0) return std::nullopt;
    // The spec may name a commit or a folder; only a blob has text to read.
    if (git_object_type(object.get()) != GIT_OBJECT_BLOB) return std::nullopt;
    const auto* blob = reinterpret_cast<const git_blob*>(object.get());
    return std::string(static_cast<const char*>(git_blob_rawcontent(blob)), git_blob_rawsize(blob));
}

}  // namespace

LogMailmap::LogMailmap(git_repository* repo) {
    GitPtr<git_config> config;
    if (git_repository_config_snapshot(out_ptr(config), repo) < 0) return;
    // Keeps its value when log.mailmap is not set, so the mailmap is on by default.
    int use = 1;
    git_config_get_bool(&use, config.get(), "log.mailmap");
    if (use == 0 || git_mailmap_new(out_ptr(entries_)) < 0) return;

    // In git's order; a later entry for the same ident wins.
    if (const char* workdir = git_repository_workdir(repo)) {
        if (auto text = file_text(std::string(workdir) + ".mailmap")) add(*text);
    }
    GitBuf blob;
    // A configured blob takes the place of HEAD:.mailmap, even in a bare repository and even when
    // it cannot be read.
    if (git_config_get_string_buf(&blob.buf, config.get(), "mailmap.blob") == 0) {
        if (auto text = blob_text(repo, blob.str())) add(*text);
    } else if (git_repository_is_bare(repo) == 1) {
        if (auto text = blob_text(repo, "HEAD:.mailmap")) add(*text);
    }
    GitBuf file;
    if (git_config_get_path(&file.buf, config.get(), "mailmap.file") == 0) {
        if (auto text = file_text(file.str())) add(*text);
    }
}

void LogMailmap::add(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline ends at the text's end, and `start` then passes the size
        // and stops the loop.
        const std::size_t eol = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, eol - start);
        start = eol + 1;
        if (!line.empty() && line.front() == '#') continue;
        std::size_t pos = 0;
        const auto real = next_ident(line, pos);
        if (!real) continue;
        const auto replaced = next_ident(line, pos);
        // "Name <email>" alone gives the name of whoever commits with that e-mail.
        const std::string replace_name = replaced ? ascii_lowered(replaced->name) : std::string();
        const std::string replace_email = ascii_lowered(replaced ? replaced->email : real->email);
        // A lone ident's e-mail is the key to match, not a replacement, so null is passed and the
        // commit's e-mail stays.
        const char* real_email = replaced && !real->email.empty() ? real->email.c_str() : nullptr;
        // Null stands for "not given": without a real name the commit's name is kept, and without
        // a name to replace any name with that e-mail matches. "New <n> Old <O>" is stored under
        // the key old and o.
        git_mailmap_add_entry(entries_.get(), real->name.empty() ? nullptr : real->name.c_str(), real_email,
                              replace_name.empty() ? nullptr : replace_name.c_str(), replace_email.c_str());
    }
}

void LogMailmap::map(std::string& name, std::string& email) const {
    if (!entries_) return;
    // These copies must live to the end of the method, since the resolved pointers may point into
    // them.
    const std::string lower_name = ascii_lowered(name);
    const std::string lower_email = ascii_lowered(email);
    const char* real_name = nullptr;
    const char* real_email = nullptr;
    if (git_mailmap_resolve(&real_name, &real_email, entries_.get(), lower_name.c_str(), lower_email.c_str()) < 0) {
        return;
    }
    // What the mailmap does not replace comes back as the (lowered) query.
    if (real_name != nullptr && real_name != lower_name.c_str()) name = real_name;
    // Addresses are compared, not text: an entry that turns AB into ab equals the lowered query in
    // text, yet must still be applied.
    if (real_email != nullptr && real_email != lower_email.c_str()) email = real_email;
}

}  // namespace git_client
