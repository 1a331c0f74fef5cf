// History rows of a snapshot: a topological, time-ordered walk of at most 400
// commits, decorated with the references that point at them.
#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "repository/date_order_walk.hpp"
#include "repository/history_rewrites.hpp"
#include "repository/history_tolerant_walk.hpp"
#include "repository/log_mailmap.hpp"
#include "repository/oid_text.hpp"
#include "repository/reference_iteration.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/text_encoding.hpp"
#include "repository/utf8.hpp"

namespace git_client {
namespace {

constexpr std::size_t kHistoryLimit = 400;

using Decorations = std::unordered_map<std::string, std::vector<RefLabel>>;

// The type of object `id`, read from its header only; invalid when it cannot be read.
git_object_t object_type(git_odb* odb, const git_oid& id) {
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (odb == nullptr || git_odb_read_header(&size, &type, odb, &id) != 0) return GIT_OBJECT_INVALID;
    return type;
}

Decorations read_decorations(git_repository* repo) {
    Decorations labels;
    GitPtr<git_odb> odb;
    if (git_repository_odb(out_ptr(odb), repo) < 0) odb.reset();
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
    for_each_reference(iter.get(), [&](git_reference* ref) {
        const git_oid* target = git_reference_target(ref);
        if (target == nullptr) return;
        // An annotated tag decorates the commit it names, as in `git log --decorate`.
        // So does a branch or remote-tracking reference to a tag object (a
        // remote's tags fetched under refs/remotes/, say). Other namespaces are
        // not looked into: some hold thousands of references (refs/pull/).
        GitPtr<git_object> peeled;
        const bool branch_like = git_reference_is_branch(ref) || git_reference_is_remote(ref);
        if (git_reference_is_tag(ref) || (branch_like && object_type(odb.get(), *target) == GIT_OBJECT_TAG)) {
            if (git_reference_peel(out_ptr(peeled), ref, GIT_OBJECT_COMMIT) < 0) return;
            target = git_object_id(peeled.get());
        }
        std::string name = utf8_or_none(git_reference_shorthand(ref)).value_or("");
        if (name.empty() || name == "HEAD") return;
        RefKind kind = git_reference_is_tag(ref)      ? RefKind::Tag
                       : git_reference_is_remote(ref) ? RefKind::RemoteBranch
                                                      : RefKind::Branch;
        labels[oid_hex(*target)].push_back(RefLabel{std::move(name), kind});
    });
    return labels;
}

void push_branch_tips(git_repository* repo, git_revwalk* walk, git_branch_t which) {
    for_each_branch(repo, which, [&](git_reference* ref, git_branch_t) {
        if (const git_oid* target = git_reference_target(ref)) git_revwalk_push(walk, target);
    });
}

// The author's name and e-mail exactly as the commit stores them: libgit2's
// parsed signature drops punctuation at the ends of the name ("Koz." becomes
// "Koz"), which git shows.
std::optional<std::pair<std::string_view, std::string_view>> raw_author(const git_commit* commit) {
    const char* header = git_commit_raw_header(commit);
    if (header == nullptr) return std::nullopt;
    std::string_view text(header);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eol = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.substr(0, 7) != "author ") continue;
        line.remove_prefix(7);
        const std::size_t open = line.find('<');
        const std::size_t close = line.find('>', open == std::string_view::npos ? 0 : open);
        if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
        return std::make_pair(trim_ws(line.substr(0, open)), line.substr(open + 1, close - open - 1));
    }
    return std::nullopt;
}

// The subject git log shows (%s): the first paragraph after any blank lines,
// its lines joined by spaces, each without its trailing white space.
std::string subject_of(std::string_view message) {
    // git's white space: no vertical tab or form feed.
    auto is_space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    std::string subject;
    bool started = false;
    std::size_t pos = 0;
    while (pos < message.size()) {
        const std::size_t eol = std::min(message.find('\n', pos), message.size());
        std::string_view line = message.substr(pos, eol - pos);
        pos = eol + 1;
        while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
        if (line.empty()) {
            if (started) break;
            continue;
        }
        if (started) subject += ' ';
        subject += line;
        started = true;
    }
    return subject;
}

}  // namespace

CommitRow history_row(const git_commit* commit, const git_oid& id, const LogMailmap& mailmap) {
    CommitRow row;
    row.id = oid_hex(id);
    // Message and names are in the commit's declared encoding (UTF-8 when none).
    const char* encoding = git_commit_message_encoding(commit);
    auto decode = [&](const char* bytes) { return bytes != nullptr ? decode_text(bytes, encoding) : std::string(); };
    const char* message = git_commit_message(commit);
    std::string_view text = message != nullptr ? std::string_view(message) : std::string_view();
    row.summary = decode_text(subject_of(text), encoding);
    if (auto lf = text.find('\n'); lf != std::string_view::npos) {
        row.body = std::string(trim_ws(decode_text(text.substr(lf + 1), encoding)));
    }
    if (auto raw = raw_author(commit)) {
        row.author_name = decode_text(raw->first, encoding);
        row.author_email = decode_text(raw->second, encoding);
    } else {
        const git_signature* author = git_commit_author(commit);
        row.author_name = decode(author != nullptr ? author->name : nullptr);
        row.author_email = decode(author != nullptr ? author->email : nullptr);
    }
    mailmap.map(row.author_name, row.author_email);
    row.time = git_commit_time(commit);
    const unsigned parents = git_commit_parentcount(commit);
    row.parents.reserve(parents);
    for (unsigned i = 0; i < parents; ++i) {
        if (const git_oid* parent = git_commit_parent_id(commit, i)) row.parents.push_back(oid_hex(*parent));
    }
    return row;
}

namespace {

CommitRow commit_row(const git_commit* commit, const git_oid& id, Decorations& labels, const LogMailmap& mailmap) {
    CommitRow row = history_row(commit, id, mailmap);
    if (auto it = labels.find(row.id); it != labels.end()) {
        row.refs = std::move(it->second);
        labels.erase(it);
    }
    return row;
}

// Every tip the history starts from: HEAD and every branch.
std::vector<git_oid> walk_tips(git_repository* repo) {
    std::vector<git_oid> tips;
    git_oid head;
    if (git_reference_name_to_id(&head, repo, "HEAD") == 0) tips.push_back(head);
    for_each_branch(repo, GIT_BRANCH_ALL, [&](git_reference* ref, git_branch_t) {
        const git_oid* target = git_reference_target(ref);
        if (target == nullptr) return;
        // A reference to a tag starts from the commit it names.
        GitPtr<git_object> commit;
        if (git_reference_peel(out_ptr(commit), ref, GIT_OBJECT_COMMIT) == 0) target = git_object_id(commit.get());
        tips.push_back(*target);
    });
    return tips;
}

// The history of a repository with missing objects (a shallow clone, a lost
// parent): every readable commit, the cut ones marked as boundaries.
void read_cut_history(git_repository* repo, RepoSnapshot& snapshot, Decorations& labels, const LogMailmap& mailmap) {
    snapshot.commits.clear();
    TolerantWalk walk = tolerant_walk(repo, walk_tips(repo), kHistoryLimit);
    for (const git_oid& id : walk.ids) {
        GitPtr<git_commit> commit;
        if (git_commit_lookup(out_ptr(commit), repo, &id) < 0) continue;
        CommitRow row = commit_row(commit.get(), id, labels, mailmap);
        // A shallow commit's parents were never fetched: git shows it without any.
        if (walk.shallow.count(row.id) != 0) row.parents.clear();
        row.boundary = walk.boundary.count(row.id) != 0;
        snapshot.commits.push_back(std::move(row));
    }
}

// The tips in the order `git log HEAD --branches --remotes` takes them: HEAD,
// then each branch and remote-tracking branch by full name. The order only
// decides between commits of equal time.
std::vector<git_oid> ordered_tips(git_repository* repo) {
    std::vector<git_oid> tips;
    git_oid head;
    if (git_reference_name_to_id(&head, repo, "HEAD") == 0) tips.push_back(head);
    std::vector<std::pair<std::string, git_oid>> named;
    GitPtr<git_odb> odb;
    if (git_repository_odb(out_ptr(odb), repo) < 0) odb.reset();
    for (const char* glob : {"refs/heads/*", "refs/remotes/*"}) {
        GitPtr<git_reference_iterator> iter;
        if (git_reference_iterator_glob_new(out_ptr(iter), repo, glob) < 0) continue;
        for_each_reference(iter.get(), [&](git_reference* ref) {
            GitPtr<git_reference> resolved;
            if (git_reference_resolve(out_ptr(resolved), ref) < 0) return;
            const git_oid* target = git_reference_target(resolved.get());
            if (target == nullptr) return;
            // git log starts from the commit a tag names, and passes over trees and blobs.
            const git_object_t type = object_type(odb.get(), *target);
            if (type != GIT_OBJECT_INVALID && type != GIT_OBJECT_COMMIT) {
                GitPtr<git_object> commit;
                if (type != GIT_OBJECT_TAG || git_reference_peel(out_ptr(commit), resolved.get(), GIT_OBJECT_COMMIT) < 0) {
                    return;
                }
                named.emplace_back(git_reference_name(ref), *git_object_id(commit.get()));
                return;
            }
            named.emplace_back(git_reference_name(ref), *target);
        });
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : named) tips.push_back(entry.second);
    return tips;
}

// The rows of one walk, each checked against its commit object: a row read
// from the commit-graph that disagrees with it gives up on the walk.
bool rows_of(git_repository* repo, const std::vector<WalkedCommit>& walked, const HistoryRewrites& rewrites,
             Decorations& labels, const LogMailmap& mailmap, std::vector<CommitRow>& rows) {
    rows.reserve(walked.size());
    for (const WalkedCommit& entry : walked) {
        // A replaced commit shows its replacement's content under its own id.
        GitPtr<git_commit> commit;
        if (git_commit_lookup(out_ptr(commit), repo, &rewrites.object_of(entry.id)) < 0) return false;
        const std::vector<git_oid>* grafted = rewrites.grafted(entry.id);
        const unsigned parents = grafted != nullptr ? static_cast<unsigned>(grafted->size())
                                                    : git_commit_parentcount(commit.get());
        if (parents != entry.parents.size()) return false;
        for (unsigned i = 0; i < parents; ++i) {
            const git_oid* parent = grafted != nullptr ? &(*grafted)[i] : git_commit_parent_id(commit.get(), i);
            if (parent == nullptr || git_oid_equal(parent, &entry.parents[i]) == 0) return false;
        }
        if (entry.from_graph &&
            static_cast<std::uint64_t>(std::max<git_time_t>(git_commit_time(commit.get()), 0)) != entry.time) {
            return false;
        }
        CommitRow row = commit_row(commit.get(), entry.id, labels, mailmap);
        rewrites.graft_parents(entry.id, row.parents);
        rows.push_back(std::move(row));
    }
    return true;
}

// History in git's date order: through the commit-graph where the repository
// has a usable one, else (or when the graph proves wrong) by reading every
// reachable commit's header.
bool read_ordered_history(git_repository* repo, RepoSnapshot& snapshot, const Decorations& labels,
                          const LogMailmap& mailmap) {
    const std::vector<git_oid> tips = ordered_tips(repo);
    const HistoryRewrites rewrites = read_history_rewrites(repo);
    const auto graph = usable_commit_graph(repo, rewrites);
    for (const CommitGraphFile* source : {graph ? &*graph : nullptr, static_cast<const CommitGraphFile*>(nullptr)}) {
        auto walked = date_order_walk(repo, tips, kHistoryLimit, source, rewrites.empty() ? nullptr : &rewrites);
        // Rows take their decorations out of the map: each attempt starts from it whole.
        Decorations walk_labels = labels;
        std::vector<CommitRow> rows;
        if (walked && rows_of(repo, *walked, rewrites, walk_labels, mailmap, rows)) {
            snapshot.commits = std::move(rows);
            return true;
        }
        if (source == nullptr) break;
    }
    return false;
}

}  // namespace

void read_history(git_repository* repo, RepoSnapshot& snapshot) {
    Decorations labels = read_decorations(repo);
    const LogMailmap mailmap(repo);

    // git shows a shallow clone's boundary commits without parents.
    if (git_repository_is_shallow(repo) == 1) {
        read_cut_history(repo, snapshot, labels, mailmap);
        return;
    }
    if (read_ordered_history(repo, snapshot, labels, mailmap)) return;

    // libgit2's own walk, only where the ordered one could not read the history.
    GitPtr<git_revwalk> walk;
    if (git_revwalk_new(out_ptr(walk), repo) < 0) return;
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    if (git_revwalk_push_head(walk.get()) < 0) push_branch_tips(repo, walk.get(), GIT_BRANCH_LOCAL);
    push_branch_tips(repo, walk.get(), GIT_BRANCH_ALL);
    std::size_t counted = 0;
    snapshot.commits.reserve(kHistoryLimit);
    while (counted < kHistoryLimit) {
        git_oid id;
        const int rc = git_revwalk_next(&id, walk.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            // A parent that cannot be read (a shallow clone, a lost object)
            // stops libgit2's walk: read what exists instead.
            labels = read_decorations(repo);
            read_cut_history(repo, snapshot, labels, mailmap);
            return;
        }
        ++counted;
        GitPtr<git_commit> commit;
        if (git_commit_lookup(out_ptr(commit), repo, &id) < 0) continue;
        snapshot.commits.push_back(commit_row(commit.get(), id, labels, mailmap));
    }
}

}  // namespace git_client
