// The changed files of one commit, as History's detail lists them, against
// `git show --name-status` of the same commit over a table of commits.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

#include "repo_test_util.hpp"
#include "repository/commit_changes.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// "letter path" per file, as git lists them with the repository's own
// settings (renames as "R old -> new").
std::set<std::string> git_files(const fs::path& repo, const std::string& id) {
    // Sets are compared, so the order in which git and read_commit_changes list the files plays no
    // part.
    std::set<std::string> out;
    // The empty --format= drops the commit header and leaves just the status lines. With
    // core.quotePath off, bytes above 0x7f come out raw instead of as quoted octal escapes, so
    // they can be compared with our paths byte for byte.
    for (const std::string& line :
         repo_test::split_lines(git(repo, {"-c", "core.quotePath=false", "show", "--first-parent", "--name-status",
                                           "--format=", id}))) {
        // A blank line would give one empty field, and fields[1] below would then be out of range.
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::size_t pos = 0;
        // Cuts at each tab: "R100\ta.txt\tmoved.txt" gives "R100" and "a.txt" here, and the rest,
        // "moved.txt", is pushed after the loop.
        for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1) {
            fields.push_back(line.substr(pos, tab - pos));
        }
        fields.push_back(line.substr(pos));
        // A rename carries its similarity after the letter, as in "R100", so the first character
        // alone is kept.
        const char letter = fields[0][0];
        out.insert(std::string(1, letter) + " " + (letter == 'R' ? fields[1] + " -> " + fields[2] : fields[1]));
    }
    return out;
}

// Writes our entries in the form git_files uses. The arrow depends on old_path, not on the letter,
// so an old path set on a file that is no rename shows up as a difference.
std::set<std::string> our_files(const CommitChanges& changes) {
    std::set<std::string> out;
    for (const FileEntry& f : changes.files) {
        out.insert(std::string(1, status_letter(f.status)) + " " + (f.old_path ? *f.old_path + " -> " : "") + f.path);
    }
    return out;
}

// One row of the table. The name appears in failure messages; make returns the repository
// separately from `root`, because the shallow clone case reads a second repository made beside the
// first.
struct Case {
    const char* name;
    // Makes the repository under `root`; returns its path and the commit to read.
    std::function<std::pair<fs::path, std::string>(const fs::path& root)> make;
};

// The first commit adds a.txt and b.txt, the second changes the middle line of a.txt. HEAD~1 is
// thus a root commit and HEAD has one parent.
fs::path two_commits(const fs::path& root) {
    const fs::path w = root / "w";
    git_init(w);
    write_file(w / "a.txt", "one\ntwo\nthree\n");
    write_file(w / "b.txt", "bee\n");
    git(w, {"add", "."});
    git(w, {"commit", "-qm", "first"});
    write_file(w / "a.txt", "one\n2\nthree\n");
    git(w, {"commit", "-qam", "second"});
    return w;
}

}  // namespace

TEST(CommitChanges, FilesOfACommitAreTheOnesGitShows) {
    const std::vector<Case> cases = {
        {"root commit",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             // The first commit has no parent to compare with, so both its files are listed as
             // added.
             return std::make_pair(w, git_line(w, {"rev-parse", "HEAD~1"}));
         }},
        {"renamed file",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             // The contents stay the same, so git pairs the two paths into "R a.txt -> moved.txt".
             git(w, {"mv", "a.txt", "moved.txt"});
             git(w, {"commit", "-qm", "move"});
             return std::make_pair(w, git_line(w, {"rev-parse", "HEAD"}));
         }},
        {"renamed file with diff.renames off",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             git(w, {"mv", "a.txt", "moved.txt"});
             git(w, {"commit", "-qm", "move"});
             // Renames are worked out when a commit is shown, not stored in it, so the setting
             // still counts after the commit. The same move now reads as a.txt deleted and
             // moved.txt added.
             git(w, {"config", "diff.renames", "false"});
             return std::make_pair(w, git_line(w, {"rev-parse", "HEAD"}));
         }},
        {"file replaced by a symbolic link",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             fs::remove(w / "b.txt");
             // A regular file turned into a link is a type change, letter T, not a modification.
             fs::create_symlink("a.txt", w / "b.txt");
             git(w, {"commit", "-qam", "link"});
             return std::make_pair(w, git_line(w, {"rev-parse", "HEAD"}));
         }},
        {"files replaced by links to their moved contents",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             // Brackets and a star are wildcards in a git pathspec, so this path goes wrong if it
             // is taken as a pattern.
             fs::create_directories(w / "d[1]");
             write_file(w / "d[1]" / "x*.txt", "ex\nwhy\nzed\n");
             git(w, {"add", "."});
             git(w, {"commit", "-qm", "nested"});
             // git keeps each path as a type change and adds the moved file:
             // a path still there is no rename source.
             for (const std::string name : {"a.txt", "d[1]/x*.txt"}) {
                 fs::rename(w / name, w / (name + ".moved"));
                 fs::create_symlink("elsewhere", w / name);
             }
             // The .moved files are untracked, so commit -a alone would leave them out.
             git(w, {"add", "-A"});
             git(w, {"commit", "-qm", "links"});
             return std::make_pair(w, git_line(w, {"rev-parse", "HEAD"}));
         }},
        {"replaced commit",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             write_file(w / "c.txt", "sea\n");
             git(w, {"add", "c.txt"});
             git(w, {"commit", "-qm", "third"});
             // Replaced by a commit of the same tree on the root: it then adds c.txt and changes a.txt.
             const std::string replacement =
                 git_line(w, {"commit-tree", "-p", "HEAD~2", "-m", "third, replaced", "HEAD^{tree}"});
             // The branch keeps its old id, and git reads the replacement's contents under that
             // id. Without the replacement the commit would show c.txt alone.
             git(w, {"replace", "HEAD", replacement});
             return std::make_pair(w, git_line(w, {"rev-parse", "main"}));
         }},
        {"grafted commit",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             const std::string first = git_line(w, {"rev-parse", "HEAD~1"});
             git(w, {"checkout", "-q", "--orphan", "side"});
             write_file(w / "a.txt", "other\n");
             git(w, {"commit", "-qam", "side root"});
             // A graft line is a commit id followed by its parents. The orphan commit has no
             // parent of its own, so ungrafted it would show both files as added; with the graft
             // it shows a.txt as modified.
             write_file(w / ".git" / "info" / "grafts", git_line(w, {"rev-parse", "HEAD"}) + " " + first + "\n");
             return std::make_pair(w, git_line(w, {"rev-parse", "HEAD"}));
         }},
        {"name that is not UTF-8",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             // A lone 0xe9 byte is not valid UTF-8, so the path has to come through as raw bytes.
             write_file(w / "caf\xe9.txt", "latin-1 name\n");
             git(w, {"add", "."});
             git(w, {"commit", "-qm", "latin-1"});
             return std::make_pair(w, git_line(w, {"rev-parse", "HEAD"}));
         }},
        {"boundary of a shallow clone",
         [](const fs::path& root) {
             const fs::path w = two_commits(root);
             git(root, {"clone", "-q", "--depth", "1", "file://" + w.string(), "shallow"});
             return std::make_pair(root / "shallow", git_line(root / "shallow", {"rev-parse", "HEAD"}));
         }},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps settings, replacements and grafts from reaching the next
        // one.
        TempDir dir;
        const auto [repo, id] = c.make(dir.path());
        std::atomic<bool> cancelled{false};
        const CommitChanges changes = read_commit_changes(repo.string(), id, cancelled);
        EXPECT_FALSE(changes.error) << c.name << ": " << changes.error.value_or("");
        const std::set<std::string> expected = git_files(repo, id);
        // Two empty sets would be equal and prove nothing.
        EXPECT_FALSE(expected.empty()) << c.name;
        EXPECT_EQ(our_files(changes), expected) << c.name;
    }
}
