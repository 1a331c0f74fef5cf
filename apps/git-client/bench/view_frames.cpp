// Frame time of each screen at 1280 x 800 against a plain full-window fill in
// the same run: Changes with 2,000 changed files and a 10,000-line diff (and a
// 100-line diff for comparison), History with 400 commits on a wide graph, and
// Branches & Remotes with 300 branches.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/git_client_app.hpp"
#include "app/root_view_hooks.hpp"
#include "bench_util.hpp"
#include "framework/application.hpp"
#include "framework/paint.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"

namespace {

using namespace git_client;
using Clock = std::chrono::steady_clock;

// Times how long the client's screens take to paint, using snapshots made up in memory instead of
// read from a repository. The snapshot builders feed screen_frames in main, which wraps each
// snapshot in a GitClientApp, lays it out and has time_frames paint it repeatedly on one shared
// canvas. The medians are then set against a plain fill on that same canvas, so a screen is judged
// relative to the machine as well as in milliseconds. The contents depend only on loop counters,
// so every run paints the same data.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// Not a constant, because main raises it for the branches-only run. time_frames reads it on each
// call, so it has to be set before the first measurement.
int kRuns = 60;

// Builds a repeatable 40-digit id. The mixing loop alone does not promise distinct results, so the
// low 12 bits of n overwrite the first three digits, lowest digit first: 300 is 0x12c, and its id
// starts with "c21". Ids therefore differ for n below 4096, even when cut to seven characters as
// branches_snapshot does.
std::string hex_id(std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string id(40, '0');
    for (std::size_t i = 0; i < 40; ++i) id[39 - i] = digits[(n * 2654435761u + i * 7919u) >> (i % 8) & 15];
    id[0] = digits[n & 15];
    id[1] = digits[(n >> 4) & 15];
    id[2] = digits[(n >> 8) & 15];
    return id;
}

FileDiff synthetic_diff(const std::string& path, std::size_t line_count) {
    FileDiff diff;
    diff.path = path;
    diff.language = "cpp";
    std::uint32_t old_line = 1, new_line = 1;
    for (std::size_t i = 0; i < line_count; ++i) {
        DiffLine line;
        // The list is empty only at index 0, which is itself a header, and the header branch
        // replaces this value.
        line.hunk = diff.hunks.empty() ? 0 : diff.hunks.size() - 1;
        if (i % 50 == 0) {
            DiffHunk hunk;
            hunk.start = i;
            hunk.header = "int function_" + std::to_string(i) + "()";
            hunk.old_start = old_line;
            hunk.new_start = new_line;
            diff.hunks.push_back(hunk);
            line.kind = LineKind::HunkHeader;
            line.hunk = diff.hunks.size() - 1;
            line.text = "@@ -" + std::to_string(old_line) + ",40 +" + std::to_string(new_line) + ",40 @@ " +
                        hunk.header;
        } else if (i % 7 == 0) {
            // Multiples of 7 are tested before multiples of 11, so index 77 is an added line, not
            // a removed one.
            line.kind = LineKind::Added;
            line.new_line = new_line++;
            line.text = "    const auto value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");";
        } else if (i % 11 == 0) {
            line.kind = LineKind::Removed;
            line.old_line = old_line++;
            line.text = "    auto value_" + std::to_string(i) + " = legacy(" + std::to_string(i) + ");";
        } else {
            line.kind = LineKind::Context;
            line.old_line = old_line++;
            line.new_line = new_line++;
            line.text = "    // context line " + std::to_string(i) + " with some ordinary text in it";
        }
        // The end is exclusive and grows with each line, so hunks follow one another without gaps
        // and the last one ends at the line count.
        if (!diff.hunks.empty()) diff.hunks.back().end = i + 1;
        diff.lines.push_back(std::move(line));
    }
    return diff;
}

RepoSnapshot base_snapshot() {
    RepoSnapshot s;
    s.name = "bench";
    s.head = "main";
    s.path = "/nonexistent/";
    s.user_name = "Bench User";
    s.user_email = "bench@example.com";
    return s;
}

RepoSnapshot changes_snapshot(std::size_t diff_lines) {
    RepoSnapshot s = base_snapshot();
    for (std::size_t i = 0; i < 2000; ++i) {
        FileEntry e;
        e.path = "src/module_" + std::to_string(i % 40) + "/file_" + std::to_string(i) + ".cpp";
        e.area = ChangeArea::Unstaged;
        e.status = FileStatus::Modified;
        e.added = 3;
        e.removed = 1;
        s.unstaged.push_back(e);
    }
    // Only the first file gets a diff. With nothing staged, the app's initial selection is
    // unstaged entry 0, and the false in the key means "not staged", so this is the diff that
    // selection finds.
    s.diffs[DiffKey{s.unstaged[0].path, false}] = synthetic_diff(s.unstaged[0].path, diff_lines);
    return s;
}

RepoSnapshot history_snapshot() {
    RepoSnapshot s = base_snapshot();
    constexpr std::size_t kChains = 14;  // parallel lines of development for a wide graph
    for (std::size_t i = 0; i < 400; ++i) {
        CommitRow c;
        c.id = hex_id(i);
        c.summary = "Change number " + std::to_string(i) + " to the renderer's frame pacing";
        c.body = "Longer explanation of change " + std::to_string(i) + ".";
        c.author_name = "Author " + std::to_string(i % 9);
        c.author_email = "author" + std::to_string(i % 9) + "@example.com";
        // Newest first, one hour apart, so the parents linked below are older than their children.
        c.time = 1700000000 - std::int64_t(i) * 3600;
        if (i % 25 == 0) c.refs.push_back(RefLabel{"branch-" + std::to_string(i), RefKind::Branch});
        if (i == 0) c.refs.insert(c.refs.begin(), RefLabel{"HEAD", RefKind::Head});
        s.commits.push_back(std::move(c));
    }
    // A second pass, because a parent sits further down the list and its id must exist before it
    // can be copied. Commit 3 gets parents 17 and 4, which makes it a merge between neighbouring
    // chains. The last 14 commits have no chain parent.
    for (std::size_t i = 0; i < 400; ++i) {
        if (i + kChains < 400) s.commits[i].parents.push_back(s.commits[i + kChains].id);
        if (i % 10 == 3 && i + 1 < 400) s.commits[i].parents.push_back(s.commits[i + 1].id);
    }
    return s;
}

RepoSnapshot branches_snapshot() {
    RepoSnapshot s = base_snapshot();
    for (std::size_t i = 0; i < 300; ++i) {
        BranchRow b;
        // Every third branch after "main" is a remote one: index 3 becomes
        // "origin/topic/branch-3", while 4 stays the local "topic/branch-4". The test for
        // is_remote below must match this one.
        b.name = i == 0 ? "main" : (i % 3 == 0 ? "origin/" : "") + std::string("topic/branch-") + std::to_string(i);
        b.target = hex_id(i).substr(0, 7);
        b.is_head = i == 0;
        b.is_remote = i % 3 == 0 && i != 0;
        b.ahead = std::uint32_t(i % 4);
        b.behind = std::uint32_t(i % 3);
        s.branches.push_back(b);
    }
    for (std::size_t i = 0; i < 40; ++i) s.tags.push_back(TagRow{"v1." + std::to_string(i), hex_id(i).substr(0, 7), "Release"});
    for (std::size_t i = 0; i < 20; ++i) s.stashes.push_back(StashRow{"WIP on main: stash " + std::to_string(i), "main", i, {}});
    for (std::size_t i = 0; i < 10; ++i) s.remotes.push_back(RemoteRow{"remote" + std::to_string(i), "https://example.com/r.git"});
    return s;
}

// Returns kRuns samples in milliseconds. The first five frames are painted but not recorded, so
// one-time work at the start does not enter the median. finish() lies inside the timed span, so
// its cost counts too.
std::vector<double> time_frames(vesk_ui::Canvas& canvas, const std::function<void(vesk_ui::Scene&)>& frame) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns + 5; ++i) {
        const auto start = Clock::now();
        frame(canvas.scene());
        canvas.finish();
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i >= 5) ms.push_back(elapsed);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // "branches" repeats only that screen for a profiler.
    if (argc > 1 && std::string(argv[1]) == "branches") kRuns = 3000;
    const auto colors = vesk_ui::tokens::colors::Colors::light();
    vesk_ui::text_render::TextRenderer text;
    vesk_ui::Canvas canvas(kWidth, kHeight, 1.0);
    const vesk_ui::Rect window{0, 0, kWidth, kHeight};

    // The app is built and laid out once, outside the timed part, so a sample holds painting only.
    // layout comes before set_screen because set_screen re-evaluates the pane mode, which is
    // skipped while there is no content rectangle.
    auto screen_frames = [&](RepoSnapshot snapshot, Screen screen) {
        GitClientApp app(std::move(snapshot));
        app.repository_path = "/nonexistent";
        app.layout(window);
        app.set_screen(screen);
        return time_frames(canvas, [&](vesk_ui::Scene& scene) {
            // The window arrives filled with the background, as the frame driver does.
            vesk_ui::paint::fill_rect(scene, vesk_ui::Affine::identity(), window, colors.background);
            vesk_ui::PaintContext ctx{scene, vesk_ui::Affine::identity(), text, colors, {kWidth, kHeight}, 1.0};
            root_view::paint(app, ctx);
        });
    };

    if (argc > 1 && std::string(argv[1]) == "branches") {
        std::printf("branches: median %.3f ms\n", bench::median(screen_frames(branches_snapshot(), Screen::Branches)));
        return 0;
    }
    const double plain = bench::median(time_frames(
        canvas, [&](vesk_ui::Scene& s) { vesk_ui::paint::fill_rect(s, vesk_ui::Affine::identity(), window, colors.background); }));
    // The order matters: the last line printed divides rows[0] by rows[1], so the long and the
    // short diff must stay in the first two places.
    struct Row {
        const char* name;
        double ms;
    } rows[] = {
        {"changes, 2000 files, 10000-line diff", bench::median(screen_frames(changes_snapshot(10000), Screen::Changes))},
        {"changes, 2000 files, 100-line diff", bench::median(screen_frames(changes_snapshot(100), Screen::Changes))},
        {"history, 400 commits, wide graph", bench::median(screen_frames(history_snapshot(), Screen::History))},
        {"branches, 300 branches", bench::median(screen_frames(branches_snapshot(), Screen::Branches))},
    };
    std::printf("plain full-window fill: median %.3f ms\n", plain);
    for (const auto& row : rows) {
        // A screen must meet both limits. With a plain fill of 0.5 ms the relative limit of 4 ms
        // decides; from 0.75 ms upwards the fixed 6 ms does. The verdict is only printed and does
        // not change the exit code.
        std::printf("%-40s median %7.3f ms  %6.2fx fill  %s\n", row.name, row.ms, row.ms / plain,
                    row.ms < 6.0 && row.ms < 8.0 * plain ? "ok" : "OVER GOAL");
    }
    std::printf("10000-line diff / 100-line diff: %.2fx (goal < 1.2x)\n", rows[0].ms / rows[1].ms);
    return 0;
}
