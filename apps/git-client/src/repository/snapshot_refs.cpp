// Identity, HEAD label, branches, tags, stashes and remotes of a snapshot.
#include <algorithm>

#include "repository/oid_text.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/text_encoding.hpp"
#include "repository/utf8.hpp"

namespace git_client {
namespace {

// A missing key, a read error and a value that is not valid UTF-8 all give an empty string, so
// callers cannot tell them from a key set to nothing.
std::string config_text(git_config* config, const char* key) {
    GitBuf value;
    if (git_config_get_string_buf(&value.buf, config, key) < 0) return {};
    std::string text = value.str();
    return is_valid_utf8(text) ? text : std::string();
}

// "origin/main" for refs/remotes/origin/main, "main" for refs/heads/main.
std::string upstream_shorthand(const std::string& refname) {
    // Searching backwards from position 0 tests the start of the name only.
    // "refs/remotes/origin/main" loses 13 characters and gives "origin/main"; a name with neither
    // prefix comes back whole.
    for (std::string_view prefix : {"refs/remotes/", "refs/heads/"}) {
        if (refname.rfind(prefix, 0) == 0) return refname.substr(prefix.size());
    }
    return refname;
}

}  // namespace

void read_identity(git_repository* repo, RepoSnapshot& snapshot) {
    GitPtr<git_config> config;
    if (git_repository_config(out_ptr(config), repo) < 0) return;
    snapshot.user_name = config_text(config.get(), "user.name");
    snapshot.user_email = config_text(config.get(), "user.email");
}

// Must run before read_branches, which finds the current branch by comparing names with this
// label.
void read_head_label(git_repository* repo, RepoSnapshot& snapshot) {
    GitPtr<git_reference> head;
    // A HEAD whose branch has no commit yet is an error to git_repository_head, so a fresh
    // repository ends here.
    if (git_repository_head(out_ptr(head), repo) < 0) {
        snapshot.head = "(no commits yet)";
        return;
    }
    if (git_reference_is_branch(head.get())) {
        snapshot.head = utf8_or_none(git_reference_shorthand(head.get())).value_or("HEAD");
        return;
    }
    const git_oid* target = git_reference_target(head.get());
    snapshot.head = target != nullptr ? "detached @ " + oid_short(*target) : "HEAD";
}

void read_branches(git_repository* repo, RepoSnapshot& snapshot) {
    for_each_branch(repo, GIT_BRANCH_ALL, [&](git_reference* branch, git_branch_t type) {
        const char* raw_name = nullptr;
        if (git_branch_name(&raw_name, branch) < 0) return;
        auto name = utf8_or_none(raw_name);
        if (!name) return;

        BranchRow row;
        row.name = std::move(*name);
        // Null for a symbolic reference such as refs/remotes/origin/HEAD; the row is still listed,
        // without a target or counts.
        const git_oid* target = git_reference_target(branch);
        if (target != nullptr) row.target = oid_short(*target);
        GitPtr<git_reference> upstream;
        if (git_branch_upstream(out_ptr(upstream), branch) == 0) {
            const char* upstream_name = nullptr;
            if (git_branch_name(&upstream_name, upstream.get()) == 0) row.upstream = utf8_or_none(upstream_name);
            const git_oid* upstream_target = git_reference_target(upstream.get());
            std::size_t ahead = 0, behind = 0;
            // Ahead counts commits only the branch has, behind those only its upstream has: with 2
            // commits of its own and 3 not yet merged in, the row gets 2 and 3. If the count
            // fails, the row keeps its defaults.
            if (target != nullptr && upstream_target != nullptr &&
                git_graph_ahead_behind(&ahead, &behind, repo, target, upstream_target) == 0) {
                row.ahead = static_cast<std::uint32_t>(ahead);
                row.behind = static_cast<std::uint32_t>(behind);
            }
        } else if (type == GIT_BRANCH_LOCAL) {
            // Configured, but its branch is not there any more.
            GitBuf configured;
            // This name comes from the configuration, so it is found even though the lookup of the
            // reference failed above.
            if (git_branch_upstream_name(&configured.buf, repo, git_reference_name(branch)) == 0) {
                if (auto short_name = utf8_or_none(upstream_shorthand(configured.str()).c_str())) {
                    row.upstream = std::move(*short_name);
                    row.upstream_gone = true;
                }
            }
        }
        row.is_remote = type == GIT_BRANCH_REMOTE;
        // A local branch may be called "origin/main" too, so remote rows are ruled out before
        // names are compared. The detached and no-commits labels contain spaces, which git forbids
        // in branch names, so they match no row.
        row.is_head = !row.is_remote && row.name == snapshot.head;
        snapshot.branches.push_back(std::move(row));
    });
    // libgit2 gives loose references before packed ones; git lists them by
    // full name: local branches, then remote-tracking ones, each by name.
    std::stable_sort(snapshot.branches.begin(), snapshot.branches.end(), [](const BranchRow& a, const BranchRow& b) {
        if (a.is_remote != b.is_remote) return !a.is_remote;
        return a.name < b.name;
    });
}

void read_tags(git_repository* repo, RepoSnapshot& snapshot) {
    GitStrArray names;
    if (git_tag_list(&names.arr, repo) < 0) return;
    snapshot.tags.reserve(names.arr.count);
    for (std::size_t i = 0; i < names.arr.count; ++i) {
        auto name = utf8_or_none(names.arr.strings[i]);
        if (!name) continue;
        TagRow row;
        row.name = *name;
        GitPtr<git_object> object;
        const std::string spec = "refs/tags/" + *name;
        // The full reference name keeps a branch of the same name from being picked. Nothing is
        // peeled: an annotated tag gives the tag object's own id and a message, a lightweight one
        // the id of what it points at. If the lookup fails, the tag is listed by name alone.
        if (git_revparse_single(out_ptr(object), repo, spec.c_str()) == 0) {
            row.target = oid_short(*git_object_id(object.get()));
            if (git_object_type(object.get()) == GIT_OBJECT_TAG) {
                const char* message = git_tag_message(reinterpret_cast<const git_tag*>(object.get()));
                // A signed tag's message carries its signature block: not part of what was written.
                if (message != nullptr) row.message = std::string(trim_ws(utf8_lossy(without_signature(message))));
            }
        }
        snapshot.tags.push_back(std::move(row));
    }
    // By name, as git tag lists them (libgit2 gives loose references first).
    std::stable_sort(snapshot.tags.begin(), snapshot.tags.end(),
                     [](const TagRow& a, const TagRow& b) { return a.name < b.name; });
}

namespace {
// Called by git_stash_foreach once per stash, with the snapshot's stash list as payload; any
// return value but 0 would end the walk.
int on_stash(std::size_t index, const char* message, const git_oid* id, void* payload) {
    auto* rows = static_cast<std::vector<StashRow>*>(payload);
    StashRow row;
    row.message = utf8_lossy(message != nullptr ? message : "");
    row.index = index;
    if (id != nullptr) row.id = oid_hex(*id);
    // "WIP on main: 1a2b3c4 Fix typo" gives the branch "main". The first colon ends the name, as
    // git allows none in a branch name. Messages that start otherwise leave the branch unset.
    constexpr std::string_view prefix = "WIP on ";
    if (std::string_view(row.message).substr(0, prefix.size()) == prefix) {
        std::string_view rest = std::string_view(row.message).substr(prefix.size());
        row.branch = std::string(rest.substr(0, rest.find(':')));
    }
    rows->push_back(std::move(row));
    return 0;
}
}  // namespace

void read_stashes(git_repository* repo, RepoSnapshot& snapshot) {
    git_stash_foreach(repo, on_stash, &snapshot.stashes);
}

void read_remotes(git_repository* repo, RepoSnapshot& snapshot) {
    GitStrArray names;
    if (git_remote_list(&names.arr, repo) < 0) return;
    for (std::size_t i = 0; i < names.arr.count; ++i) {
        auto name = utf8_or_none(names.arr.strings[i]);
        if (!name) continue;
        GitPtr<git_remote> remote;
        // The lookup takes the name as libgit2 listed it. A remote that fails to load is skipped,
        // while one whose URL utf8_or_none rejects stays listed with an empty URL.
        if (git_remote_lookup(out_ptr(remote), repo, names.arr.strings[i]) < 0) continue;
        snapshot.remotes.push_back(RemoteRow{*name, utf8_or_none(git_remote_url(remote.get())).value_or("")});
    }
}

}  // namespace git_client
