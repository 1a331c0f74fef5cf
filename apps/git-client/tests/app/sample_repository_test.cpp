// The built-in sample repository and the in-memory operations on it.
#include <gtest/gtest.h>

#include <algorithm>

#include "actions/git_client_operation.hpp"
#include "app/git_client_app.hpp"
#include "repository/commit_graph.hpp"
#include "repository/sample_repository.hpp"
#include "views/commit_age.hpp"

namespace {

using namespace git_client;
using vesk_actions::OperationClass;
using vesk_ui::OperationOutcome;
using Op = GitClientOperation;

// Sends the operation in the encoded form that execute_operation takes, so each test that uses it
// covers the encoding as well as the effect. The class follows the operation itself:
// is_navigation() gives Navigation, anything else goes out as Change.
OperationOutcome run(GitClientApp& app, const GitClientOperation& op) {
    return app.execute_operation("git_client.operation",
                                 op.is_navigation() ? OperationClass::Navigation : OperationClass::Change,
                                 encode_operation(op).value());
}

// Keeps the list order, so comparing the result checks the order of the entries as well as which
// ones are there.
std::vector<std::string> paths(const std::vector<FileEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.path);
    return out;
}

TEST(SampleRepository, ShapeOfTheSnapshot) {
    const RepoSnapshot s = sample_snapshot();
    // Two separate calls must give equal values. Later tests compare an app's snapshot with a
    // fresh sample_snapshot() to show that nothing changed, which works only while this holds.
    EXPECT_EQ(s, sample_snapshot());
    EXPECT_EQ(s.name, "renderer");
    EXPECT_EQ(s.head, "main");
    EXPECT_EQ(s.path, "/var/workspace/renderer");
    EXPECT_EQ(paths(s.staged),
              (std::vector<std::string>{"src/render/scene.rs", "src/render/pipeline.rs", "src/gpu/device.rs"}));
    EXPECT_EQ(paths(s.unstaged), (std::vector<std::string>{"src/app.rs", "Cargo.toml", "src/legacy/blit.rs"}));
    EXPECT_EQ(paths(s.untracked), (std::vector<std::string>{"docs/rendering.md", "src/render/shaders/blur.wgsl"}));
    // Index 2 is src/gpu/device.rs in the list above, the one staged entry checked for an old
    // path.
    EXPECT_EQ(s.staged[2].old_path, "src/gpu/adapter.rs");
    EXPECT_EQ(s.staged[2].status, FileStatus::Renamed);
    EXPECT_EQ(s.unstaged[2].removed, 41u);
    // One patch for each listed entry: 3 staged, 3 unstaged and 2 untracked make 8. The table
    // below names the same eight keys, so a file added to the sample needs a row there too.
    EXPECT_EQ(s.diffs.size(), 8u);

    // Added and removed lines in each stored patch.
    struct Counts {
        const char* path;
        bool staged;
        std::size_t added, removed, hunks;
    };
    // Each row gives the path, the staged flag, then the added, removed and hunk counts. Untracked
    // files carry false, because the diff key only separates staged from not staged.
    const Counts counts[] = {
        {"src/render/scene.rs", true, 8, 2, 2},      {"src/render/pipeline.rs", true, 20, 0, 1},
        {"src/gpu/device.rs", true, 2, 2, 1},        {"src/app.rs", false, 5, 3, 1},
        {"Cargo.toml", false, 2, 1, 1},              {"src/legacy/blit.rs", false, 0, 6, 1},
        {"docs/rendering.md", false, 11, 0, 1},      {"src/render/shaders/blur.wgsl", false, 9, 0, 1},
    };
    for (const Counts& c : counts) {
        SCOPED_TRACE(c.path);
        auto it = s.diffs.find(DiffKey{c.path, c.staged});
        // Has to be an ASSERT: the lines below dereference the iterator, which is not allowed for
        // end().
        ASSERT_NE(it, s.diffs.end());
        const auto& lines = it->second.lines;
        // Counts lines of one kind only, so context, meta and hunk header lines stay out of both
        // totals.
        auto count = [&](LineKind k) {
            return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                          [&](const DiffLine& l) { return l.kind == k; }));
        };
        EXPECT_EQ(count(LineKind::Added), c.added);
        EXPECT_EQ(count(LineKind::Removed), c.removed);
        EXPECT_EQ(it->second.hunks.size(), c.hunks);
    }
    const FileDiff& scene = s.diffs.at(DiffKey{"src/render/scene.rs", true});
    EXPECT_EQ(scene.hunks[0].header, "impl Scene {");
    EXPECT_EQ(scene.hunks[1].new_start, 50u);
    const FileDiff& manifest = s.diffs.at(DiffKey{"Cargo.toml", false});
    EXPECT_EQ(manifest.hunks[0].old_start, 8u);
    EXPECT_EQ(manifest.hunks[0].header, "edition = \"2021\"");

    // The untracked document: one hunk of 11 added lines numbered 1 to 11.
    const FileDiff& doc = s.diffs.at(DiffKey{"docs/rendering.md", false});
    std::vector<std::uint32_t> numbers;
    // new_line is unwrapped for added lines alone, since value() needs a number to be present. A
    // gap, a repeat or a start other than 1 would show up in the comparison.
    for (const auto& l : doc.lines) {
        if (l.kind == LineKind::Added) numbers.push_back(l.new_line.value());
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // The rename's meta lines come before its single hunk.
    const FileDiff& device = s.diffs.at(DiffKey{"src/gpu/device.rs", true});
    EXPECT_EQ(device.old_path, "src/gpu/adapter.rs");
    std::vector<std::string> meta;
    // Stopping at the first hunk header is what checks the order. A meta line placed after it
    // would not be collected, and the search below would miss it.
    for (const auto& l : device.lines) {
        if (l.kind == LineKind::HunkHeader) break;
        if (l.kind == LineKind::Meta) meta.push_back(l.text);
    }
    for (const char* expected : {"similarity index 92%", "rename from src/gpu/adapter.rs", "rename to src/gpu/device.rs"}) {
        EXPECT_NE(std::find(meta.begin(), meta.end(), expected), meta.end()) << expected;
    }
}

TEST(SampleRepository, HistoryGraphBranchesTagsStashesRemotes) {
    RepoSnapshot s = sample_snapshot();
    ASSERT_EQ(s.commits.size(), 8u);
    // The branch name comes from the constant, and only its two ends are pinned here. The merge
    // summary, the upstream and the stash message are all built from the same string, so they must
    // change together with it.
    const std::string feature(kSampleFeatureBranch);
    EXPECT_TRUE(feature.starts_with("feature/") && feature.ends_with("-pipeline"));
    EXPECT_EQ(s.commits[0].summary, "Merge branch '" + feature + "'");
    EXPECT_EQ(s.commits[0].files.size(), 1u);
    EXPECT_EQ(s.graph_width, 2u);
    // Row i of the history sits in lanes[i]. Rows 1 and 3 are in lane 1 and the rest in lane 0,
    // which agrees with the graph width of 2.
    std::vector<std::size_t> lanes;
    for (const auto& c : s.commits) lanes.push_back(c.lane);
    EXPECT_EQ(lanes, (std::vector<std::size_t>{0, 1, 0, 1, 0, 0, 0, 0}));
    const GraphLayout graph = layout_graph(s.commits);
    // Each edge reads as row, lane, parent row, parent lane. The merge in row 0 has two: one to
    // row 2 in its own lane 0 and one to row 1 in lane 1. {3, 1, 4, 0} is where the side lane
    // joins lane 0 again, and row 7, the oldest, starts no edge.
    const std::vector<GraphEdge> edges = {{0, 0, 2, 0}, {0, 0, 1, 1}, {1, 1, 3, 1}, {2, 0, 4, 0},
                                          {3, 1, 4, 0}, {4, 0, 5, 0}, {5, 0, 6, 0}, {6, 0, 7, 0}};
    EXPECT_EQ(graph.edges, edges);

    ASSERT_EQ(s.branches.size(), 5u);
    EXPECT_EQ(std::count_if(s.branches.begin(), s.branches.end(), [](const BranchRow& b) { return b.is_head; }), 1);
    // The HEAD branch comes first. The push and pull checks further down rely on this when they
    // read branches[0].
    EXPECT_EQ(s.branches[0].name, s.head);
    EXPECT_TRUE(s.branches[0].is_head);
    EXPECT_EQ(s.branches[1].upstream, "origin/" + feature);
    EXPECT_EQ(s.tags.size(), 3u);
    EXPECT_EQ(s.tags[0].message, s.commits[4].summary);
    EXPECT_EQ(s.stashes[1].message, "WIP on " + feature + ": bind group cache");
    ASSERT_EQ(s.remotes.size(), 2u);
    EXPECT_EQ(s.remotes[0].name, "origin");
    EXPECT_TRUE(s.remotes[0].url.ends_with(":marek/renderer.git")) << s.remotes[0].url;
    EXPECT_TRUE(s.remotes[1].url.starts_with("https://"));
}

// The steps build on each other: 3 staged entries become 4, then all 8, then none, and each count
// holds only after the step before it.
TEST(SampleRepository, StagingMovesEntriesInMemory) {
    GitClientApp app{sample_snapshot()};
    // The sample has no path, yet it is not the empty state either. These are separate conditions,
    // and code that tests only one of them would confuse the sample with a missing repository.
    EXPECT_FALSE(app.repository_path);
    EXPECT_FALSE(app.no_repository);
    app.toggle_file_stage(ChangeArea::Untracked, 0);
    ASSERT_EQ(app.snapshot.staged.size(), 4u);
    EXPECT_EQ(app.snapshot.staged.back().path, "docs/rendering.md");
    EXPECT_EQ(app.snapshot.staged.back().status, FileStatus::Added);
    EXPECT_EQ(app.snapshot.staged.back().area, ChangeArea::Staged);
    // The staged flag is part of the diff key, so moving the entry also means storing its patch
    // under the new key. Otherwise the staged file would have no diff to show.
    EXPECT_TRUE(app.snapshot.diffs.count(DiffKey{"docs/rendering.md", true}));

    EXPECT_EQ(run(app, Op::StageAll{}), OperationOutcome::handled());
    // 4 already staged, 3 unstaged and the 1 remaining untracked file make 8.
    EXPECT_EQ(app.snapshot.staged.size(), 8u);
    EXPECT_TRUE(app.snapshot.unstaged.empty() && app.snapshot.untracked.empty());
    EXPECT_EQ(run(app, Op::UnstageAll{}), OperationOutcome::handled());
    EXPECT_TRUE(app.snapshot.staged.empty());
    // All eight end up as unstaged, including the two that began as untracked; the untracked list
    // does not get them back.
    EXPECT_EQ(app.snapshot.unstaged.size(), 8u);
    EXPECT_EQ(*app.selection, (FileSelection{ChangeArea::Unstaged, 0}));

    // refresh leaves the in-memory edits alone.
    app.refresh();
    EXPECT_EQ(app.snapshot.unstaged.size(), 8u);
}

TEST(SampleRepository, StageAllAndUnstageAllKeepEveryDiff) {
    GitClientApp app{sample_snapshot()};
    // Counts the entries of one area whose patch can be found under the key that area implies. An
    // entry moved without its patch lowers the count.
    const auto with_diff = [&](ChangeArea area) {
        const auto& list = change_list(app.snapshot, area);
        return std::count_if(list.begin(), list.end(), [&](const FileEntry& e) {
            return app.snapshot.diffs.count(DiffKey{e.path, area == ChangeArea::Staged}) > 0;
        });
    };
    const auto before =
        with_diff(ChangeArea::Staged) + with_diff(ChangeArea::Unstaged) + with_diff(ChangeArea::Untracked);
    // Without this, a sample with no patches at all would pass the comparisons below as 0 equals
    // 0.
    ASSERT_GT(before, 0);
    EXPECT_EQ(run(app, Op::StageAll{}), OperationOutcome::handled());
    EXPECT_EQ(with_diff(ChangeArea::Staged), before);
    EXPECT_EQ(run(app, Op::UnstageAll{}), OperationOutcome::handled());
    EXPECT_EQ(with_diff(ChangeArea::Unstaged), before);
}

TEST(SampleRepository, CommitBuildsANewFirstRow) {
    GitClientApp app{sample_snapshot()};
    // The first line becomes the summary and the rest the body. The body keeps the two spaces
    // before "third" but loses the two after it and the final newline.
    EXPECT_EQ(run(app, Op::Commit{"Tune blur\nSecond line\n  third  \n"}), OperationOutcome::handled());
    ASSERT_EQ(app.snapshot.commits.size(), 9u);
    const CommitRow& row = app.snapshot.commits[0];
    EXPECT_EQ(row.id, "00019c8");  // 8 × 503 + 2576 = 6600 = 0x19c8
    EXPECT_EQ(row.summary, "Tune blur");
    EXPECT_EQ(row.body, "Second line\n  third");
    EXPECT_EQ(row.author_name, "Marek");
    EXPECT_EQ(row.author_email, app.snapshot.user_email);
    EXPECT_EQ(commit_age(row.time), "just now");
    EXPECT_EQ(row.parents, std::vector<std::string>{"a1b2c3d"});
    EXPECT_EQ(row.refs, (std::vector<RefLabel>{{"HEAD", RefKind::Head}, {"main", RefKind::Branch}}));
    EXPECT_EQ(paths(row.files),
              (std::vector<std::string>{"src/render/scene.rs", "src/render/pipeline.rs", "src/gpu/device.rs"}));
    EXPECT_TRUE(app.snapshot.staged.empty());
    // The labels belong to the new row now. Were they left on the former first row, HEAD and main
    // would show twice.
    EXPECT_TRUE(app.snapshot.commits[1].refs.empty());
    // The app holds its graph apart from the snapshot, so a commit has to lay it out again: 8 rows
    // plus the new one give 9.
    EXPECT_EQ(app.graph.row_lanes.size(), 9u);
    EXPECT_EQ(app.screen, Screen::Changes);
    EXPECT_EQ(*app.selection, (FileSelection{ChangeArea::Unstaged, 0}));

    app.commit_input.set_text("nothing staged now");
    // The staged list was emptied by the commit above, so a message alone adds no row.
    app.commit_from_input();
    EXPECT_EQ(app.snapshot.commits.size(), 9u);
}

TEST(SampleRepository, RefusalsThatNeedARealRepository) {
    GitClientApp app{sample_snapshot()};
    EXPECT_EQ(run(app, Op::DiscardFile{"src/app.rs"}),
              OperationOutcome::failed("discard is unavailable in the demonstration repository"));
    EXPECT_EQ(run(app, Op::CreateBranch{"topic"}),
              OperationOutcome::failed("branch creation requires a real repository"));
    EXPECT_EQ(run(app, Op::SaveStash{"wip"}), OperationOutcome::failed("stashing requires a real repository"));
    // Comparing the whole snapshot shows that the three refused operations left nothing half done.
    EXPECT_EQ(app.snapshot, sample_snapshot());

    // The remote buttons only settle the HEAD branch's counts.
    app.press_remote(RemoteKind::Fetch);
    EXPECT_EQ(app.snapshot, sample_snapshot());
    app.press_remote(RemoteKind::Push);
    EXPECT_EQ(app.snapshot.branches[0].ahead, 0u);
    app.press_remote(RemoteKind::Pull);
    EXPECT_EQ(app.snapshot.branches[0].behind, 0u);
    // The second branch keeps its 4 commits ahead, so the push touched the HEAD branch and not
    // every branch with an upstream.
    EXPECT_EQ(app.snapshot.branches[1].ahead, 4u);
    EXPECT_FALSE(app.remote.in_flight());
    EXPECT_FALSE(app.status_message);

    // Dispatched with a lifecycle, a remote operation needs a real repository.
    const auto token = app_state::LifecycleToken::generate();
    EXPECT_EQ(app.execute_operation_with_lifecycle("git_client.operation", OperationClass::Change,
                                                   encode_operation(Op::Pull{"origin"}).value(), token),
              vesk_ui::LifecycleOutcome::failed("remote operation requires a repository"));
    EXPECT_FALSE(app.remote.in_flight());
    // The refusal is reported through the returned outcome alone; no status is kept under the
    // token for a caller to ask for later.
    EXPECT_FALSE(app.lifecycle_status(token));
}

}  // namespace
