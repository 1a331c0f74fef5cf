// Command-line parsing of the launcher and what run() does with hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "framework/launch/launch.hpp"
#include "framework/qt/frame_services.hpp"
#include "probe_app.hpp"

namespace {

using namespace vesk_ui;
using namespace vesk_ui::launch;

// Returns a new descriptor on each call, so a test can clear the scenes or add options and hooks
// without affecting the others.
LaunchDescriptor descriptor() {
    LaunchDescriptor d;
    d.app_id = "org.example.probe";
    d.display_name = "Probe";
    d.version = "1.2.3";
    d.options = {"--stage-commit", "--shots-narrow"};
    d.scenes = {"changes", "split", "history"};
    return d;
}

struct ParseCase {
    std::vector<std::string> argv;
    std::string error;  // empty: parses
};

TEST(LaunchParse, ErrorsAreClearMessages) {
    // An undeclared option is reported as unknown whether its value follows or is joined by "=",
    // and a word with a single dash counts as a stray argument, not as an option.
    const std::vector<ParseCase> cases = {
        {{"--scene", "nope"}, "unknown scene \"nope\"; declared scenes: changes, split, history"},
        {{"--scene=nope"}, "unknown scene \"nope\"; declared scenes: changes, split, history"},
        {{"--theme", "blue"}, "invalid theme \"blue\": expected light or dark"},
        {{"--bogus", "x"}, "unknown option --bogus"},
        {{"--bogus=x"}, "unknown option --bogus"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"-x"}, "unexpected argument \"-x\""},
        {{"--stage-commit"}, "option --stage-commit needs a value"},
        {{"--scene"}, "option --scene needs a value"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_command_line(descriptor(), c.argv);
        ASSERT_FALSE(parsed) << c.argv[0];
        EXPECT_EQ(parsed.error(), c.error);
    }
    // With no scenes declared there is nothing to list, so the message takes another form.
    LaunchDescriptor none = descriptor();
    none.scenes.clear();
    auto parsed = parse_command_line(none, {"--scene", "x"});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "unknown scene \"x\": this application declares no scenes");
}

TEST(LaunchParse, OptionsTakeOneValueInBothForms) {
    // The joined form is split at the first "=" only, so --shots-narrow=/tmp/x=1.png keeps
    // "/tmp/x=1.png". In the separate form the next word is taken whole, "=" included.
    auto parsed = parse_command_line(descriptor(), {"--stage-commit", "fix: a=b", "--shots-narrow=/tmp/x=1.png",
                                                    "--scene", "history", "--theme=dark"});
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->kind, ParsedCommandLine::Kind::Run);
    EXPECT_EQ(parsed->args.value("--stage-commit"), "fix: a=b");
    EXPECT_EQ(parsed->args.value("--shots-narrow"), "/tmp/x=1.png");
    EXPECT_EQ(parsed->args.scene(), "history");
    EXPECT_EQ(parsed->args.theme(), Theme::Dark);
    EXPECT_EQ(shot_theme(parsed->args), Theme::Dark);
    EXPECT_FALSE(parsed->args.interactive());

    // A value may be empty or look like an option.
    parsed = parse_command_line(descriptor(), {"--stage-commit", "", "--shots-narrow", "--scene"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->args.value("--stage-commit"), "");
    EXPECT_EQ(parsed->args.value("--shots-narrow"), "--scene");
    EXPECT_FALSE(parsed->args.scene());

    // An option that was not given has no value at all, unlike the empty string above. theme()
    // likewise stays unset, while shot_theme() falls back to Light.
    parsed = parse_command_line(descriptor(), {});
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->args.value("--stage-commit"));
    EXPECT_FALSE(parsed->args.theme());
    EXPECT_EQ(shot_theme(parsed->args), Theme::Light);

    EXPECT_EQ(parse_command_line(descriptor(), {"--help"})->kind, ParsedCommandLine::Kind::Help);
    EXPECT_EQ(parse_command_line(descriptor(), {"--theme", "light", "--version"})->kind,
              ParsedCommandLine::Kind::Version);
    EXPECT_TRUE(parse_command_line(descriptor(), {"--interactive"})->args.interactive());
}

TEST(LaunchParse, RepeatableOptionsKeepTheirOrderAndValues) {
    LaunchDescriptor d = descriptor();
    // The number is how many values each use takes, and the text names them in messages and in the
    // usage line.
    d.step_options = {{"--press", 1, "ID"}, {"--type", 2, "ID TEXT"}};
    // With "=", the joined text is the first value and the rest come from the following words. The
    // last --type=box therefore takes "--press" as its second value, and --scene is read as an
    // option again.
    auto parsed = parse_command_line(d, {"--press", "a", "--type", "box", "two words", "--press=b", "--type=box",
                                         "--press", "--scene", "history"});
    ASSERT_TRUE(parsed) << parsed.error();
    const std::vector<OptionStep> expected = {
        {"--press", {"a"}}, {"--type", {"box", "two words"}}, {"--press", {"b"}}, {"--type", {"box", "--press"}}};
    EXPECT_EQ(parsed->args.steps(), expected);
    EXPECT_EQ(parsed->args.scene(), "history");

    // The message gives the full number needed, not how many are missing, so one value and none
    // produce the same text.
    for (const auto& argv : std::vector<std::vector<std::string>>{{"--type", "box"}, {"--type"}}) {
        auto failed = parse_command_line(d, argv);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "option --type needs 2 values (ID TEXT)");
    }
    EXPECT_EQ(parse_command_line(d, {"--press"}).error(), "option --press needs 1 value (ID)");
    EXPECT_NE(usage_text(d).find("  --type ID TEXT  (repeatable, runs in order)\n"), std::string::npos);
}

TEST(LaunchRun, CommandLineHookDecidesBeforeAnyWindow) {
    LaunchDescriptor d = descriptor();
    int made = 0;
    std::optional<std::string> seen_scene;
    // Returns no application but counts the calls, which lets the test tell a run that ended early
    // from one that went on to open a window.
    d.make_app = [&] {
        ++made;
        return std::unique_ptr<Application>();
    };
    // The hook's answer decides how run() goes on: a failure prints its message and returns 1,
    // handled returns 0, and not handled continues to make_app.
    d.handle_command_line = [&](const LaunchArgs& args) {
        seen_scene = args.scene();
        // Tests whether the option was given, not whether it has text, so an empty message still
        // gets here and is turned into the failure.
        if (auto message = args.value("--stage-commit")) {
            if (message->empty()) return CommandLineOutcome::failure("could not create commit: empty message");
            return CommandLineOutcome::handled();
        }
        return CommandLineOutcome::not_handled();
    };

    testing::internal::CaptureStderr();
    EXPECT_EQ(run(d, {"--stage-commit", "", "--scene", "split"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not create commit: empty message\n");
    EXPECT_EQ(seen_scene, "split");

    EXPECT_EQ(run(d, {"--stage-commit", "message"}), 0);
    EXPECT_EQ(made, 0);

    testing::internal::CaptureStderr();
    // A command line that does not parse returns 2, apart from the 1 of a hook's failure, and no
    // application is made.
    EXPECT_EQ(run(d, {"--scene", "later"}), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("declared scenes: changes, split, history"), std::string::npos) << err;
    EXPECT_EQ(made, 0);

    // Not handled and no application: a failure, not a window.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(d, {}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be created"), std::string::npos);
    // The first and only call of make_app in this test: the earlier runs all ended before it.
    EXPECT_EQ(made, 1);
}

TEST(LaunchRun, HelpAndVersionPrintAndSucceed) {
    testing::internal::CaptureStdout();
    // The descriptor has no hook that makes an application, so both options must be answered
    // without one.
    EXPECT_EQ(run(descriptor(), {"--help"}), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char* expected : {"--stage-commit VALUE", "--shots-narrow VALUE", "changes, split, history", "--theme",
                                 "--version"}) {
        EXPECT_NE(help.find(expected), std::string::npos) << expected;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(descriptor(), {"--version"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Probe 1.2.3\n");
}

TEST(LaunchRun, OpensTheWindowWithTheHooksAndPaints) {
    LaunchDescriptor d = descriptor();
    // Set by setup_app and used in on_paint, so the test depends on setup running before the first
    // frame.
    App* shell = nullptr;
    int paints = 0;
    std::optional<std::string> scene;
    std::string title_seen;
    bool registered_seen = false;
    Rect layout_seen;
    d.make_app_for_launch = [&](const LaunchArgs& args) {
        scene = args.scene();
        auto app = std::make_unique<fw_test::ProbeApp>();
        auto* probe = app.get();
        // probe is captured by value because this local is gone when the hook returns, while
        // on_paint runs later. The things captured by reference belong to the test and outlive
        // run().
        probe->on_paint = [&, probe] {
            // More frames may arrive after quit() was asked for; they are counted but must not
            // overwrite what the first one saw.
            if (++paints > 1) return;
            // The first frame: everything the hooks set up is in place.
            title_seen = shell->window_title();
            registered_seen = shell->action_registry().contains("probe.action");
            layout_seen = probe->content_rect();
            shell->quit();
        };
        return std::unique_ptr<Application>(std::move(app));
    };
    d.setup_app = [&](App& app) {
        shell = &app;
        app.set_window_title("Probe Window");
        app.action_registry_mut().register_durable(
            "probe.action", [](const vesk_actions::EncodedAction&, durable_store::Document&) {
                return vesk_actions::ActionResult<void>{};
            });
    };
    // Also the expected content rectangle, since the layout fills the window from 0, 0.
    d.window_size = [] { return Size{640, 400}; };
    EXPECT_EQ(run(d, {"--scene", "split"}), 0);
    EXPECT_EQ(scene, "split");
    EXPECT_GE(paints, 1);
    EXPECT_EQ(title_seen, "Probe Window");
    EXPECT_TRUE(registered_seen);
    EXPECT_EQ(layout_seen, (Rect{0, 0, 640, 400}));
}

// A window paints when the application asks for frames and then rests: three
// animation frames, then nothing until the wake-up the last one asked for.
TEST(LaunchRun, WindowPaintsOnlyWhenAskedAndThenRests) {
    using Clock = std::chrono::steady_clock;
    // At 60 Hz some 18 frames would fit into this time, so a window that kept painting would be
    // noticed.
    constexpr auto kRest = std::chrono::milliseconds(300);
    LaunchDescriptor d = descriptor();
    App* shell = nullptr;
    int paints = 0;
    int paints_while_resting = 0;
    std::optional<Clock::time_point> rest_until;
    std::vector<Clock::time_point> animation_frames;
    d.make_app_for_launch = [&](const LaunchArgs&) {
        auto app = std::make_unique<fw_test::ProbeApp>();
        auto* probe = app.get();
        // Five frames are expected. The first asks for three more, frames 2 to 4 count
        // extra_frames down to 0, the last of them books the wake-up, and frame 5 comes after the
        // deadline and quits.
        probe->on_paint = [&, probe] {
            ++paints;
            if (paints == 1) {
                probe->extra_frames = 3;
                return;
            }
            if (probe->extra_frames > 0) {
                animation_frames.push_back(Clock::now());
                if (--probe->extra_frames == 0) {
                    rest_until = Clock::now() + kRest;
                    frame_services::request_frame_at(*rest_until);
                }
                return;
            }
            // A frame before the deadline is counted and returns without quitting, so the run goes
            // on and the checks after it report the number.
            if (rest_until && Clock::now() < *rest_until) {
                ++paints_while_resting;  // nobody asked for this frame
                return;
            }
            shell->quit();
        };
        return std::unique_ptr<Application>(std::move(app));
    };
    d.setup_app = [&](App& app) { shell = &app; };
    d.window_size = [] { return Size{320, 240}; };
    EXPECT_EQ(run(d, {}), 0);
    EXPECT_EQ(paints, 5);
    EXPECT_EQ(paints_while_resting, 0);
    // Animation frames come at the display's pace (60 Hz here), not as fast as possible.
    ASSERT_EQ(animation_frames.size(), 3u);
    for (std::size_t i = 1; i < animation_frames.size(); ++i) {
        // A frame at 60 Hz takes about 16.7 ms. The limit of 12 leaves room for jitter but still
        // catches frames painted back to back.
        EXPECT_GE(animation_frames[i] - animation_frames[i - 1], std::chrono::milliseconds(12));
    }
}

}  // namespace
