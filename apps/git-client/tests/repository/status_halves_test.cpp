// A working tree's status read as two halves side by side must be exactly
// the status read whole: every path in one half, none in both, in git's order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "git_parity.hpp"
#include "repo_test_util.hpp"
#include "repository/git_handles.hpp"
#include "repository/open_repository.hpp"
#include "repository/status_halves.hpp"
#include "support/corpus.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

git_status_options whole_tree_options() {
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    return options;
}

// "path status-bits" for each entry, in the lists' order.
std::vector<std::string> entries(const std::vector<GitPtr<git_status_list>>& lists) {
    std::vector<std::string> out;
    for (const auto& list : lists) {
        for (std::size_t i = 0; i < git_status_list_entrycount(list.get()); ++i) {
            const git_status_entry* e = git_status_byindex(list.get(), i);
            const git_diff_delta* d = e->index_to_workdir;
            out.push_back(std::string(d->new_file.path ? d->new_file.path : d->old_file.path) + " " +
                          std::to_string(e->status));
        }
    }
    return out;
}

// Names whose byte order differs from their order as folders ("a-b" sorts
// between "a" and "a/x"), a folder holding most of the tree (split by its own
// names, several levels down), deletions of whole folders, a folder replaced
// by a file, a link to a folder, untracked and ignored folders.
void make_tricky_tree(const fs::path& w) {
    git_init(w);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 5; ++j) {
            write_file(w / "big" / ("d" + std::to_string(i)) / "deep" / ("f" + std::to_string(j)), "x\n");
        }
    }
    for (const char* name : {"a-b", "a/x", "a.txt", "a0", "gone/one", "gone/two", "swap/inner", "sp ace/ü.txt", "z"}) {
        write_file(w / name, std::string(name) + "\n");
    }
    write_file(w / ".gitignore", "target/\n");
    write_file(w / "big/.gitignore", "*.log\n");
    git(w, {"add", "-A"});
    git(w, {"commit", "-qm", "base"});

    write_file(w / "a-b", "edited\n");
    write_file(w / "big/d0/deep/f1", "edited\n");
    write_file(w / "big/d5/deep/f4", "edited\n");
    fs::remove(w / "big/d3/deep/f2");
    fs::remove_all(w / "gone");
    fs::remove_all(w / "swap");
    write_file(w / "swap", "now a file\n");
    write_file(w / "big/d2/new-folder/n1", "new\n");
    write_file(w / "big/d4/deep/untracked", "new\n");
    write_file(w / "new/one", "new\n");
    write_file(w / "root-new", "new\n");
    write_file(w / "target/built", "ignored\n");
    write_file(w / "big/target/built", "ignored\n");
    write_file(w / "big/loose", "new\n");
    write_file(w / "big/d1/deep/noise.log", "ignored by big/.gitignore\n");
    fs::create_directory_symlink("big", w / "link");
}

// The tricky tree made at `w` and opened.
GitPtr<git_repository> open_tricky_tree(const fs::path& w) {
    make_tricky_tree(w);
    auto repo = open_repository(w.string());
    if (!repo) throw std::runtime_error("cannot open " + w.string());
    return std::move(*repo);
}

}  // namespace

TEST(StatusHalves, TwoHalvesReadExactlyWhatOneReadDoes) {
    TempDir dir;
    Libgit2Guard libgit2;
    const GitPtr<git_repository> repo = open_tricky_tree(dir.path() / "w");
    const git_status_options options = whole_tree_options();
    std::vector<GitPtr<git_status_list>> whole(1);
    ASSERT_EQ(git_status_list_new(out_ptr(whole[0]), repo.get(), &options), 0);

    const auto halves = read_status_in_halves(repo.get(), options, 1);
    ASSERT_EQ(halves.size(), 2u) << "the tree was not split";
    EXPECT_GT(git_status_list_entrycount(halves[0].get()), 0u);
    EXPECT_GT(git_status_list_entrycount(halves[1].get()), 0u);
    std::vector<std::string> together = entries(halves);
    std::sort(together.begin(), together.end());
    std::vector<std::string> expected = entries(whole);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(together, expected);
    EXPECT_GE(expected.size(), 12u);
}

TEST(StatusHalves, SplitsTheFolderThatHoldsMostEntriesAndRefusesWhatItCannotSplit) {
    TempDir dir;
    const fs::path w = dir.path() / "w";
    Libgit2Guard libgit2;
    const GitPtr<git_repository> repo = open_tricky_tree(w);
    GitPtr<git_index> index;
    ASSERT_EQ(git_repository_index(out_ptr(index), repo.get()), 0);
    const std::string workdir = git_repository_workdir(repo.get());

    const auto halves = split_status(index.get(), workdir, 1);
    ASSERT_TRUE(halves);
    // "big" holds 31 of the 41 entries, so it is opened and split by its own names.
    const auto in = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    EXPECT_FALSE(in(halves->first, "big") || in(halves->second, "big"));
    EXPECT_TRUE(in(halves->first, "big/d0") || in(halves->second, "big/d0"));
    // The deleted folder and the untracked names are still named, once.
    for (const char* name : {"gone", "new", "root-new", "swap", "link", "a-b", "a", "a.txt", "a0"}) {
        EXPECT_NE(in(halves->first, name), in(halves->second, name)) << name;
    }
    EXPECT_FALSE(in(halves->first, ".git") || in(halves->second, ".git"));

    EXPECT_FALSE(split_status(index.get(), workdir, 1000)) << "below the minimum one read does";

    // "a-b.c" sorts inside both folders "a" and "a-b", which cannot both be
    // in the other half from it.
    {
        const fs::path v = dir.path() / "v";
        git_init(v);
        for (const char* name : {"a/x", "a-b/y", "a-b.c"}) write_file(v / name, "x\n");
        git(v, {"add", "-A"});
        git(v, {"commit", "-qm", "base"});
        auto other = open_repository(v.string());
        ASSERT_TRUE(other);
        GitPtr<git_index> other_index;
        ASSERT_EQ(git_repository_index(out_ptr(other_index), other->get()), 0);
        EXPECT_FALSE(split_status(other_index.get(), git_repository_workdir(other->get()), 1));
    }

    // An unmerged index is not split.
    fs::remove(w / "swap");
    git(w, {"checkout", "-q", "-b", "side"});
    write_file(w / "z", "side\n");
    git(w, {"commit", "-qam", "side"});
    git(w, {"checkout", "-q", "-"});
    write_file(w / "z", "main\n");
    git(w, {"commit", "-qam", "main"});
    git_result(w, {"merge", "-q", "side"});
    GitPtr<git_index> conflicted;
    ASSERT_EQ(git_repository_index(out_ptr(conflicted), repo.get()), 0);
    ASSERT_EQ(git_index_read(conflicted.get(), true), 0);
    EXPECT_FALSE(split_status(conflicted.get(), workdir, 1));
}

// A real-sized tree takes the split path of the snapshot read itself.
TEST(StatusHalves, ABigTreeReadInHalvesMatchesGit) {
    if (built_with_sanitizers()) GTEST_SKIP() << "a tree of this size runs in the normal build only";
    TempDir dir;
    const fs::path w = dir.path() / "w";
    git_init(w);
    const std::size_t files = kStatusSplitMinimum + 500;
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path path = w / ("m" + std::to_string(i % 7)) / ("s" + std::to_string(i % 113)) / ("f" + std::to_string(i));
        fs::create_directories(path.parent_path());
        std::ofstream(path) << i << "\n";
    }
    git(w, {"add", "-A"});
    git(w, {"commit", "-qm", "base"});
    for (std::size_t i = 0; i < files; i += 997) {
        const fs::path path = w / ("m" + std::to_string(i % 7)) / ("s" + std::to_string(i % 113)) / ("f" + std::to_string(i));
        if (i % 2 == 0) std::ofstream(path) << "edited\n";
        else fs::remove(path);
    }
    write_file(w / "m0/untracked", "new\n");
    write_file(w / "m6/s1/untracked", "new\n");
    write_file(w / "top-untracked", "new\n");

    {
        Libgit2Guard libgit2;
        auto repo = open_repository(w.string());
        ASSERT_TRUE(repo);
        EXPECT_EQ(read_status_in_halves(repo->get(), whole_tree_options()).size(), 2u) << "the tree was not split";
    }
    const RepoSnapshot snapshot = repo_test::must_load(w);
    EXPECT_GE(snapshot.unstaged.size(), 20u);
    EXPECT_EQ(snapshot.untracked.size(), 3u);
    for (const repo_test::Mismatch& m : repo_test::compare_with_git(w, snapshot)) {
        ADD_FAILURE() << m.field << ": " << m.ours << " | " << m.git;
    }
}
