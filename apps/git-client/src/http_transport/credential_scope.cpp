/*
 * Turns a remote URL and the Git configuration into the scope that credential helpers are asked
 * about. The URL is parsed first, and key prefixes running from general to specific are derived
 * from it. Helper entries are gathered across the prefixes in that order, while the user name and
 * the path switch are looked up in reverse so that the most specific setting wins. Missing
 * configuration values count as unset, and only helper text that is not valid UTF-8 is reported as
 * an error.
 */
#include "http_transport/credential_scope.hpp"

#include "http_transport/text_checks.hpp"
#include "http_transport/url_parts.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

constexpr const char* kHelperNotText = "Git credential helper is not valid text";

// Payload for collect_helper. It points at the caller's list, which must outlive the iteration.
struct HelperCollector {
    std::vector<std::string>* helpers;
    bool bad_text = false;
};

int collect_helper(const git_config_entry* entry, void* payload) {
    auto* c = static_cast<HelperCollector*>(payload);
    const std::string_view value = entry->value ? entry->value : "";
    if (!is_valid_utf8(value)) {
        c->bad_text = true;
        // A non-zero return stops libgit2's iteration; bad_text tells the caller why.
        return 1;
    }
    // An empty value discards what was gathered so far, including entries from earlier levels and
    // prefixes. Values "a", "", "b" leave only "b".
    if (value.empty()) c->helpers->clear();
    else c->helpers->emplace_back(value);
    return 0;
}

// Values of a multi-valued key in the order Git reads them: system, global,
// then the repository's own file.
Expected<std::vector<std::string>, std::string> helper_values(const git_config* config,
                                                              const std::vector<std::string>& prefixes) {
    std::vector<std::string> helpers;
    HelperCollector collector{&helpers};
    // One collector serves the whole double loop. Every level is read for the general prefix
    // before the next, more specific prefix is tried.
    for (const auto& prefix : prefixes) {
        const std::string key = prefix + ".helper";
        for (int level = GIT_CONFIG_LEVEL_PROGRAMDATA; level <= GIT_CONFIG_LEVEL_APP; ++level) {
            GitPtr<git_config> at_level;
            // A level that cannot be opened is skipped, and the error is cleared so that its
            // message does not linger in libgit2's state.
            if (git_config_open_level(out_ptr(at_level), config, static_cast<git_config_level_t>(level)) != 0) {
                git_error_clear();
                continue;
            }
            const int rc = git_config_get_multivar_foreach(at_level.get(), key.c_str(), nullptr, collect_helper,
                                                           &collector);
            // Tested before rc, because rc is also non-zero when the key is simply not set at this
            // level.
            if (collector.bad_text) return unexpected(std::string(kHelperNotText));
            if (rc != 0) git_error_clear();
        }
    }
    return helpers;
}

std::optional<std::string> string_value(const git_config* config, const std::string& key) {
    GitBuf buf;
    if (git_config_get_string_buf(&buf.buf, config, key.c_str()) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    return buf.str();
}

// A value that libgit2 cannot read as a boolean is treated like an unset one.
std::optional<bool> bool_value(const git_config* config, const std::string& key) {
    int value = 0;
    if (git_config_get_bool(&value, config, key.c_str()) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    return value != 0;
}

}  // namespace

std::vector<std::string> credential_key_prefixes(const std::string& url) {
    std::vector<std::string> prefixes{"credential"};
    if (auto parts = parse_url(url)) {
        prefixes.push_back("credential." + origin(*parts));
        const std::string full = "credential." + url;
        // When the URL is the same as its origin, a second copy of the prefix would collect the
        // same helpers twice.
        if (full != prefixes.back()) prefixes.push_back(full);
    }
    return prefixes;
}

Expected<std::optional<CredentialScope>, std::string> credential_scope_for_url(const git_config* config,
                                                                               const std::string& url,
                                                                               bool http_only) {
    const auto parts = parse_url(url);
    // A URL that does not parse gives an empty optional rather than an error, so callers can tell
    // "does not apply" from "failed".
    if (!parts) return std::optional<CredentialScope>();
    if (http_only && parts->scheme != "http" && parts->scheme != "https") return std::optional<CredentialScope>();

    const auto prefixes = credential_key_prefixes(url);
    CredentialScope scope;
    scope.url = url;
    scope.protocol = parts->scheme;
    scope.host = host_label(*parts);
    auto helpers = helper_values(config, prefixes);
    if (!helpers) return unexpected(helpers.error());
    scope.helpers = std::move(*helpers);

    // A user part in the URL takes priority over any configured user name.
    if (parts->has_user) {
        scope.username = parts->user;
    } else {
        for (auto it = prefixes.rbegin(); it != prefixes.rend() && !scope.username; ++it)
            scope.username = string_value(config, *it + ".username");
    }
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
        // The first prefix that sets the key decides, even with false, so a specific false
        // overrides a general true.
        if (auto use_path = bool_value(config, *it + ".useHttpPath")) {
            // Leading slashes are dropped: "/o/r.git" becomes "o/r.git". For a path of slashes
            // alone the search gives npos, and min turns that into the length, so the result is
            // empty instead of an exception.
            if (*use_path) scope.path = parts->path.substr(std::min(parts->path.find_first_not_of('/'), parts->path.size()));
            break;
        }
    }
    return std::optional<CredentialScope>(std::move(scope));
}

Expected<std::vector<CredentialScope>, std::string> credential_scopes(const git_config* config,
                                                                      git_remote* remote) {
    std::vector<CredentialScope> scopes;
    for (const char* url : {git_remote_url(remote), git_remote_pushurl(remote)}) {
        // libgit2 returns null when no separate push URL is set.
        if (!url) continue;
        auto scope = credential_scope_for_url(config, url, true);
        if (!scope) return unexpected(scope.error());
        if (*scope) scopes.push_back(std::move(**scope));
    }
    return scopes;
}

}  // namespace git_client
