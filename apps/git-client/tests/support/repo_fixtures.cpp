/*
 * Builds repositories by running git step by step and reading the resulting commit ids back. The
 * order is essential, since each step works on the branch, index and working tree that the
 * previous one left. Commands that create history go through a wrapper with a fixed, advancing
 * clock, while id lookups bypass it.
 */
#include "support/repo_fixtures.hpp"

#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

#include <stdexcept>

namespace test_support {
namespace fs = std::filesystem;

namespace {

// Runs git with author and committer dates one minute apart per call, so the
// history has a strict time order whatever the speed of the machine.
class DatedGit {
public:
    explicit DatedGit(fs::path dir) : dir_(std::move(dir)) {}
    std::string operator()(const std::vector<std::string>& args, bool must_succeed = true) {
        // The counter rises before use: the first call gets 1700000060, the second 1700000120.
        // Every call counts, including `add`, so commit() advances the clock by two minutes.
        const std::string date = std::to_string(1700000000 + 60 * ++calls_) + " +0000";
        ProcessOptions options;
        options.cwd = dir_.string();
        options.env["GIT_AUTHOR_DATE"] = date;
        options.env["GIT_COMMITTER_DATE"] = date;
        std::vector<std::string> argv{"git"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = run_process(argv, options);
        if (must_succeed && result.exit_code != 0) {
            throw std::runtime_error("git " + args.front() + " failed: " + result.err);
        }
        return result.out;
    }
    // Commits the whole index, so files staged by earlier calls go into the same commit.
    std::string commit(const std::string& path, const std::string& content, const std::string& message) {
        write_file(dir_ / path, content);
        (*this)({"add", "--", path});
        (*this)({"commit", "-q", "-m", message});
        return git_line(dir_, {"rev-parse", "HEAD"});
    }

private:
    fs::path dir_;
    int calls_ = 0;
};

std::string lines(int from, int to, const std::string& tag = "line") {
    std::string text;
    for (int i = from; i <= to; ++i) text += tag + " " + std::to_string(i) + "\n";
    return text;
}
}  // namespace

RichRepo make_rich_repo(const fs::path& root) {
    RichRepo repo;
    repo.work = root / "work";
    repo.origin = root / "origin.git";
    const fs::path& w = repo.work;
    git_init(w);
    git_init(repo.origin, /*bare=*/true);
    DatedGit g(w);

    repo.initial = g.commit("README.md", "hello\n", "Initial commit");
    g({"tag", "v0.1"});
    write_file(w / "src/app.txt", lines(1, 12));
    write_file(w / "docs/guide.txt", "how to use it\n");
    g({"add", "src/app.txt", "docs/guide.txt"});
    g.commit("conflict.txt", "base\n", "Add app, guide and conflict");

    g({"checkout", "-q", "-b", "feature"});
    repo.feature_tip = g.commit("feature.txt", "feature\n", "Add feature");
    g({"checkout", "-q", "main"});
    // Main gets its own commit, so the merge joins two histories that really diverged.
    g.commit("main.txt", "main\n", "Main work");
    g({"merge", "-q", "--no-ff", "feature", "-m", "Merge branch 'feature'"});
    repo.merge = git_line(w, {"rev-parse", "HEAD"});
    g({"tag", "-a", "v1.0", "-m", "Release 1.0\n\n"});

    g({"remote", "add", "origin", repo.origin.string()});
    // Must come before the upstream is set, because the push creates the origin/main reference it
    // names.
    g({"push", "-q", "origin", "main", "feature"});
    g({"branch", "-q", "--set-upstream-to", "origin/main", "main"});

    // origin/main moves one commit past the merge: main is behind by one.
    g({"checkout", "-q", "-b", "tmp"});
    repo.upstream_tip = g.commit("upstream.txt", "upstream\n", "Upstream change");
    g({"push", "-q", "origin", "tmp:main"});
    g({"checkout", "-q", "main"});
    // Needs -D because main does not contain the commit of tmp; it stays reachable through
    // origin/main.
    g({"branch", "-q", "-D", "tmp"});
    g({"fetch", "-q", "origin"});

    g.commit("local.txt", "local\n", "Local change");

    // Each stash push restores the committed README.md, so the second stash starts from the same
    // text as the first. The newest stash has index 0, which moves "first stash" to 1.
    write_file(w / "README.md", "stash one\n");
    g({"stash", "push", "-q", "-m", "first stash"});
    write_file(w / "README.md", "stash two\n");
    g({"stash", "push", "-q"});

    // Both branches start from the same commit and change the only line of conflict.txt, which
    // guarantees the conflict. repo.head is taken before the merge, which creates no commit.
    g({"checkout", "-q", "-b", "conflicting"});
    g.commit("conflict.txt", "theirs\n", "Their conflict");
    g({"checkout", "-q", "main"});
    repo.head = g.commit("conflict.txt", "ours\n", "Our conflict");
    g({"merge", "-q", "conflicting"}, false);  // stops with a conflict

    write_file(w / "src/app.txt", lines(1, 1) + "line 2 staged\n" + lines(3, 12));
    g({"add", "src/app.txt"});
    write_file(w / "src/app.txt", lines(1, 1) + "line 2 staged\n" + lines(3, 10) + "line 11 unstaged\n" + lines(12, 12));
    g({"mv", "docs/guide.txt", "docs/manual.txt"});
    write_file(w / "notes/todo.txt", "todo\n");
    write_file(w / "notes/deep/idea.txt", "idea\n");
    return repo;
}

void detach_head(const fs::path& repo) {
    // --no-deref writes the id into HEAD itself instead of moving the branch that HEAD names.
    git(repo, {"update-ref", "--no-deref", "HEAD", git_line(repo, {"rev-parse", "HEAD"})});
}

void make_unborn_repo(const fs::path& dir) {
    git_init(dir);
    write_file(dir / "added.txt", "first\nsecond\n");
    git(dir, {"add", "added.txt"});
    write_file(dir / "loose.txt", "loose\n");
}

void make_bare_clone(const fs::path& source, const fs::path& dir) {
    // Runs in the parent of the source, since `dir` need not exist yet; relative paths are
    // resolved from there.
    git(source.parent_path(), {"clone", "-q", "--bare", source.string(), dir.string()});
}

}  // namespace test_support
