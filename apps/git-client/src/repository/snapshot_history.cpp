// History rows of a snapshot: a topological, time-ordered walk of at most 400
// commits, decorated with the references that point at them.
#include <chrono>
#include <limits>
#include <unordered_map>

#include "repository/oid_text.hpp"
#include "repository/relative_age.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/utf8.hpp"

namespace git_client {
namespace {

constexpr std::size_t kHistoryLimit = 400;
// A broken reference store could report the same error forever.
constexpr int kMaxIterationErrors = 10000;

using Decorations = std::unordered_map<std::string, std::vector<RefLabel>>;

Decorations read_decorations(git_repository* repo) {
    Decorations labels;
    {
        GitPtr<git_reference> head;
        if (git_repository_head(out_ptr(head), repo) == 0) {
            if (const git_oid* target = git_reference_target(head.get())) {
                labels[oid_hex(*target)].push_back(RefLabel{"HEAD", RefKind::Head});
            }
        }
    }
    GitPtr<git_reference_iterator> iter;
    if (git_reference_iterator_new(out_ptr(iter), repo) < 0) return labels;
    int errors = 0;
    for (;;) {
        git_reference* raw = nullptr;
        const int rc = git_reference_next(&raw, iter.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            if (++errors > kMaxIterationErrors) break;
            continue;
        }
        GitPtr<git_reference> ref(raw);
        const git_oid* target = git_reference_target(ref.get());
        if (target == nullptr) continue;
        std::string name = utf8_or_none(git_reference_shorthand(ref.get())).value_or("");
        if (name.empty() || name == "HEAD") continue;
        RefKind kind = git_reference_is_tag(ref.get())      ? RefKind::Tag
                       : git_reference_is_remote(ref.get()) ? RefKind::RemoteBranch
                                                            : RefKind::Branch;
        labels[oid_hex(*target)].push_back(RefLabel{std::move(name), kind});
    }
    return labels;
}

void push_branch_tips(git_repository* repo, git_revwalk* walk, git_branch_t which) {
    for_each_branch(repo, which, [&](git_reference* ref, git_branch_t) {
        if (const git_oid* target = git_reference_target(ref)) git_revwalk_push(walk, target);
    });
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

CommitRow commit_row(const git_commit* commit, const git_oid& id, std::int64_t now, Decorations& labels) {
    CommitRow row;
    row.id = oid_hex(id);
    // git_commit_summary caches inside the commit object, hence the cast.
    if (const char* summary = git_commit_summary(const_cast<git_commit*>(commit))) row.summary = utf8_lossy(summary);
    const char* message = git_commit_message(commit);
    std::string_view text = message != nullptr ? std::string_view(message) : std::string_view();
    if (auto lf = text.find('\n'); lf != std::string_view::npos) row.body = utf8_lossy(trim_ws(text.substr(lf + 1)));
    const git_signature* author = git_commit_author(commit);
    row.author_name = utf8_or_none(author != nullptr ? author->name : nullptr).value_or(std::string(1, '?'));
    row.author_email = utf8_or_none(author != nullptr ? author->email : nullptr).value_or(std::string());
    row.time = git_commit_time(commit);
    row.relative_time = relative_age(saturating_sub(now, row.time));
    const unsigned parents = git_commit_parentcount(commit);
    row.parents.reserve(parents);
    for (unsigned i = 0; i < parents; ++i) {
        if (const git_oid* parent = git_commit_parent_id(commit, i)) row.parents.push_back(oid_hex(*parent));
    }
    if (auto it = labels.find(row.id); it != labels.end()) {
        row.refs = std::move(it->second);
        labels.erase(it);
    }
    return row;
}

}  // namespace

void read_history(git_repository* repo, RepoSnapshot& snapshot) {
    Decorations labels = read_decorations(repo);

    GitPtr<git_revwalk> walk;
    if (git_revwalk_new(out_ptr(walk), repo) < 0) return;
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    if (git_revwalk_push_head(walk.get()) < 0) push_branch_tips(repo, walk.get(), GIT_BRANCH_LOCAL);
    push_branch_tips(repo, walk.get(), GIT_BRANCH_ALL);

    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::size_t counted = 0;
    int errors = 0;
    snapshot.commits.reserve(kHistoryLimit);
    while (counted < kHistoryLimit) {
        git_oid id;
        const int rc = git_revwalk_next(&id, walk.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            if (++errors > kMaxIterationErrors) break;
            continue;
        }
        ++counted;
        GitPtr<git_commit> commit;
        if (git_commit_lookup(out_ptr(commit), repo, &id) < 0) continue;
        snapshot.commits.push_back(commit_row(commit.get(), id, now, labels));
    }
}

}  // namespace git_client
