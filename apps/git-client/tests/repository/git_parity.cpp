/*
 * Checks a RepoSnapshot against what the git command line reports for the same repository and
 * returns the differences as a list of Mismatch. For each topic, git's output and the snapshot are
 * both reduced to the same plain text rows, so a difference in content becomes a difference in
 * strings. Rows whose order carries no meaning are compared as sets; patch lines, commit ids and
 * listing orders are compared as sequences. The compare functions append to one shared result
 * vector and never stop at the first difference, so a single call reports on status, file diffs,
 * history and references together.
 */
#include "git_parity.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "repository/utf8.hpp"
#include "support/git_sandbox.hpp"

using namespace git_client;
using test_support::git_result;
namespace fs = std::filesystem;

namespace repo_test {
namespace {

// Plain git output, whatever its exit code (`diff --no-index` exits 1 on a difference).
std::string run(const fs::path& cwd, std::vector<std::string> args) {
    // libgit2 has no indent heuristic; without it both print the same hunks.
    args.insert(args.begin(), {"-c", "diff.indentHeuristic=false", "-c", "core.quotePath=false"});
    // The -c options went to the front because git accepts them only before the subcommand. Only
    // the output is handed back, so callers that need to know whether a command succeeded use
    // git_result directly.
    return git_result(cwd, args).out;
}

// Text that ends with the separator yields a final empty field, and empty text yields one empty
// field: "a,b," split at ',' gives "a", "b", "". Callers therefore have to skip empty or short
// records.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    // Every field, the empty last one included.
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = text.find(sep, pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos));
            return out;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

// The first `n` space-separated fields of a record and the rest (a path).
std::pair<std::vector<std::string>, std::string> fields(const std::string& record, std::size_t n) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Only the first n spaces separate fields, so a path keeps its own spaces: with n = 8, "1 M.
    // N... 100644 100644 100644 h1 h2 a b.txt" leaves "a b.txt" as the rest. A record that runs
    // out early gives fewer than n fields.
    for (std::size_t i = 0; i < n && pos <= record.size(); ++i) {
        std::size_t end = record.find(' ', pos);
        if (end == std::string::npos) end = record.size();
        out.push_back(record.substr(pos, end - pos));
        pos = end + 1;
    }
    // After a field that reached the end of the record, pos is size() + 1, where substr would
    // throw; the rest is then empty.
    return {out, pos <= record.size() ? record.substr(pos) : std::string()};
}

// Used for report text only; the comparisons themselves work on the raw strings.
std::string shown(const std::string& s) { return printable_name(s); }

template <typename T>
std::string joined(const T& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : " | ") + shown(item);
    return out;
}

// Status rows as "list:letter:path[<-old]".
std::set<std::string> git_status(const fs::path& path) {
    std::set<std::string> rows;
    // With -z paths arrive unquoted and end in NUL, so any file name survives the split. -uall
    // lists the files inside untracked directories one by one instead of the directory.
    auto records = split(run(path, {"status", "--porcelain=v2", "-z", "-uall"}), '\0');
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        if (r.empty()) continue;
        if (r[0] == '?') {
            rows.insert("untracked:?:" + r.substr(2));
            continue;
        }
        // An unmerged record has ten fields before its path. It gives one row, in the staged list
        // with the letter '!', and none in the unstaged list.
        if (r[0] == 'u') {
            rows.insert("staged:!:" + fields(r, 10).second);
            continue;
        }
        if (r[0] != '1' && r[0] != '2') continue;
        // An ordinary record ('1') has eight fields before the path; a rename record ('2') has a
        // ninth, the similarity score.
        auto [f, file] = fields(r, r[0] == '1' ? 8 : 9);
        std::string old;
        // Under -z the old path is a record of its own right after the rename. Advancing i
        // consumes it; otherwise the loop would read that path as a status record.
        if (r[0] == '2') old = records[++i];
        // The second field is the XY pair: x compares the index with HEAD, y the work tree with
        // the index, and '.' means unchanged. A file may give two rows: "RM" becomes
        // "staged:R:new<-old" and "unstaged:M:new".
        const char x = f[1][0], y = f[1][1];
        if (std::string("AMDRT").find(x) != std::string::npos) {
            rows.insert(std::string("staged:") + x + ":" + file + (x == 'R' ? "<-" + old : ""));
        }
        if (std::string("AMDT").find(y) != std::string::npos) rows.insert(std::string("unstaged:") + y + ":" + file);
    }
    return rows;
}

// Builds rows in the exact form of git_status. The old path is added whenever the entry has one,
// while git's side adds it only for 'R', so an old path on any other status shows up as a
// mismatch.
std::set<std::string> our_status(const RepoSnapshot& s) {
    std::set<std::string> rows;
    auto add = [&](const char* list, const std::vector<FileEntry>& entries) {
        for (const auto& e : entries) {
            rows.insert(std::string(list) + ":" + status_letter(e.status) + ":" + e.path +
                        (e.old_path ? "<-" + *e.old_path : ""));
        }
    };
    add("staged", s.staged);
    add("unstaged", s.unstaged);
    add("untracked", s.untracked);
    return rows;
}

// numstat -z: path -> "added removed" (binary files count 0 0, the last record wins).
std::map<std::string, std::string> numstat(const fs::path& path, std::vector<std::string> args) {
    std::map<std::string, std::string> out;
    auto records = split(run(path, std::move(args)), '\0');
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto parts = split(records[i], '\t');
        if (parts.size() < 2) continue;
        std::string file = parts.size() > 2 ? parts[2] : std::string();
        // A rename under -z leaves the third column empty and puts the old and new paths in the
        // next two records. The counts are filed under the new path, and both records are skipped
        // so that they are not parsed as counts.
        if (file.empty() && i + 2 < records.size()) {
            file = records[i + 2];
            i += 2;
        }
        const bool binary = parts[0] == "-";
        out[file] = binary ? "0 0" : parts[0] + " " + parts[1];
    }
    return out;
}

// Content lines of a patch as "kind old new text", numbered from the hunk headers.
std::vector<std::string> git_patch_lines(const std::string& patch) {
    std::vector<std::string> out;
    // False while reading file headers, so that "--- a/f" and "+++ b/f" are not taken for removed
    // and added lines.
    bool in_hunk = false;
    std::uint32_t old_no = 0, new_no = 0;
    for (std::string line : split(patch, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Content lines in a hunk start with '+', '-', ' ' or '\', so "diff " in the first column
        // can only be the header of the next file.
        if (line.rfind("diff ", 0) == 0) {
            in_hunk = false;
            continue;
        }
        if (line.rfind("@@ ", 0) == 0) {
            unsigned o = 0, n = 0;
            std::sscanf(line.c_str(), "@@ -%u", &o);
            // The first " +" in the header starts the new range; a later one could only belong to
            // the section text after the closing "@@".
            const auto plus = line.find(" +");
            if (plus != std::string::npos) std::sscanf(line.c_str() + plus, " +%u", &n);
            // A side without lines starts at 0, as in "@@ -0,0 +1,3 @@" for a new file; numbering
            // is kept from 1.
            old_no = o == 0 ? 1 : o;
            new_no = n == 0 ? 1 : n;
            in_hunk = true;
            continue;
        }
        if (!in_hunk || line.empty() || line[0] == '\\') continue;
        const std::string text = utf8_lossy(line.substr(1));
        // Added lines advance only the new counter, removed lines only the old one, and context
        // lines both. After "@@ -12,3 +14,5 @@" the lines " a", "-b", "+c" become "  12 14 a", "-
        // 13 - b", "+ - 15 c".
        if (line[0] == '+') out.push_back("+ - " + std::to_string(new_no++) + " " + text);
        else if (line[0] == '-') out.push_back("- " + std::to_string(old_no++) + " - " + text);
        else if (line[0] == ' ') out.push_back("  " + std::to_string(old_no++) + " " + std::to_string(new_no++) + " " + text);
    }
    return out;
}

// Lines of any other kind are left out, as git_patch_lines leaves out headers. A missing line
// number prints as "-", so it surfaces as a mismatch where git has a number.
std::vector<std::string> our_patch_lines(const FileDiff& diff) {
    std::vector<std::string> out;
    auto no = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
    for (const auto& l : diff.lines) {
        if (l.kind == LineKind::Added) out.push_back("+ - " + no(l.new_line) + " " + l.text);
        else if (l.kind == LineKind::Removed) out.push_back("- " + no(l.old_line) + " - " + l.text);
        else if (l.kind == LineKind::Context) out.push_back("  " + no(l.old_line) + " " + no(l.new_line) + " " + l.text);
    }
    return out;
}

void compare_lines(std::vector<Mismatch>& out, const std::string& field, const std::vector<std::string>& ours,
                   const std::vector<std::string>& theirs) {
    if (ours == theirs) return;
    std::size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    out.push_back({field + " line " + std::to_string(i) + " (of " + std::to_string(ours.size()) + "/" +
                       std::to_string(theirs.size()) + ")",
                   i < ours.size() ? shown(ours[i]) : "(none)", i < theirs.size() ? shown(theirs[i]) : "(none)"});
}

// The staged side pairs renames as `git status` does, by status.renames when
// it is set (`git diff --cached` reads only diff.renames).
std::vector<std::string> staged_diff(const fs::path& path) {
    const auto status_renames = git_result(path, {"config", "status.renames"});
    // git config exits with a non-zero code when the key is not set; the plain command then
    // follows diff.renames.
    if (status_renames.exit_code != 0) return {"diff", "--cached"};
    // The result ends after --cached so that callers can append options and paths, while -c stays
    // ahead of the subcommand.
    return {"-c", "diff.renames=" + std::string(trim_ws(status_renames.out)), "diff", "--cached"};
}

// Counts and patch lines of every listed file, each against git's own diff of it.
void compare_files(std::vector<Mismatch>& out, const fs::path& path, const RepoSnapshot& s) {
    std::vector<std::string> cached_numstat = staged_diff(path);
    cached_numstat.insert(cached_numstat.end(), {"--numstat", "-z"});
    // Counts for all files come from one git run per side, whereas each patch below needs a git
    // run of its own.
    const auto cached = numstat(path, cached_numstat);
    const auto working = numstat(path, {"diff", "--numstat", "-z"});
    // Entries past this limit are not compared here; git_status and our_status still cover them.
    constexpr std::size_t kPerList = 40;
    auto check = [&](const FileEntry& e, const std::string& side, const std::string& git_counts,
                     std::vector<std::string> patch_args) {
        const std::string counts = std::to_string(e.added) + " " + std::to_string(e.removed);
        if (counts != git_counts) out.push_back({side + " counts of " + shown(e.path), counts, git_counts});
        // The second half of the key is true for staged and conflicted entries and false for plain
        // unstaged and untracked ones.
        const bool staged_key = e.area != ChangeArea::Unstaged || e.status == FileStatus::Conflicted;
        auto it = s.diffs.find(DiffKey{e.path, staged_key && e.area != ChangeArea::Untracked});
        // A file without a stored diff counts as having no lines, which matches git when it prints
        // no hunks, as for a binary file.
        const std::vector<std::string> ours = it != s.diffs.end() ? our_patch_lines(it->second) : std::vector<std::string>{};
        compare_lines(out, side + " patch of " + shown(e.path), ours, git_patch_lines(run(path, std::move(patch_args))));
    };
    auto counts_in = [](const std::map<std::string, std::string>& m, const std::string& p) {
        auto it = m.find(p);
        return it != m.end() ? it->second : std::string("0 0");
    };
    for (std::size_t i = 0; i < s.staged.size() && i < kPerList; ++i) {
        const FileEntry& e = s.staged[i];
        if (e.status == FileStatus::Conflicted) {
            // A plain diff of an unmerged file is a combined one with "@@@" headers, which
            // git_patch_lines does not read. --ours yields an ordinary two-sided patch against our
            // stage.
            check(e, "conflicted", counts_in(working, e.path), {"diff", "--ours", "--", ":(literal)" + e.path});
        } else {
            std::vector<std::string> args = staged_diff(path);
            // The literal prefix keeps characters such as '*' or '[' in a file name from matching
            // other files.
            args.insert(args.end(), {"--", ":(literal)" + e.path});
            // Both names must be in the path limit; with the new one alone git cannot pair the
            // rename and would show a newly added file.
            if (e.old_path) args.push_back(":(literal)" + *e.old_path);
            check(e, "staged", counts_in(cached, e.path), args);
        }
    }
    for (std::size_t i = 0; i < s.unstaged.size() && i < kPerList; ++i) {
        const FileEntry& e = s.unstaged[i];
        check(e, "unstaged", counts_in(working, e.path), {"diff", "--", ":(literal)" + e.path});
    }
    for (std::size_t i = 0; i < s.untracked.size() && i < kPerList; ++i) {
        const FileEntry& e = s.untracked[i];
        // A trailing slash marks a directory, which has no single file content to compare.
        if (!e.path.empty() && e.path.back() == '/') continue;
        // The index does not know untracked files, so they are compared with /dev/null and every
        // line counts as added. Only one pair is compared, so the first entry is the one wanted,
        // whatever its key.
        auto counts = numstat(path, {"diff", "--no-index", "--numstat", "-z", "/dev/null", e.path});
        check(e, "untracked", counts.empty() ? "0 0" : counts.begin()->second,
              {"diff", "--no-index", "/dev/null", e.path});
    }
}

// The ids must agree in number and order as well as content, so the snapshot is expected to hold
// the same commits that git lists under the limit of 400. An unset log.mailmap prints nothing,
// which is not "false", so the mailmap applies by default.
void compare_history(std::vector<Mismatch>& out, const fs::path& path, const RepoSnapshot& s) {
    // Authors as git log shows them: through the mailmap unless log.mailmap is off.
    const bool mailmap = trim_ws(run(path, {"config", "--type=bool", "log.mailmap"})) != "false";
    std::vector<std::string> args{"log", "--date-order", "-400",
                                  mailmap ? "--format=%H%x1f%P%x1f%aN%x1f%aE%x1f%s%x1e"
                                          : "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%s%x1e"};
    // HEAD is named explicitly because a detached one may be on no branch. It is left out when it
    // resolves to nothing, since git log would fail on it in a repository without commits.
    if (git_result(path, {"rev-parse", "-q", "--verify", "HEAD"}).exit_code == 0) args.push_back("HEAD");
    args.insert(args.end(), {"--branches", "--remotes"});
    std::vector<std::string> git_ids, our_ids;
    std::map<std::string, std::vector<std::string>> git_rows;
    for (const std::string& record : split(run(path, args), '\x1e')) {
        std::string r = record;
        // git ends each record with a newline after the separator, so every record but the first
        // begins with one. The leftover after the last record becomes empty and fails the field
        // count below.
        if (!r.empty() && r.front() == '\n') r.erase(0, 1);
        auto f = split(r, '\x1f');
        if (f.size() < 5) continue;
        git_ids.push_back(f[0]);
        git_rows[f[0]] = f;
    }
    for (const auto& c : s.commits) {
        our_ids.push_back(c.id);
        auto it = git_rows.find(c.id);
        // A commit unknown to git is not reported here; the comparison of the id lists after the
        // loop catches it.
        if (it == git_rows.end()) continue;
        const auto& f = it->second;
        std::string parents;
        for (const auto& p : c.parents) parents += (parents.empty() ? "" : " ") + p;
        if (parents != f[1]) out.push_back({"parents of " + c.id, parents, f[1]});
        if (c.author_name != f[2]) out.push_back({"author of " + c.id, c.author_name, f[2]});
        if (c.author_email != f[3]) out.push_back({"email of " + c.id, c.author_email, f[3]});
        if (c.summary != f[4]) out.push_back({"summary of " + c.id, c.summary, f[4]});
    }
    compare_lines(out, "history ids", our_ids, git_ids);

    // Decorations: every direct reference at the commit it peels to.
    std::map<std::string, std::set<std::string>> labels;
    if (auto head = git_result(path, {"rev-parse", "-q", "--verify", "HEAD"}); head.exit_code == 0) {
        // The cut to 40 characters takes the full SHA-1 id and drops the newline, so it can match
        // the ids of the commits.
        labels[head.out.substr(0, 40)].insert("HEAD");
    }
    // The starred fields are filled only for annotated tags, so the first field is the tagged
    // object for those and the reference's own object otherwise.
    for (const auto& line : split(run(path, {"for-each-ref", "--format=%(if)%(*objectname)%(then)%(*objectname)%(else)"
                                                             "%(objectname)%(end)%1f%(refname:short)%1f%(symref)%1f"
                                                             "%(*objecttype)%(objecttype)"}),
                                  '\n')) {
        auto f = split(line, '\x1f');
        // Symbolic references such as origin/HEAD are skipped. The two types are printed together,
        // "committag" for an annotated tag of a commit and "commit" for a branch, so the search
        // also drops tags of trees and blobs.
        if (f.size() < 4 || !f[2].empty() || f[3].find("commit") == std::string::npos) continue;
        labels[f[0]].insert(f[1]);
    }
    for (const auto& c : s.commits) {
        std::set<std::string> ours;
        for (const auto& r : c.refs) ours.insert(r.name);
        // Indexing creates an empty set for a commit without references, so a label that only the
        // snapshot has is still reported.
        if (ours != labels[c.id]) out.push_back({"refs of " + c.id, joined(ours), joined(labels[c.id])});
    }
}

void compare_refs(std::vector<Mismatch>& out, const fs::path& path, const RepoSnapshot& s) {
    std::set<std::string> git_branches, our_branches;
    std::vector<std::string> git_branch_order, our_branch_order;
    for (const auto& line : split(run(path, {"for-each-ref",
                                             "--format=%(refname)%1f%(objectname)%1f%(upstream:short)%1f%(symref)%1f"
                                             "%(upstream:track)",
                                             "refs/heads", "refs/remotes"}),
                                  '\n')) {
        auto f = split(line, '\x1f');
        if (f.size() < 5) continue;
        const bool remote = f[0].rfind("refs/remotes/", 0) == 0;
        // 13 and 11 are the lengths of "refs/remotes/" and "refs/heads/".
        const std::string name = f[0].substr(remote ? 13 : 11);
        // A row reads like "main 1a2b3c4 origin/main [ahead 1]". A symbolic reference gets an
        // empty id, so its target in the snapshot must be empty too.
        git_branches.insert(name + " " + (f[3].empty() ? f[1].substr(0, 7) : "") + " " + f[2] + " " + f[4]);
        git_branch_order.push_back(name);
    }
    // Tracking as git writes it: "[ahead 1, behind 2]", "[gone]" or nothing.
    auto track = [](const BranchRow& b) {
        if (b.upstream_gone) return std::string("[gone]");
        std::string counts;
        if (b.ahead != 0) counts = "ahead " + std::to_string(b.ahead);
        if (b.behind != 0) counts += (counts.empty() ? "" : ", ") + std::string("behind ") + std::to_string(b.behind);
        return counts.empty() ? counts : "[" + counts + "]";
    };
    for (const auto& b : s.branches) {
        our_branches.insert(b.name + " " + b.target + " " + b.upstream.value_or("") + " " + track(b));
        our_branch_order.push_back(b.name);
    }
    if (our_branches != git_branches) out.push_back({"branches", joined(our_branches), joined(git_branches)});
    // Listed as git branch -a lists them.
    compare_lines(out, "branch order", our_branch_order, git_branch_order);

    std::set<std::string> git_tags, our_tags;
    std::vector<std::string> git_tag_order, our_tag_order;
    // A tag message can span lines, so records end in a separator byte of their own rather than at
    // a newline.
    for (const auto& record : split(run(path, {"for-each-ref", "--format=%(refname)%1f%(objectname)%1f%(objecttype)%1f"
                                                               "%(contents:subject)%1f%(contents:body)%1e",
                                               "refs/tags"}),
                                    '\x1e')) {
        std::string r = record;
        if (!r.empty() && r.front() == '\n') r.erase(0, 1);
        auto f = split(r, '\x1f');
        if (f.size() < 5) continue;
        std::string message;
        // For a lightweight tag the contents fields come from the commit it points to, so they
        // must not be taken for a tag message.
        if (f[2] == "tag") {
            message = std::string(trim_ws(f[4]));
            // A tag with only a subject gives " [subject]"; with a body, a blank line stands
            // between the two.
            message = " [" + (message.empty() ? f[3] : f[3] + "\n\n" + message) + "]";
        }
        // The id is that of the object the reference names: for an annotated tag the tag object,
        // not the commit behind it.
        git_tags.insert(f[0].substr(10) + " " + f[1].substr(0, 7) + message);
        git_tag_order.push_back(f[0].substr(10));
    }
    for (const auto& t : s.tags) {
        our_tags.insert(t.name + " " + t.target + (t.message ? " [" + *t.message + "]" : ""));
        our_tag_order.push_back(t.name);
    }
    if (our_tags != git_tags) out.push_back({"tags", joined(our_tags), joined(git_tags)});
    compare_lines(out, "tag order", our_tag_order, git_tag_order);

    std::vector<std::string> git_stashes, our_stashes;
    // Stashes are compared as a sequence, since their position is what identifies them in git.
    for (const auto& line : split(run(path, {"stash", "list", "--format=%gs"}), '\n')) {
        if (!line.empty()) git_stashes.push_back(line);
    }
    for (const auto& st : s.stashes) our_stashes.push_back(st.message);
    compare_lines(out, "stashes", our_stashes, git_stashes);

    std::string head = "(no commits yet)";
    // On a branch without commits symbolic-ref succeeds but rev-parse fails, so both are needed
    // before the branch name is used; the second test fails as well and the initial text stays.
    // With a detached HEAD symbolic-ref fails, and the abbreviated id is shown.
    if (auto branch = git_result(path, {"symbolic-ref", "-q", "--short", "HEAD"});
        branch.exit_code == 0 && git_result(path, {"rev-parse", "-q", "--verify", "HEAD"}).exit_code == 0) {
        head = std::string(trim_ws(branch.out));
    } else if (auto id = git_result(path, {"rev-parse", "-q", "--verify", "HEAD"}); id.exit_code == 0) {
        head = "detached @ " + id.out.substr(0, 7);
    }
    if (s.head != head) out.push_back({"head", s.head, head});
}

}  // namespace

// An empty result means that no difference was found. The snapshot must describe the repository's
// present state, because git is asked anew here.
std::vector<Mismatch> compare_with_git(const fs::path& path, const RepoSnapshot& snapshot) {
    std::vector<Mismatch> out;
    const bool bare = trim_ws(run(path, {"rev-parse", "--is-bare-repository"})) == "true";
    // A bare repository has no work tree for status and file diffs to look at; history and
    // references are compared either way.
    if (!bare) {
        // git prints the top directory without a trailing slash, while the snapshot's path is
        // expected to end in one.
        const std::string top = std::string(trim_ws(run(path, {"rev-parse", "--show-toplevel"}))) + "/";
        if (snapshot.path != top) out.push_back({"work tree", snapshot.path, top});
        auto ours = our_status(snapshot), theirs = git_status(path);
        if (ours != theirs) out.push_back({"status", joined(ours), joined(theirs)});
        compare_files(out, path, snapshot);
    }
    compare_history(out, path, snapshot);
    compare_refs(out, path, snapshot);
    return out;
}

}  // namespace repo_test
