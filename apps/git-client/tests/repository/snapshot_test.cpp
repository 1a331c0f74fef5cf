/*
 * Loads a snapshot of a repository and checks it against the git command line run on the same
 * repository, so many expected values are computed at run time instead of written down. Tests on
 * the fixture build a rich repository, load it, flatten both sides into comparable rows and
 * compare those. The standalone tests set up their own directories for the unborn, bare, absent
 * and long-history cases, and for bytes that are not UTF-8 or need quoting. Where order is part of
 * the contract the lists are compared as they come; elsewhere they are sorted or put in sets
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "repo_test_util.hpp"
#include "repository/snapshot.hpp"
#include "repository/utf8.hpp"
#include "support/git_sandbox.hpp"
#include "support/repo_fixtures.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
using repo_test::must_load;
using repo_test::split_lines;
namespace fs = std::filesystem;

namespace {

using StatusRow = std::tuple<std::string, ChangeArea, FileStatus>;

// The three lists as `git status --porcelain=v2` reports them.
std::vector<StatusRow> git_status_rows(const fs::path& repo) {
    std::vector<StatusRow> rows;
    // Maps one letter of git's two-letter state. A dot, which git prints for an unchanged side,
    // falls to the default and yields no row for that side.
    auto index_status = [](char x) -> std::optional<FileStatus> {
        switch (x) {
            case 'A': return FileStatus::Added;
            case 'M': return FileStatus::Modified;
            case 'D': return FileStatus::Deleted;
            case 'R': return FileStatus::Renamed;
            default: return std::nullopt;
        }
    };
    // With -uall git lists each file inside an untracked folder; without it a wholly untracked
    // folder would appear as one row and not match the snapshot's files.
    for (const auto& line : split_lines(git(repo, {"status", "--porcelain=v2", "-uall"}))) {
        std::istringstream in(line);
        std::string kind, xy;
        in >> kind;
        if (kind == "?") {
            // The path is everything after "? ", taken from the line itself so that spaces in it
            // survive.
            rows.emplace_back(line.substr(2), ChangeArea::Untracked, FileStatus::Untracked);
            continue;
        }
        in >> xy;
        std::vector<std::string> fields;
        // Splitting on whitespace also breaks at the tab git puts between the two paths of a
        // rename. Tracked paths must therefore contain no spaces for the picks below to work.
        for (std::string f; in >> f;) fields.push_back(f);
        // An unmerged path gives a single row whatever its two letters say, because the snapshot
        // lists a conflict once, with the unstaged area.
        if (kind == "u") {
            rows.emplace_back(fields.back(), ChangeArea::Unstaged, FileStatus::Conflicted);
            continue;
        }
        // A rename line ends with the new path and then the old one. With "docs/manual.txt" and
        // "docs/guide.txt" as the last two fields, the second to last is the name the file has
        // now.
        const std::string path = kind == "2" ? fields[fields.size() - 2] : fields.back();
        // The first letter is the index side and the second the work tree side, so a file marked
        // "MM" yields two rows with the same path.
        if (auto s = index_status(xy[0])) rows.emplace_back(path, ChangeArea::Staged, *s);
        if (auto s = index_status(xy[1])) rows.emplace_back(path, ChangeArea::Unstaged, *s);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Takes the area from each entry and not from the list that holds it. The two differ for a
// conflicted file, and git's rows are built with the entry's area.
std::vector<StatusRow> snapshot_status_rows(const RepoSnapshot& s) {
    std::vector<StatusRow> rows;
    for (const auto* list : {&s.staged, &s.unstaged, &s.untracked}) {
        for (const auto& e : *list) rows.emplace_back(e.path, e.area, e.status);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// GoogleTest constructs a new fixture for each test, so a test may alter the repository, as the
// detached HEAD one does, without affecting the others.
class RichSnapshot : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this
    // initialiser uses the directory's path.
    RichRepo repo = make_rich_repo(dir.path());
};

}  // namespace

TEST_F(RichSnapshot, StatusListsMatchGitStatus) {
    RepoSnapshot s = must_load(repo.work);
    EXPECT_EQ(snapshot_status_rows(s), git_status_rows(repo.work));
    // The conflicted file sits in the staged list with the unstaged area.
    auto conflicted = std::find_if(s.staged.begin(), s.staged.end(),
                                   [](const FileEntry& e) { return e.status == FileStatus::Conflicted; });
    // ASSERT ends the test here; going on would dereference the end iterator.
    ASSERT_NE(conflicted, s.staged.end());
    EXPECT_EQ(conflicted->path, "conflict.txt");
    EXPECT_EQ(conflicted->area, ChangeArea::Unstaged);
}

TEST_F(RichSnapshot, RenameIsListedUnderItsNewPathWithItsSource) {
    RepoSnapshot s = must_load(repo.work);
    auto renamed = std::find_if(s.staged.begin(), s.staged.end(),
                                [](const FileEntry& e) { return e.status == FileStatus::Renamed; });
    ASSERT_NE(renamed, s.staged.end());
    EXPECT_EQ(renamed->path, "docs/manual.txt");
    EXPECT_EQ(renamed->old_path, std::optional<std::string>("docs/guide.txt"));
    // The diff is keyed by the new path too, with true selecting the staged side.
    EXPECT_TRUE(s.diffs.count(DiffKey{"docs/manual.txt", true}));
}

TEST_F(RichSnapshot, DiffsOfBothSidesMatchGitDiff) {
    RepoSnapshot s = must_load(repo.work);
    // One path can have two diffs at once, HEAD to index (true) and index to work tree (false).
    // The flag in the key keeps them apart.
    const auto& staged = s.diffs.at(DiffKey{"src/app.txt", true});
    const auto& unstaged = s.diffs.at(DiffKey{"src/app.txt", false});
    auto changed = [](const FileDiff& d, LineKind kind) {
        std::vector<std::string> out;
        for (const auto& l : d.lines) {
            if (l.kind == kind) out.push_back(l.text);
        }
        return out;
    };
    EXPECT_EQ(changed(staged, LineKind::Added), std::vector<std::string>{"line 2 staged"});
    EXPECT_EQ(changed(staged, LineKind::Removed), std::vector<std::string>{"line 2"});
    EXPECT_EQ(changed(unstaged, LineKind::Added), std::vector<std::string>{"line 11 unstaged"});
    // Counts equal git's numstat on each side.
    auto numstat = [&](std::vector<std::string> args) {
        auto out = git(repo.work, args);
        std::istringstream in(out);
        std::uint32_t a = 0, r = 0;
        in >> a >> r;
        return std::make_pair(a, r);
    };
    // The path has to be in the list, since the iterator found is dereferenced straight away.
    auto find = [](const std::vector<FileEntry>& list, const std::string& path) {
        return *std::find_if(list.begin(), list.end(), [&](const FileEntry& e) { return e.path == path; });
    };
    auto staged_entry = find(s.staged, "src/app.txt");
    auto unstaged_entry = find(s.unstaged, "src/app.txt");
    EXPECT_EQ(std::make_pair(staged_entry.added, staged_entry.removed),
              numstat({"diff", "--cached", "--numstat", "--", "src/app.txt"}));
    EXPECT_EQ(std::make_pair(unstaged_entry.added, unstaged_entry.removed),
              numstat({"diff", "--numstat", "--", "src/app.txt"}));
    // Untracked files show all their lines as added, as `git diff --no-index` does.
    const auto& untracked = s.diffs.at(DiffKey{"notes/todo.txt", false});
    EXPECT_TRUE(untracked.is_new);
    auto todo = find(s.untracked, "notes/todo.txt");
    // With --no-index, git exits with 1 when the files differ, which is the expected outcome here,
    // so only the output is looked at.
    auto no_index = git_result(repo.work, {"diff", "--no-index", "--numstat", "/dev/null", "notes/todo.txt"});
    std::istringstream in(no_index.out);
    std::uint32_t a = 0, r = 0;
    in >> a >> r;
    EXPECT_EQ(std::make_pair(todo.added, todo.removed), std::make_pair(a, r));
    // Rules out a match of 0 with 0, which is what the comparison above would see if git had
    // printed nothing.
    EXPECT_GT(a, 0u);
}

TEST_F(RichSnapshot, HistoryMatchesGitLog) {
    RepoSnapshot s = must_load(repo.work);
    std::vector<std::string> ours;
    std::map<std::string, std::vector<std::string>> parents;
    for (const auto& c : s.commits) {
        ours.push_back(c.id);
        parents[c.id] = c.parents;
    }
    // The count, the order and the starting points all have to agree with the snapshot's own walk.
    // Tags are not starting points, so a commit reachable only from a tag is not expected.
    auto log = split_lines(git(repo.work, {"log", "-400", "--date-order", "--format=%H %P", "HEAD", "--branches",
                                           "--remotes"}));
    std::vector<std::string> theirs;
    for (const auto& line : log) {
        // Turns "id parent parent" into one field per line: the first is the commit, the rest are
        // its parents in order. A root commit has no parents, so its remainder must compare equal
        // to an empty list.
        auto fields = split_lines([&] {
            std::string t = line;
            std::replace(t.begin(), t.end(), ' ', '\n');
            return t;
        }());
        theirs.push_back(fields[0]);
        EXPECT_EQ(parents[fields[0]], std::vector<std::string>(fields.begin() + 1, fields.end())) << fields[0];
    }
    // Compared unsorted, so the order of the commits is tested along with their ids.
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(s.commits.front().id, repo.head);
    EXPECT_EQ(s.commits.front().summary, "Our conflict");
    EXPECT_EQ(s.commits.front().author_name, "Test Author");
    EXPECT_EQ(s.commits.front().author_email, "author@example.com");
}

TEST_F(RichSnapshot, DecorationsMatchReferenceTargets) {
    RepoSnapshot s = must_load(repo.work);
    std::map<std::string, std::set<std::string>> expected;
    // for-each-ref does not list HEAD, so it is added by hand.
    expected[git_line(repo.work, {"rev-parse", "HEAD"})].insert("HEAD");
    // An annotated tag decorates the commit it names, as `git log --decorate` shows it.
    for (const auto& line : split_lines(git(repo.work, {"for-each-ref",
                                                       "--format=%(if)%(*objectname)%(then)%(*objectname)%(else)"
                                                       "%(objectname)%(end) %(refname:short)"}))) {
        // Each line is a 40-digit id, a space and the short name, which therefore starts at offset
        // 41.
        expected[line.substr(0, 40)].insert(line.substr(41));
    }
    // Only commits in the snapshot are checked, so a ref to a commit outside the history is
    // ignored. For a commit without refs the lookup creates an empty set, which makes an
    // unexpected label fail as well.
    for (const auto& c : s.commits) {
        std::set<std::string> names;
        for (const auto& r : c.refs) names.insert(r.name);
        EXPECT_EQ(names, expected[c.id]) << c.id;
    }
    auto kind_of = [&](const std::string& id, const std::string& name) {
        for (const auto& c : s.commits) {
            for (const auto& r : c.refs) {
                if (c.id == id && r.name == name) return r.kind;
            }
        }
        // Reached when no label matches, so that a missing label fails the comparisons below
        // instead of passing as one of the kinds they name.
        return static_cast<RefKind>(99);
    };
    EXPECT_EQ(kind_of(repo.head, "HEAD"), RefKind::Head);
    EXPECT_EQ(kind_of(repo.head, "main"), RefKind::Branch);
    EXPECT_EQ(kind_of(repo.upstream_tip, "origin/main"), RefKind::RemoteBranch);
    EXPECT_EQ(kind_of(repo.initial, "v0.1"), RefKind::Tag);
    // The sets above ignore order; this pins HEAD as the first label.
    EXPECT_EQ(s.commits.front().refs.front(), (RefLabel{"HEAD", RefKind::Head}));
}

TEST_F(RichSnapshot, BranchesMatchGitForEachRef) {
    RepoSnapshot s = must_load(repo.work);
    std::vector<std::string> theirs;
    for (const auto& line : split_lines(git(repo.work, {"for-each-ref", "--format=%(refname:short) %(objectname) %(upstream:short)",
                                                       "refs/heads", "refs/remotes"}))) {
        std::istringstream in(line);
        std::string name, id, upstream;
        in >> name >> id >> upstream;
        // Snapshot rows carry ids cut to 7 digits. Both sides build the same text, such as "main
        // <id> origin/main 2 1", and without an upstream both end in a space after the id.
        std::string row = name + " " + id.substr(0, 7) + " " + upstream;
        if (!upstream.empty()) {
            // With three dots, --left-right counts the commits only on the branch and then those
            // only on its upstream, which are ahead and behind. They are separated by a tab,
            // replaced to match the row format.
            auto counts = git_line(repo.work, {"rev-list", "--left-right", "--count", name + "..." + upstream});
            std::replace(counts.begin(), counts.end(), '\t', ' ');
            row += " " + counts;
        }
        theirs.push_back(row);
    }
    std::vector<std::string> ours;
    for (const auto& b : s.branches) {
        std::string row = b.name + " " + b.target + " " + b.upstream.value_or("");
        if (b.upstream) row += " " + std::to_string(b.ahead) + " " + std::to_string(b.behind);
        ours.push_back(row);
        EXPECT_EQ(b.is_head, b.name == "main") << b.name;
        EXPECT_EQ(b.is_remote, b.name.rfind("origin/", 0) == 0) << b.name;
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    auto main = std::find_if(s.branches.begin(), s.branches.end(), [](const BranchRow& b) { return b.name == "main"; });
    ASSERT_NE(main, s.branches.end());
    // Fixed numbers that differ also pin the direction: two commits only on main, one only on its
    // upstream.
    EXPECT_EQ(main->ahead, 2u);
    EXPECT_EQ(main->behind, 1u);
}

TEST_F(RichSnapshot, TagsStashesRemotesAndIdentity) {
    RepoSnapshot s = must_load(repo.work);
    std::vector<std::string> tag_names;
    for (const auto& t : s.tags) {
        tag_names.push_back(t.name);
        // For an annotated tag this resolves to the tag object and not to the commit it names, so
        // the target here differs from the commit that carries the tag's label in the history.
        EXPECT_EQ(t.target, git_line(repo.work, {"rev-parse", "refs/tags/" + t.name}).substr(0, 7));
    }
    EXPECT_EQ(tag_names, split_lines(git(repo.work, {"tag"})));
    ASSERT_EQ(s.tags.size(), 2u);
    // A tag without a message holds no value, as distinct from an empty message.
    EXPECT_EQ(s.tags[0].message, std::nullopt);
    EXPECT_EQ(s.tags[1].message, std::optional<std::string>("Release 1.0"));

    auto stash_list = split_lines(git(repo.work, {"stash", "list", "--format=%gs"}));
    ASSERT_EQ(s.stashes.size(), stash_list.size());
    for (std::size_t i = 0; i < s.stashes.size(); ++i) {
        EXPECT_EQ(s.stashes[i].message, stash_list[i]);
        // The index equals the position in the list, matching git's numbering, where stash 0 is
        // the newest.
        EXPECT_EQ(s.stashes[i].index, i);
    }
    EXPECT_EQ(s.stashes[0].branch, "main");
    EXPECT_EQ(s.stashes[1].branch, "");

    ASSERT_EQ(s.remotes.size(), 1u);
    EXPECT_EQ(s.remotes[0].name, "origin");
    EXPECT_EQ(s.remotes[0].url, git_line(repo.work, {"remote", "get-url", "origin"}));
    EXPECT_EQ(s.user_name, "Test Author");
    EXPECT_EQ(s.user_email, "author@example.com");
    EXPECT_EQ(s.head, "main");
    EXPECT_EQ(s.name, "work");
    // The path is expected with symbolic links resolved, which matters when the temporary
    // directory is reached through one, and with a trailing slash.
    EXPECT_EQ(s.path, fs::canonical(repo.work).string() + "/");
    EXPECT_EQ(s.graph_width, 2u);
}

TEST_F(RichSnapshot, DetachedHeadLabelsAndProtectsNoBranch) {
    detach_head(repo.work);
    // Loading from a subfolder must find the repository that encloses it.
    RepoSnapshot s = must_load(repo.work / "src");
    EXPECT_EQ(s.head, "detached @ " + repo.head.substr(0, 7));
    for (const auto& b : s.branches) EXPECT_FALSE(b.is_head) << b.name;
    EXPECT_EQ(s.commits.front().refs.front(), (RefLabel{"HEAD", RefKind::Head}));
}

TEST(Snapshot, UnbornRepository) {
    TempDir dir;
    make_unborn_repo(dir.path());
    RepoSnapshot s = must_load(dir.path());
    EXPECT_EQ(s.head, "(no commits yet)");
    EXPECT_TRUE(s.commits.empty());
    EXPECT_TRUE(s.branches.empty());
    ASSERT_EQ(s.staged.size(), 1u);
    // With no commit to compare against, a staged file counts as wholly added: two lines added,
    // none removed.
    EXPECT_EQ(s.staged[0], (FileEntry{"added.txt", std::nullopt, 2, 0, ChangeArea::Staged, FileStatus::Added}));
    ASSERT_EQ(s.untracked.size(), 1u);
    const FileDiff& diff = s.diffs.at(DiffKey{"added.txt", true});
    EXPECT_TRUE(diff.is_new);
    EXPECT_EQ(diff.language, "txt");
    // The width is 1 even with no commits to draw.
    EXPECT_EQ(s.graph_width, 1u);
}

TEST(Snapshot, BareRepositoryHasHistoryButNoFiles) {
    TempDir dir;
    RichRepo repo = make_rich_repo(dir.path());
    make_bare_clone(repo.work, dir / "bare.git");
    RepoSnapshot s = must_load(dir / "bare.git");
    // A bare repository has no work tree, so the name and path are empty while the history,
    // branches and tags still load.
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.path, "");
    EXPECT_TRUE(s.staged.empty() && s.unstaged.empty() && s.untracked.empty() && s.diffs.empty());
    EXPECT_FALSE(s.commits.empty());
    EXPECT_FALSE(s.branches.empty());
    EXPECT_EQ(s.tags.size(), 2u);
}

TEST(Snapshot, NoRepositoryGivesNothing) {
    TempDir dir;
    // An existing plain folder and a missing one both give an empty result. The temporary
    // directory must not lie inside a repository, as loading also works from subfolders.
    EXPECT_FALSE(load_snapshot(dir.str()).has_value());
    EXPECT_FALSE(load_snapshot((dir / "missing").string()).has_value());
}

TEST(Snapshot, HistoryStopsAt400Commits) {
    TempDir dir;
    git_init(dir.path());
    std::string script;
    // One fast-import stream creates all 405 commits in a single git run. Each commit names no
    // parent and so follows the previous one on main, and the times rise by a second to make the
    // date order unambiguous.
    for (int i = 1; i <= 405; ++i) {
        script += "commit refs/heads/main\ncommitter T <t@example.com> " + std::to_string(1700000000 + i) +
                  " +0000\ndata <<EOF\nc" + std::to_string(i) + "\nEOF\n";
        script += "\n";
    }
    git(dir.path(), {"fast-import", "--quiet"}, script);
    RepoSnapshot s = must_load(dir.path());
    ASSERT_EQ(s.commits.size(), 400u);
    EXPECT_EQ(s.commits.front().summary, "c405");
    // The newest 400 of 405 are kept, c405 down to c6; c1 to c5 are cut off.
    EXPECT_EQ(s.commits.back().summary, "c6");
    EXPECT_TRUE(s.commits.back().refs.empty());
}

TEST(Snapshot, NonUtf8PathsAreListedAndContentIsReplaced) {
    TempDir dir;
    git_init(dir.path());
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence that
    // never follows here, so it is invalid.
    commit_file(dir.path(), "plain.txt", "caf\xe9\n", "Latin-1 content");
    write_file(dir / "plain.txt", "caf\xe9 au lait\n");
    write_file(dir / "bad\xff.txt", "x\n");
    RepoSnapshot s = must_load(dir.path());
    // The entry keeps the name's real bytes, for operations on it.
    ASSERT_EQ(s.untracked.size(), 1u);
    EXPECT_EQ(s.untracked[0].path, "bad\xff.txt");
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. Only the printable form has
    // it; the path itself must still open the file.
    EXPECT_EQ(printable_name(s.untracked[0].path), "bad\xEF\xBF\xBD.txt");
    ASSERT_EQ(s.unstaged.size(), 1u);
    const FileDiff& diff = s.diffs.at(DiffKey{"plain.txt", false});
    std::vector<std::string> changed;
    for (const auto& l : diff.lines) {
        if (l.kind == LineKind::Added || l.kind == LineKind::Removed) changed.push_back(l.text);
    }
    // The removed line comes before the added one, and each has its single bad byte replaced by
    // one replacement character.
    EXPECT_EQ(changed, (std::vector<std::string>{"caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD au lait"}));
}

// Commit text with invalid bytes is kept with replacements, whereas branches and tags whose names
// are invalid are left out altogether.
TEST(Snapshot, NonUtf8NamesAreSkippedOrReplaced) {
    TempDir dir;
    git_init(dir.path());
    write_file(dir / "a.txt", "a\n");
    git(dir.path(), {"add", "a.txt"});
    // Raw commit bytes: git itself would re-encode a Latin-1 message.
    const std::string tree = git_line(dir.path(), {"write-tree"});
    const std::string raw = "tree " + tree + "\nauthor Jos\xe9 <jos\xe9@example.com> 1700000000 +0000\n"
                            "committer C <c@example.com> 1700000000 +0000\n\nCaf\xe9 summary\n\nbody \xff\n";
    std::string id = git(dir.path(), {"hash-object", "-t", "commit", "-w", "--stdin"}, raw);
    // Drops the newline after the printed id, which would otherwise become part of the update-ref
    // argument.
    id.pop_back();
    // Has to come before the branch and tag commands, which start from HEAD and need a commit
    // there.
    git(dir.path(), {"update-ref", "refs/heads/main", id});
    git(dir.path(), {"branch", "bad\xff"});
    git(dir.path(), {"tag", "t\xff"});
    git(dir.path(), {"tag", "good"});
    RepoSnapshot s = must_load(dir.path());
    ASSERT_EQ(s.commits.size(), 1u);
    // Without an encoding header the bytes are read as UTF-8, failing ones replaced.
    EXPECT_EQ(s.commits[0].author_name, "Jos\xEF\xBF\xBD");
    EXPECT_EQ(s.commits[0].author_email, "jos\xEF\xBF\xBD@example.com");
    EXPECT_EQ(s.commits[0].summary, "Caf\xEF\xBF\xBD summary");
    EXPECT_EQ(s.commits[0].body, "body \xEF\xBF\xBD");
    std::vector<std::string> labels;
    for (const auto& r : s.commits[0].refs) labels.push_back(r.name);
    // The order is HEAD, then the branch, then the tag, with both invalid names missing.
    EXPECT_EQ(labels, (std::vector<std::string>{"HEAD", "main", "good"}));
    ASSERT_EQ(s.branches.size(), 1u);
    EXPECT_EQ(s.branches[0].name, "main");
    ASSERT_EQ(s.tags.size(), 1u);
    EXPECT_EQ(s.tags[0].name, "good");
}

TEST(Snapshot, UntrackedFileHeadersNameTheFileAsGitDoes) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "a.txt", "a\n", "base");
    // Apart from the plain one, these names hold a newline, a tab, a quote and backslash, or bytes
    // above ASCII, which git escapes inside quotes in its headers by default.
    for (const std::string name : {"plain.txt", "two\nlines.txt", "tab\there.txt", "q\"uote\\d.txt", "caf\xc3\xa9.txt",
                                   "bad\xff.txt"}) {
        write_file(dir / name, "x\n");
    }
    RepoSnapshot s = must_load(dir.path());
    ASSERT_EQ(s.untracked.size(), 6u);
    for (const FileEntry& entry : s.untracked) {
        // git's own header, without the index line it adds for the blob.
        std::vector<std::string> git_header;
        for (const auto& line : split_lines(
                 git_result(dir.path(), {"diff", "--no-index", "--", "/dev/null", "./" + entry.path}).out)) {
            // The header ends at the first hunk.
            if (line.rfind("@@", 0) == 0) break;
            if (line.rfind("index ", 0) != 0) git_header.push_back(line);
        }
        // Run from the work tree, git names the file ./<path>; strip that back.
        for (std::string& line : git_header) {
            for (std::string side : {"a/", "b/"}) {
                // Turns "a/./plain.txt" into "a/plain.txt" by erasing the two characters after the
                // side prefix, and repeats because a line can hold the pattern more than once.
                for (auto at = line.find(side + "./"); at != std::string::npos; at = line.find(side + "./")) {
                    line.erase(at + 2, 2);
                }
            }
        }
        std::vector<std::string> ours;
        for (const DiffLine& line : s.diffs.at(DiffKey{entry.path, false}).lines) {
            if (line.kind == LineKind::Meta) ours.push_back(line.text);
        }
        // The printable form keeps the failure message readable for names with invalid bytes.
        EXPECT_EQ(ours, git_header) << printable_name(entry.path);
    }
}
