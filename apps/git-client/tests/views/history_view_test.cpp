// The History screen on real repositories made with git: rows and their
// presses, scroll limits, graph nodes, reference pills and the detail rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/repo_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "app/root_view_hooks.hpp"
#include "framework/application.hpp"
#include "framework/paint.hpp"
#include "framework/scene.hpp"
#include "views/history_view.hpp"
#include "views/view_context.hpp"

using namespace views_test;
using git_client::Screen;

namespace {

std::unique_ptr<Screenful> history_of(const std::filesystem::path& repo, double width = 1280, double height = 800,
                                      vesk_ui::Theme theme = vesk_ui::Theme::Light) {
    // The screen is set on the app directly and then settled, so callers can read row rectangles
    // and scroll positions at once, without painting a frame of their own first.
    auto s = open_real(repo, width, height, theme);
    s->app->set_screen(Screen::History);
    s->settle();
    return s;
}

// A linear history of `count` empty commits on main, written in one go.
void make_linear_repo(const std::filesystem::path& dir, int count) {
    test_support::git_init(dir);
    std::ostringstream stream;
    for (int i = 0; i < count; ++i) {
        const std::string message = "Commit number " + std::to_string(i) + "\n";
        // The data line must give the exact byte count of the message, its newline included. There
        // is no "from" line: the first commit becomes a root and each later one continues from
        // main's tip within the stream. Times a minute apart give the commits a definite order.
        stream << "commit refs/heads/main\n"
               << "committer Test <test@example.com> " << (1700000000 + i * 60) << " +0000\n"
               << "data " << message.size() << "\n"
               << message << "\n";
    }
    test_support::git(dir, {"fast-import", "--quiet"}, stream.str());
}

// An unknown id gives commits.size(), which is not a valid index. Check the result before using it
// unless the id is known to be in the snapshot.
std::size_t index_of(const git_client::GitClientApp& app, const std::string& id) {
    const auto& commits = app.snapshot.commits;
    const auto it = std::find_if(commits.begin(), commits.end(), [&](const auto& c) { return c.id == id; });
    return static_cast<std::size_t>(it - commits.begin());
}

// The largest difference in any one of red, green and blue, with alpha left out: (250, 250, 250)
// against (255, 252, 250) gives 5. Callers compare it with a small tolerance, since blended edges
// rarely hit a colour exactly.
int channel_distance(const vesk_ui::Rgba8& pixel, const vesk_ui::Color& colour) {
    return std::max({std::abs(int(pixel.r) - int(colour.r())), std::abs(int(pixel.g) - int(colour.g())),
                     std::abs(int(pixel.b) - int(colour.b()))});
}

TEST(HistoryView, EveryCommitOfHeadHasARowAndAPressSelectsIt) {
    test_support::TempDir dir;
    const auto repo = test_support::make_rich_repo(dir.path());
    auto s = history_of(repo.work);
    auto& app = *s->app;

    std::set<std::string> rows;
    for (const auto& commit : app.snapshot.commits) rows.insert(commit.id);
    // The check runs one way only: each commit in HEAD's log needs a row, while the snapshot may
    // also hold commits that HEAD does not reach.
    std::istringstream head_log(test_support::git(repo.work, {"log", "--format=%H"}));
    std::string id;
    int seen = 0;
    for (; std::getline(head_log, id); ++seen) {
        EXPECT_TRUE(rows.count(id)) << id;
        EXPECT_TRUE(s->has("git.commit:" + id)) << id;
    }
    EXPECT_GE(seen, 4);

    // A real click on the third row selects it and starts its detail at the top.
    app.commit_detail_scroll = 120.0;
    const auto& third = app.snapshot.commits[2];
    const auto rect = s->rect("git.commit:" + third.id);
    // The renderer is a temporary that lives until the end of this statement, long enough for the
    // metrics to be worked out and row_height to be read.
    EXPECT_NEAR(rect.height(), git_client::history_metrics(*std::make_unique<vesk_ui::text_render::TextRenderer>())
                                   .row_height,
                1e-6);
    s->harness->click(rect.center().x, rect.center().y);
    s->harness->frame();
    EXPECT_EQ(app.selected_commit, 2u);
    // The detail offset was set to 120 before the click, so a zero here shows that selecting
    // another commit resets it rather than that it was zero all along.
    EXPECT_EQ(app.commit_detail_scroll, 0.0);
    EXPECT_TRUE(s->node("git.commit:" + third.id)->selected);
    EXPECT_FALSE(s->node("git.commit:" + app.snapshot.commits[0].id)->selected);

    // Activation by semantic id does what the click does.
    const auto& merge = app.snapshot.commits[index_of(app, repo.merge)];
    ASSERT_TRUE(s->activate("git.commit:" + merge.id));
    EXPECT_EQ(app.selected_commit, index_of(app, repo.merge));

    // The list's separator gap between rows is not a row.
    const auto first = s->rect("git.commit:" + app.snapshot.commits[0].id);
    // Row 0 is selected by hand first, so that if the click one pixel below its bottom edge landed
    // on row 1, the selection would visibly change.
    app.selected_commit = 0;
    s->harness->click(first.center().x, first.y1 + 1.0);
    EXPECT_EQ(app.selected_commit, 0u);
}

TEST(HistoryView, MergeNodeIsHollowAndOrdinaryNodeIsFilled) {
    test_support::TempDir dir;
    const auto repo = test_support::make_rich_repo(dir.path());
    auto s = history_of(repo.work);
    auto& app = *s->app;
    const auto colors = vesk_ui::tokens::colors::Colors::light();

    const std::size_t merge = index_of(app, repo.merge);
    ASSERT_LT(merge, app.snapshot.commits.size());
    ASSERT_EQ(app.snapshot.commits[merge].parents.size(), 2u);
    app.selected_commit = app.snapshot.commits.size() - 1;  // keep the rows under test unhighlighted
    s->harness->frame();

    // The node sits in its lane across the row and halfway down it. The row's rectangle comes from
    // the last painted frame, so call this after the frame whose pixels are to be checked.
    const auto node_centre = [&](std::size_t row) {
        const auto rect = s->rect("git.commit:" + app.snapshot.commits[row].id);
        return vesk_ui::Point{git_client::lane_centre_x(rect.x0, app.graph.row_lanes[row]), rect.center().y};
    };
    const auto merge_centre = node_centre(merge);
    const auto lane = git_client::lane_colour(colors, app.graph.row_lanes[merge]);
    // Background colour at the very centre is what tells a merge from an ordinary node, which
    // shows its lane's colour there.
    EXPECT_LE(channel_distance(s->harness->pixel(int(merge_centre.x), int(merge_centre.y)), colors.background), 8);
    // The ring lies between the centre dot (radius 2) and the edge (radius 6.5); 5.5 is past a plain node's edge.
    EXPECT_LE(channel_distance(s->harness->pixel(int(merge_centre.x + 4.0), int(merge_centre.y)), lane), 24);
    // Five pixels below the centre still falls within the ring's 2 to 6.5, so the ring is checked
    // in a second direction, with a wider tolerance.
    EXPECT_LE(channel_distance(s->harness->pixel(int(merge_centre.x), int(merge_centre.y + 5.0)), lane), 40);

    const std::size_t plain = index_of(app, repo.initial);
    // The initial commit has no parents, so it must be drawn as an ordinary filled node.
    ASSERT_EQ(app.snapshot.commits[plain].parents.size(), 0u);
    const auto plain_centre = node_centre(plain);
    EXPECT_LE(channel_distance(s->harness->pixel(int(plain_centre.x), int(plain_centre.y)),
                               git_client::lane_colour(colors, app.graph.row_lanes[plain])),
              8);
}

TEST(HistoryView, WheelStopsAtTheLastRowAndAtTheTop) {
    test_support::TempDir dir;
    make_linear_repo(dir.path(), 40);
    auto s = history_of(dir.path());
    auto& app = *s->app;
    ASSERT_EQ(app.snapshot.commits.size(), 40u);
    EXPECT_EQ(test_support::git_line(dir.path(), {"rev-list", "--count", "HEAD"}), "40");

    const auto metrics = git_client::history_metrics(*std::make_unique<vesk_ui::text_render::TextRenderer>());
    const double header = app.views.header_height;
    // The scroll limit is the height of the content, 40 rows and 8 pixels of padding, less the
    // part of the window below the header. With a pitch of 50 and a header of 100, say, it would
    // be 2000 + 8 - 700 = 1308.
    const double expected = 40.0 * metrics.row_pitch + 8.0 - (800.0 - header);
    ASSERT_GT(expected, 0.0);

    // A negative count scrolls towards older commits. A thousand lines is far more than 40 rows
    // need, so the offset that results is the limit itself and not the distance asked for.
    s->harness->wheel_lines(200, 400, -1000);
    s->harness->frame();
    EXPECT_NEAR(app.commit_list_scroll, expected, 1e-6);
    const auto last = s->rect("git.commit:" + app.snapshot.commits.back().id);
    // At the limit the content ends at the window's bottom edge, 800. Above that come the 8 pixels
    // of padding and the gap that belongs to the last row's pitch, and only then the row's own
    // bottom.
    EXPECT_NEAR(last.y1, 800.0 - 8.0 - metrics.row_gap, 1e-6);
    // Rows scrolled out above keep their rectangles (and bindings).
    EXPECT_LT(s->rect("git.commit:" + app.snapshot.commits.front().id).y1, header);

    s->harness->wheel_lines(200, 400, 1000);
    s->harness->frame();
    EXPECT_EQ(app.commit_list_scroll, 0.0);
    // With the offset back at zero the first row begins exactly where the header ends.
    EXPECT_NEAR(s->rect("git.commit:" + app.snapshot.commits.front().id).y0, header, 1e-6);
}

TEST(HistoryView, ShortHistoryDoesNotScroll) {
    test_support::TempDir dir;
    make_linear_repo(dir.path(), 3);
    auto s = history_of(dir.path());
    s->harness->wheel_lines(200, 400, -20);
    s->harness->frame();
    // Three rows are shorter than the list, so content less view height is negative. The offset
    // has to stay at zero instead of following it.
    EXPECT_EQ(s->app->commit_list_scroll, 0.0);
    // A history without branches needs a single lane.
    EXPECT_EQ(s->app->graph.width, 1u);
}

TEST(HistoryView, OnlyRowsOverlappingTheListArePainted) {
    const auto metrics = git_client::history_metrics(*std::make_unique<vesk_ui::text_render::TextRenderer>());
    const double height = 500.0;
    // The offsets probe the edges of row 0: at row_height - 0.5 half a pixel of it is still in
    // view, at row_height + 1 it is gone. The largest ones run deep into the 60 rows or past them.
    for (const double scroll : {0.0, 1.0, metrics.row_height - 0.5, metrics.row_height + 1.0, 1234.5, 5000.0}) {
        const auto range = git_client::visible_history_rows(height, scroll, metrics, 60);
        // Beyond the rows that fit whole, at most two more can show, one cut at the top and one at
        // the bottom. With a pitch of 50, 500 / 50 + 2 allows 12 rows.
        EXPECT_LE(range.last - range.first, std::size_t(height / metrics.row_pitch) + 2) << scroll;
        for (std::size_t i = 0; i < 60; ++i) {
            const double top = double(i) * metrics.row_pitch - scroll;
            // Both comparisons are strict, so a row that merely touches an edge of the list is not
            // in view. The gap below a row does not count as part of it either.
            const bool overlaps = top + metrics.row_height > 0.0 && top < height;
            // The range is half open: first is in view and last is one past the final visible row.
            EXPECT_EQ(i >= range.first && i < range.last, overlaps) << "scroll " << scroll << " row " << i;
        }
    }
    // Without commits the range must be empty, so that a loop from first to last does not index
    // any row.
    const auto none = git_client::visible_history_rows(height, 0.0, metrics, 0);
    EXPECT_EQ(none.first, none.last);
}

TEST(HistoryView, NarrowWindowShowsTheListAsAnOverlayOfWidth320) {
    test_support::TempDir dir;
    const auto repo = test_support::make_rich_repo(dir.path());
    auto s = history_of(repo.work, 680, 860);
    const auto& app = *s->app;
    const std::string second = "git.commit:" + app.snapshot.commits[1].id;
    EXPECT_FALSE(s->has(second));  // closed at first on a narrow window
    ASSERT_TRUE(s->activate("git.navigation-toggle"));
    // The overlay's rows are measured only once it has settled, when its left edge is expected at
    // 0.
    s->settle();
    const auto rect = s->rect(second);
    EXPECT_NEAR(rect.x0, 0.0, 1e-6);
    EXPECT_NEAR(rect.width(), 320.0, 1e-6);
    s->harness->click(rect.center().x, rect.center().y);
    EXPECT_EQ(app.selected_commit, 1u);
}

TEST(HistoryView, OnlyTheFirstPillIsShortenedAndLaterOnesDrop) {
    vesk_ui::text_render::TextRenderer text;
    using git_client::RefKind;
    const std::vector<git_client::RefLabel> refs = {{"main", RefKind::Head},
                                                    {"feature/rather-long-branch-name", RefKind::Branch},
                                                    {"v1.0", RefKind::Tag}};
    // With 1900 pixels to fill nothing is cut or dropped, so these are the natural widths from
    // which the tighter limit below is worked out.
    const auto all = git_client::layout_ref_pills(text, refs, 100.0, 2000.0);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(all[i].label, refs[i].name);
    EXPECT_NEAR(all[1].x, all[0].x + all[0].pill.width + 6.0, 1e-6);
    EXPECT_NEAR(all[2].x, all[1].x + all[1].pill.width + 6.0, 1e-6);

    // Room for the first pill only: the long second one drops and takes the third with it.
    const double after_first = 100.0 + all[0].pill.width + 6.0 + all[1].pill.width - 1.0;
    // The limit is one pixel short of the second pill's right edge. The second is dropped rather
    // than cut, and the tag after it does not move up into the space left free.
    const auto one = git_client::layout_ref_pills(text, refs, 100.0, after_first);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].label, "main");

    // The long first pill is cut to fit.
    const std::vector<git_client::RefLabel> long_first = {{"feature/rather-long-branch-name", RefKind::Branch},
                                                          {"v1.0", RefKind::Tag}};
    // Only 80 pixels are available here, too few for the long name. As it is the first pill it
    // stays, cut and marked with an ellipsis, and the tag after it is dropped.
    const auto cut = git_client::layout_ref_pills(text, long_first, 100.0, 180.0);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NE(cut[0].label, long_first[0].name);
    EXPECT_NE(cut[0].label.find("\u2026"), std::string::npos);
    EXPECT_LE(cut[0].x + cut[0].pill.width, 180.0 + 1e-6);
}

TEST(HistoryView, DetailRowsFollowParentsAndReferences) {
    test_support::TempDir dir;
    const auto repo = test_support::make_rich_repo(dir.path());
    auto s = history_of(repo.work);
    const auto& app = *s->app;

    const auto labels = [](const git_client::CommitRow& commit) {
        std::vector<std::string> out;
        for (const auto& field : git_client::history_detail_fields(commit)) out.push_back(field.label);
        return out;
    };
    const auto& root = app.snapshot.commits[index_of(app, repo.initial)];
    // Fields without content are left out, so positions shift: with no parents the references come
    // third, while for the merge below the third field is the parents.
    EXPECT_EQ(labels(root), (std::vector<std::string>{"commit", "date", "refs"}));  // tag v0.1, no parents
    const auto root_fields = git_client::history_detail_fields(root);
    EXPECT_EQ(root_fields[0].value, repo.initial.substr(0, 12));
    EXPECT_NE(root_fields[2].value.find("v0.1"), std::string::npos);

    const auto& merge = app.snapshot.commits[index_of(app, repo.merge)];
    const auto merge_fields = git_client::history_detail_fields(merge);
    // This has to stop the test on a shorter list, because the third field is read by index
    // further down.
    ASSERT_GE(merge_fields.size(), 3u);
    const std::string parents = test_support::git_line(repo.work, {"log", "-1", "--format=%p", "--abbrev=7", repo.merge});
    std::string expected = parents;
    // Git separates the short parent ids with spaces and the view with commas, so both are brought
    // to one form: "1a2b3c4 5d6e7f8" from git and "1a2b3c4, 5d6e7f8" from the view both become
    // "1a2b3c4,5d6e7f8".
    std::replace(expected.begin(), expected.end(), ' ', ',');
    std::string shown = merge_fields[2].value;
    shown.erase(std::remove(shown.begin(), shown.end(), ' '), shown.end());
    EXPECT_EQ(merge_fields[2].label, "parents");
    EXPECT_EQ(shown, expected);

    for (const auto& commit : app.snapshot.commits) {
        if (commit.refs.empty() && !commit.parents.empty()) {
            EXPECT_EQ(labels(commit), (std::vector<std::string>{"commit", "date", "parents"})) << commit.id;
        }
    }
}

TEST(HistoryView, NoDetailPastTheLastCommit) {
    test_support::TempDir dir;
    make_linear_repo(dir.path(), 2);
    auto s = history_of(dir.path());
    auto& app = *s->app;
    const auto colors = vesk_ui::tokens::colors::Colors::light();
    const int x = 1200, y = 400;  // inside the detail area
    // The surface colour at this point shows that a detail is painted while the selection is
    // valid. Without this check the background found later would prove little.
    EXPECT_LE(channel_distance(s->harness->pixel(x, y), colors.surface), 2);
    // Only indices 0 and 1 exist. A selection past the end must leave the detail area as plain
    // background instead of reading a commit that is not there.
    app.selected_commit = 5;
    s->harness->frame();
    EXPECT_LE(channel_distance(s->harness->pixel(x, y), colors.background), 2);
}

std::filesystem::path screenshot_dir() {
    if (const char* dir = std::getenv("GC_SCREENSHOT_DIR")) return dir;
    return std::filesystem::current_path() / "view-screenshots";
}

TEST(HistoryView, ScreenshotsOfARealRepository) {
    test_support::TempDir dir;
    const auto repo = test_support::make_rich_repo(dir.path());
    const auto out = screenshot_dir();
    std::filesystem::create_directories(out);
    for (auto theme : {vesk_ui::Theme::Light, vesk_ui::Theme::Dark}) {
        const std::string name(vesk_ui::theme_name(theme));
        auto wide = history_of(repo.work, 1280, 800, theme);
        wide->app->select_commit(index_of(*wide->app, repo.merge));
        const auto wide_file = out / ("history-real-1280x800-" + name + ".png");
        ASSERT_TRUE(wide->harness->render_png(wide_file));

        auto narrow = history_of(repo.work, 680, 860, theme);
        narrow->activate("git.navigation-toggle");
        narrow->settle();
        const auto narrow_file = out / ("history-real-680x860-open-" + name + ".png");
        ASSERT_TRUE(narrow->harness->render_png(narrow_file));
        // A third window of the same narrow size is left untouched, to show the state before the
        // list is opened over the detail.
        auto closed = history_of(repo.work, 680, 860, theme);
        const auto closed_file = out / ("history-real-680x860-" + name + ".png");
        ASSERT_TRUE(closed->harness->render_png(closed_file));
        for (const auto& file : {wide_file, narrow_file, closed_file}) EXPECT_GT(std::filesystem::file_size(file), 1000u);
    }
}

}  // namespace

// On a wide window the list does not fill itself again over the window's
// background: the frame must come out exactly as when it does, at device
// scales 1 and 2 and with the list's edge on a fraction of a pixel.
TEST(HistoryView, ListOverTheWindowBackgroundLooksAsWhenItFillsItself) {
    test_support::TempDir dir;
    const auto repo = test_support::make_rich_repo(dir.path());
    const auto colors = vesk_ui::tokens::colors::Colors::light();
    for (const double width : {1280.0, 1111.0}) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << width << " wide at scale " << scale);
            auto s = history_of(repo.work, width, 700);
            auto& app = *s->app;
            const vesk_ui::Rect window{0, 0, width, 700};
            // The list's width is worked out here on its own: 56% of the window, at least 420,
            // with at least 320 left for the detail. That gives 716.8 for 1280 and 622.16 for
            // 1111. The reference painting is placed by it, so it has to agree with the width the
            // full frame uses.
            const double list_width = std::min(std::max(0.56 * width, 420.0), width - 320.0);
            ASSERT_NE(list_width, std::floor(list_width));  // the list's edge falls inside a pixel
            // Each painting starts with fresh text caches, so both draw their glyphs directly.
            const auto paint = [&](bool whole_frame) {
                vesk_ui::text_render::TextRenderer text;
                auto canvas = std::make_unique<vesk_ui::Canvas>(int(width), 700, scale);
                vesk_ui::Scene& scene = canvas->scene();
                // Both paintings share one app, so each lays it out for this window first; the
                // header height read below comes from that layout.
                app.layout(window);
                vesk_ui::paint::fill_rect(scene, vesk_ui::Affine::identity(), window, colors.background);
                if (whole_frame) {
                    vesk_ui::PaintContext ctx{scene, vesk_ui::Affine::identity(), text, colors, {width, 700}, scale};
                    git_client::root_view::paint(app, ctx);
                } else {
                    // The reference calls the detail and list painters directly, on the same
                    // background but without the header. The list's last argument is false here,
                    // for the case where it fills its own area.
                    git_client::ViewContext ctx{scene, vesk_ui::Affine::identity(), text, colors, app, window};
                    const double top = app.views.header_height;
                    git_client::paint_history_detail(ctx, vesk_ui::Rect{list_width, top, width, 700});
                    git_client::paint_history_list(ctx, vesk_ui::Rect{0, top, list_width, 700}, false);
                }
                canvas->finish();
                return canvas;
            };
            auto frame = paint(true);
            auto reference = paint(false);
            // The reference has no header, so the comparison starts one device row below it.
            // Rounding up skips a row that the header covers in part: a height of 60.5 at scale 2
            // would give 121 + 1 = 122.
            const int top = int(std::ceil(app.views.header_height * scale)) + 1;
            int differing = 0;
            for (int y = top; y < frame->device_height(); ++y) {
                for (int x = 0; x < frame->device_width(); ++x) differing += frame->pixel(x, y) == reference->pixel(x, y) ? 0 : 1;
            }
            // No tolerance is allowed: filling the list a second time would already show along its
            // fractional edge, where a blended pixel changes with each fill.
            EXPECT_EQ(differing, 0);
        }
    }
}

namespace {

// `rounds` times: a commit on a side branch and one on main, both from main's
// tip, then a merge of the side commit into main; so that the graph has curves
// crossing rows. Main goes on from its tip when it has one.
void add_merging_rounds(const std::filesystem::path& dir, int rounds, int first_round = 0) {
    std::ostringstream stream;
    // Rounds are 600 seconds apart and a round's three commits use 180 of them, so a later call
    // with a higher first_round dates its commits after the earlier ones. Round 40 starts 24000
    // seconds in, while rounds 0 to 29 end well before that.
    int when = 1700000000 + first_round * 600;
    // Marks last for one stream only, so a later call names main's existing tip by its ref. In
    // round 0 the name is empty and no "from" is written, so the side commit and main's first
    // commit are two separate roots, joined by the first merge.
    std::string tip = first_round == 0 ? "" : "refs/heads/main^0";
    const auto commit = [&](const std::string& ref, int mark, const std::string& text, const std::string& from,
                            const std::string& merge) {
        // The mark lets later commits in the stream refer to this one. The clock moves on inside
        // the expression, so each commit is a minute younger than the one before it. "from" must
        // come before "merge" in the stream.
        stream << "commit " << ref << "\nmark :" << mark << "\ncommitter Test <test@example.com> " << (when += 60)
               << " +0000\ndata " << text.size() << "\n" << text << "\n";
        if (!from.empty()) stream << "from " << from << "\n";
        if (!merge.empty()) stream << "merge " << merge << "\n";
        stream << "\n";
    };
    for (int r = first_round; r < first_round + rounds; ++r) {
        // Three marks a round, starting at 1 because a mark cannot be 0: round 2 uses 7, 8 and 9,
        // and no two rounds share one.
        const int side = 3 * r + 1, work = side + 1, merged = side + 2;
        // Three side branches are used in turn. Naming the tip matters on reuse: without it the
        // commit would continue from that side branch's old tip rather than from main's.
        commit("refs/heads/side" + std::to_string(r % 3), side, "Side work " + std::to_string(r), tip, "");
        commit("refs/heads/main", work, "Main work " + std::to_string(r), tip, "");
        // The empty "from" lets main continue from the work commit just written, which becomes the
        // merge's first parent; the side commit is the second.
        commit("refs/heads/main", merged, "Merge side " + std::to_string(r), "", ":" + std::to_string(side));
        tip = ":" + std::to_string(merged);
    }
    test_support::git(dir, {"fast-import", "--quiet", "--force"}, stream.str());
}

// The graph column of the list as painted, pixel by pixel.
std::vector<vesk_ui::Rgba8> graph_pixels(Screenful& s) {
    // The area is the one laid out by the last frame. Pixels are stored row by row, so the same
    // index in two captures is the same place as long as the list has not moved or changed size.
    const vesk_ui::Rect list = s.app->views.commit_rows.area;
    std::vector<vesk_ui::Rgba8> pixels;
    for (int y = int(list.y0); y < int(list.y1); ++y) {
        for (int x = int(list.x0); x < int(list.x0) + 160; ++x) pixels.push_back(s.harness->pixel(x, y));
    }
    return pixels;
}

int worst_difference(const std::vector<vesk_ui::Rgba8>& a, const std::vector<vesk_ui::Rgba8>& b) {
    // Captures of different sizes count as the worst possible difference, so a list that changed
    // size fails instead of being compared over the common part only.
    int worst = a.size() == b.size() ? 0 : 255;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        worst = std::max({worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
    }
    return worst;
}

// Frames of the graph from its bands, made in idle time, against the graph
// drawn in place.
void expect_bands_match(Screenful& s) {
    auto& bands = s.app->views.graph_bands;
    bands.enabled = true;
    s.harness->frame();
    const std::size_t before = bands.bands_drawn();
    s.harness->prepare_ahead();
    // Without this check both captures could come from a graph drawn in place, and the comparison
    // would pass without testing any band.
    EXPECT_GT(bands.bands_drawn(), before) << "idle time made bands";
    s.harness->frame();
    const auto copied = graph_pixels(s);
    // The scroll offset and the graph stay as they were, so the only thing that changes between
    // the two captures is where the graph's pixels come from.
    bands.enabled = false;
    s.harness->frame();
    const auto drawn = graph_pixels(s);
    // Bands are switched on again for the next call, where leftovers from this one must not show
    // up in the wrong place.
    bands.enabled = true;
    // A curve cut at a band's edges is flattened into finer segments than
    // the whole, and lines crossing in a band blend over each other before
    // the background: edges may sit a fraction of a pixel apart. A stale or
    // misplaced band is a line's full colour apart.
    EXPECT_LE(worst_difference(copied, drawn), 48);
}

}  // namespace

TEST(HistoryView, GraphCopiedFromBandsIsTheGraphDrawnInPlaceAndFollowsItsChanges) {
    test_support::TempDir dir;
    const auto work = dir.path() / "work";
    std::filesystem::create_directories(work);
    test_support::git_init(work);
    add_merging_rounds(work, 30);
    // The import moves branches without touching the index or the worktree; the reset brings both
    // in line with main.
    test_support::git(work, {"reset", "--hard", "-q", "main"});
    auto s = history_of(work, 1280, 600);
    auto& app = *s->app;
    // Thirty rounds of three commits make 90, many more rows than a window 600 high can show, so
    // there is room for the offsets used below.
    ASSERT_GT(app.snapshot.commits.size(), 80u);

    // Scrolled by a fraction of a pixel, then by whole pixels past it.
    app.commit_list_scroll = 300.5;
    expect_bands_match(*s);
    // The offset becomes 517.5, which keeps the half pixel of the first position.
    app.commit_list_scroll += 217.0;
    expect_bands_match(*s);

    // New merges on top move every row down: the bands made for the old graph
    // must not be copied.
    add_merging_rounds(work, 2, 40);
    // The new commits were written behind the app's back, so it has to read the repository again,
    // and the reload must be finished before the snapshot and the graph are used.
    app.reread();
    app.settle_reload();
    ASSERT_GT(app.snapshot.commits.size(), 86u);
    expect_bands_match(*s);
}
