/*
 * Gathers two lookup tables from the repository: replacement refs, and parents listed in the
 * grafts file. Reading is best effort: a part that cannot be read leaves its table empty, and a
 * malformed entry is skipped, so the caller gets no error. Replacement chains are followed here,
 * which lets the lookups in HistoryRewrites stop after a single find.
 */
#include "repository/history_rewrites.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include "repository/git_handles.hpp"
#include "repository/oid_text.hpp"
#include "repository/reference_iteration.hpp"

namespace git_client {
namespace {

// git gives up on a longer chain of replacements.
constexpr int kMaxReplaceDepth = 5;

bool replacements_used(git_repository* repo) {
    // The variable counts by being set at all, so an empty value or "0" also turns replacements
    // off.
    if (const char* off = std::getenv("GIT_NO_REPLACE_OBJECTS"); off != nullptr) return false;
    GitPtr<git_config> config;
    // Starts at 1 so that a repository without the setting, or whose configuration cannot be read,
    // still uses its replacements.
    int use = 1;
    if (git_repository_config_snapshot(out_ptr(config), repo) == 0) {
        git_config_get_bool(&use, config.get(), "core.useReplaceRefs");
    }
    return use != 0;
}

void read_replacements(git_repository* repo, HistoryRewrites& out) {
    if (!replacements_used(repo)) return;
    std::string base = "refs/replace/";
    if (const char* env = std::getenv("GIT_REPLACE_REF_BASE"); env != nullptr && *env != '\0') {
        base = env;
        // The slash must be part of `base`, since the id is cut from the ref name at base.size():
        // "refs/alt" becomes "refs/alt/".
        if (base.back() != '/') base += '/';
    }
    GitPtr<git_reference_iterator> iter;
    if (git_reference_iterator_glob_new(out_ptr(iter), repo, (base + "*").c_str()) < 0) return;
    std::unordered_map<git_oid, git_oid, OidHash, OidEqual> direct;
    for_each_reference(iter.get(), [&](git_reference* ref) {
        // The name after the base is the replaced object's full id.
        const std::string name = git_reference_name(ref);
        git_oid replaced;
        if (name.size() != base.size() + GIT_OID_HEXSZ ||
            git_oid_fromstrn(&replaced, name.data() + base.size(), GIT_OID_HEXSZ) < 0) {
            return;
        }
        GitPtr<git_reference> resolved;
        if (git_reference_resolve(out_ptr(resolved), ref) < 0) return;
        // Only direct links are stored at first; a chain can be followed only once the refs have
        // all been read.
        if (const git_oid* target = git_reference_target(resolved.get())) direct.emplace(replaced, *target);
    });
    for (const auto& [replaced, first] : direct) {
        git_oid object = first;
        // With refs A -> B and B -> C, A starts at B and moves on to C, so both A and B end up
        // mapped to C. The depth bound also ends the loop when replacements form a cycle.
        for (int depth = 1; depth < kMaxReplaceDepth; ++depth) {
            auto next = direct.find(object);
            if (next == direct.end()) break;
            object = next->second;
        }
        out.replaced.emplace(replaced, object);
    }
}

void read_grafts(git_repository* repo, HistoryRewrites& out) {
    const char* common = git_repository_commondir(repo);
    if (common == nullptr) return;
    std::ifstream in(std::string(common) + "info/grafts");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        // "<commit> [<parent> ...]", ids separated by single spaces.
        std::vector<git_oid> ids;
        bool valid = true;
        // Each step covers one id and its separator. With 40-digit ids, a line of 81 characters is
        // read at positions 0 and 41; the character at 40 must be a space. One bad id discards the
        // whole line.
        for (std::size_t pos = 0; pos < line.size() && valid; pos += GIT_OID_HEXSZ + 1) {
            git_oid id;
            valid = line.size() - pos >= GIT_OID_HEXSZ && git_oid_fromstrn(&id, line.data() + pos, GIT_OID_HEXSZ) == 0 &&
                    (pos + GIT_OID_HEXSZ == line.size() || line[pos + GIT_OID_HEXSZ] == ' ');
            if (valid) ids.push_back(id);
        }
        if (!valid || ids.empty()) continue;
        // A line with a single id stores an empty list, which makes that commit a root. If a
        // commit is listed twice, the later line wins.
        out.grafts.insert_or_assign(ids.front(), std::vector<git_oid>(ids.begin() + 1, ids.end()));
    }
}

}  // namespace

void HistoryRewrites::graft_parents(const git_oid& id, std::vector<std::string>& parents) const {
    const std::vector<git_oid>* ids = grafted(id);
    // Null means not grafted and leaves the row alone; an empty list is a graft too and clears the
    // parents.
    if (ids == nullptr) return;
    parents.clear();
    for (const git_oid& parent : *ids) parents.push_back(oid_hex(parent));
}

HistoryRewrites read_history_rewrites(git_repository* repo) {
    HistoryRewrites out;
    read_replacements(repo, out);
    read_grafts(repo, out);
    return out;
}

}  // namespace git_client
