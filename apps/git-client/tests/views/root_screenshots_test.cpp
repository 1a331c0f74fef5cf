// Renders every start scene at a wide and a narrow size in both themes into
// the build folder (view-screenshots/), for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/startup.hpp"
#include "root_fixture.hpp"
#include "support/scoped_env.hpp"

using namespace views_test;

namespace {

std::filesystem::path screenshot_dir() {
    if (const char* dir = std::getenv("GC_SCREENSHOT_DIR")) return dir;
    return std::filesystem::current_path() / "view-screenshots";
}

TEST(RootScreenshots, EveryStartSceneAtBothSizesInBothThemes) {
    const auto dir = screenshot_dir();
    std::filesystem::create_directories(dir);
    test_support::ScopedEnv sample("GIT_CLIENT_SAMPLE", "1");
    test_support::ScopedEnv repo("GIT_CLIENT_REPO", std::nullopt);
    test_support::ScopedEnv screen("GIT_CLIENT_SCREEN", std::nullopt);
    test_support::ScopedEnv split("GIT_CLIENT_SPLIT", std::nullopt);
    struct Size {
        double width, height;
        bool pane_open;
        const char* name;
    } sizes[] = {{1280, 800, false, "1280x800"}, {680, 860, false, "680x860"}, {680, 860, true, "680x860-open"}};
    for (const auto& scene : git_client::start_scenes()) {
        for (const auto& size : sizes) {
            for (auto theme : {vesk_ui::Theme::Light, vesk_ui::Theme::Dark}) {
                test_support::ScopedEnv flap("GIT_CLIENT_FLAP_OPEN",
                                             size.pane_open ? std::optional<std::string>("1") : std::nullopt);
                auto s = wrap(git_client::build_scene_state(scene), size.width, size.height, theme);
                const auto file = dir / (scene + "-" + size.name + "-" + std::string(vesk_ui::theme_name(theme)) + ".png");
                // Three frames: the picture is what a window shows once text
                // comes from its cache, not only the very first frame.
                for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(s->harness->render_png(file)) << file;
                EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
            }
        }
    }
}

}  // namespace
