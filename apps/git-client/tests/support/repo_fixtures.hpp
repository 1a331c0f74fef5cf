#pragma once
// Repositories for tests, built with the real `git` command line.
//
// The rich repository (`make_rich_repo`) holds, in `<root>/work`:
//   history  c0 "Initial commit" (tag v0.1, lightweight) - c1 - feature branch f1
//            merged with --no-ff into main (merge commit, tag v1.0 annotated),
//            then local commits on main; origin (bare, `<root>/origin.git`) has
//            main one commit ahead of the merge, so main is ahead 2 / behind 1;
//   branches main (upstream origin/main), feature, conflicting;
//            remote-tracking origin/main and origin/feature;
//   stashes  "On main: first stash" (index 1) and a "WIP on main: ..." (index 0);
//   status   merge of `conflicting` in progress with conflict.txt conflicted;
//            src/app.txt staged and modified again; docs/guide.txt renamed to
//            docs/manual.txt in the index; untracked notes/todo.txt and
//            notes/deep/idea.txt.
#include <filesystem>
#include <string>

namespace test_support {

struct RichRepo {
    std::filesystem::path work;    // the working tree
    std::filesystem::path origin;  // bare remote "origin"
    std::string initial;           // c0, tagged v0.1
    std::string feature_tip;       // f1
    std::string merge;             // merge commit, tagged v1.0
    std::string upstream_tip;      // origin/main
    std::string head;              // main's tip
};

RichRepo make_rich_repo(const std::filesystem::path& root);

// Detaches HEAD at its current commit without touching index or working tree.
void detach_head(const std::filesystem::path& repo);

// A repository without commits: staged added.txt, untracked loose.txt.
void make_unborn_repo(const std::filesystem::path& dir);

// A bare clone of `source` (branches, tags and history, no working tree).
void make_bare_clone(const std::filesystem::path& source, const std::filesystem::path& dir);

}  // namespace test_support
