// Frames of real snapshots at device scale 1 and 2: a clone of the cargo
// history bundle with changes on top, and the built-in sample. For every
// screen it reports the first frame after opening, after a screen change and
// after a snapshot swap (a reload that brings a changed working tree) apart
// from the steady frame, median and worst; then frames while scrolling a
// 10,000-line file's diff and the History list, and changed files whose one
// line is 5 MB and 50 MB long. Figures are printed against the goals.
//
//   bench_real_frames [bundle] [--quick] [--cold] [--profile=SCREEN:SCALE[:cargo[:first]]] [--shots=DIR]
//                     [--only=sample|screens|scroll|long] [--scale=1|2] [--frames]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/git_client_app.hpp"
#include "app/root_view_hooks.hpp"
#include "bench_util.hpp"
#include "framework/application.hpp"
#include "framework/display_list.hpp"
#include "framework/launch/launch.hpp"
#include "framework/paint.hpp"
#include "framework/qt/paint_helper.hpp"
#include "framework/qt/pixel_pool.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"
#include "repository/sample_repository.hpp"
#include "views/text_faces.hpp"

namespace fs = std::filesystem;

namespace {

using namespace git_client;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
int steady_runs = 40;
int screen_changes = 8;
int swaps = 4;

struct Figures {
    double median = 0.0;
    double worst = 0.0;
};

Figures figures(const std::vector<double>& ms) {
    Figures f{bench::median(ms), 0.0};
    for (double v : ms) f.worst = std::max(f.worst, v);
    return f;
}

// One window's worth of frames of one application at one device scale.
class Window {
public:
    Window(double scale, vesk_ui::text_render::TextRenderer& text)
        : scale_(scale), text_(text), canvas_(kWidth, kHeight, scale) {}

    // Lays out and paints one whole frame as the window does; milliseconds of
    // this thread's CPU time, so that other load on the machine does not count,
    // nor the repository's reads on threads of their own (the history's rest),
    // plus the time it waited for its helper thread, which paints half of a
    // large repaint beside it. `last_cpu_ms` is the CPU time both spent on it.
    double frame(GitClientApp& app) {
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        const double cpu_start = cpu_ms() + vesk_ui::qt::helper_cpu_ms();
        const double start = cpu_ms() + vesk_ui::qt::helper_wait_ms();
        const vesk_ui::Rect window{0, 0, kWidth, kHeight};
        app.layout(window);
        // The canvas keeps its pixels, as the window's backing store does:
        // only what changed since the last frame is painted.
        frames_.frame(canvas_.scene(), {kWidth, kHeight}, scale_, [&](vesk_ui::Scene& scene) {
            vesk_ui::paint::fill_rect(scene, vesk_ui::Affine::identity(), window, colors_.background);
            vesk_ui::PaintContext ctx{scene, vesk_ui::Affine::identity(), text_, colors_, {kWidth, kHeight}, scale_};
            root_view::paint(app, ctx);
        });
        canvas_.finish();
        const double ms = cpu_ms() + vesk_ui::qt::helper_wait_ms() - start;
        last_cpu_ms = cpu_ms() + vesk_ui::qt::helper_cpu_ms() - cpu_start;
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        last_faults = after.ru_minflt - before.ru_minflt;
        // As the window does once a frame is on screen, outside the frame:
        // memory touched ahead, then the rows just outside the lists prepared.
        const double ahead_start = cpu_ms();
        vesk_ui::qt::reserve_pixels(static_cast<std::size_t>(scale_ * scale_ * double(1u << 20)));
        ahead_ms += cpu_ms() - ahead_start;
        for (bool more = true; more;) {
            const double step_start = cpu_ms();
            vesk_ui::PaintContext unseen{scratch_.scene(), vesk_ui::Affine::identity(), text_, colors_,
                                        {kWidth, kHeight}, scale_};
            more = app.prepare_ahead(unseen);
            scratch_.finish();
            const double step = cpu_ms() - step_start;
            ahead_ms += step;
            ahead_worst_ms = std::max(ahead_worst_ms, step);
        }
        return ms;
    }

    static double cpu_ms() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    std::vector<double> frames(GitClientApp& app, int count) {
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) ms.push_back(frame(app));
        return ms;
    }

    bool save(const fs::path& png) { return canvas_.write_png(png); }

    // CPU time of the last frame, on the painting thread and its helper.
    double last_cpu_ms = 0.0;
    // Page faults of the last frame: each first touch of fresh memory costs
    // microseconds (about 12 on this kind of virtual machine), a large share of a cold frame.
    long last_faults = 0;
    // Time spent after frames touching memory and preparing rows ahead for
    // the next ones, in all, and the longest step of preparing rows (input
    // waits for one step at most).
    double ahead_ms = 0.0;
    double ahead_worst_ms = 0.0;

private:
    double scale_;
    vesk_ui::text_render::TextRenderer& text_;
    const vesk_ui::tokens::colors::Colors colors_ = vesk_ui::tokens::colors::Colors::light();
    vesk_ui::Canvas canvas_;
    vesk_ui::RetainedFrames frames_;
    // Where the window prepares ahead: a scene nobody sees.
    vesk_ui::Canvas scratch_{1, 1, scale_};
};

struct ScreenCase {
    const char* name;
    Screen screen;
    bool split;
};
constexpr ScreenCase kScreens[] = {
    {"changes (unified)", Screen::Changes, false},
    {"changes (split)", Screen::Changes, true},
    {"history", Screen::History, false},
    {"branches", Screen::Branches, false},
};

void show(const ScreenCase& screen, GitClientApp& app) {
    app.settings.split = screen.split;
    app.set_screen(screen.screen);
}

// Goals: steady <= 2 ms at scale 2 and <= 1 ms at scale 1; cold <= 8 ms at
// scale 2; every scrolling frame <= 4 ms at scale 2.
const char* verdict(double value, double goal) { return value <= goal ? "ok" : "OVER GOAL"; }

// With --frames every frame's time is printed, to see where the worst ones fall.
bool print_frames = false;
bool profile_first_frames = false;
constexpr int profile_rounds = 100;

void dump(const std::vector<double>& ms) {
    if (!print_frames) return;
    for (std::size_t i = 0; i < ms.size(); ++i) std::printf("%zu:%.1f%s", i, ms[i], i % 12 == 11 ? "\n" : " ");
    std::printf("\n");
}

void print_row(const char* what, const Figures& f, double goal) {
    std::printf("    %-30s median %7.3f ms  worst %7.3f ms   goal %4.1f ms  %s\n", what, f.median, f.worst, goal,
                verdict(f.worst, goal));
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A 10,000-line Rust file made of the clone's own sources, committed; then a
// third of its lines edited, so its diff has about 13,000 lines.
const char* kBigFile = "src/bench_concatenated.rs";

void add_changes(const fs::path& repo) {
    std::vector<fs::path> sources;
    for (const auto& e : fs::recursive_directory_iterator(repo / "src")) {
        if (e.is_regular_file() && e.path().extension() == ".rs") sources.push_back(e.path());
    }
    std::sort(sources.begin(), sources.end());
    std::string big;
    int lines = 0;
    for (const auto& p : sources) {
        std::istringstream in(read_file(p));
        for (std::string line; lines < 10000 && std::getline(in, line); ++lines) big += line + "\n";
        if (lines >= 10000) break;
    }
    write_file(repo / kBigFile, big);
    bench::run({"git", "add", kBigFile}, repo.string());
    bench::run({"git", "commit", "-q", "-m", "Concatenated sources for the frame benchmark"}, repo.string());
    {
        std::istringstream in(big);
        std::string edited;
        int n = 0;
        for (std::string line; std::getline(in, line); ++n) edited += line + (n % 3 == 0 ? " // edited\n" : "\n");
        write_file(repo / kBigFile, edited);
    }
    // Ordinary work in progress: 40 modified files (12 of them staged), 15 new ones.
    int modified = 0;
    for (const auto& p : sources) {
        if (modified == 40) break;
        std::string text = read_file(p);
        if (text.size() < 200) continue;
        text.insert(text.size() / 2, "\n// a change in the middle\n");
        text += "\nfn added_for_the_benchmark() -> usize {\n    42\n}\n";
        write_file(p, text);
        if (modified++ < 12) bench::run({"git", "add", fs::relative(p, repo).string()}, repo.string());
    }
    for (int i = 0; i < 15; ++i) {
        write_file(repo / "notes" / ("untracked_" + std::to_string(i) + ".md"),
                   "# Note " + std::to_string(i) + "\n\nSome text.\n");
    }
}

std::optional<std::size_t> unstaged_index(const GitClientApp& app, const std::string& path) {
    const auto& list = app.snapshot.unstaged;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].path == path) return i;
    }
    return std::nullopt;
}

// The program reads a repository on another thread while it starts, and
// meanwhile draws the screens' faces once at the screen's scale.
void warm_as_while_reading(double scale) {
    const double start = Window::cpu_ms();
    const std::size_t faces = vesk_ui::launch::warm_text_faces(kScreenFaces, scale, [] { return true; });
    std::printf("  before opening, as while the program reads the repository: %zu faces drawn in %.1f ms\n", faces,
                Window::cpu_ms() - start);
}

// Every screen at one scale: open, first visits, steady frames, screen
// changes and (for a real repository) snapshot swaps.
void screens_at_scale(const char* label, const RepoSnapshot& snapshot, const std::optional<fs::path>& repo,
                      double scale, const fs::path& shots) {
    vesk_ui::text_render::TextRenderer text;
    Window window(scale, text);
    GitClientApp app{RepoSnapshot(snapshot)};
    if (repo) app.repository_path = repo->string();
    const bool s2 = scale >= 2.0;
    std::printf("\n%s at scale %.0f (%d x %d logical)\n", label, scale, kWidth, kHeight);

    // The built-in sample is read at once, leaving no time for that.
    if (repo) warm_as_while_reading(scale);
    std::vector<double> first_visit;
    std::vector<long> first_faults;
    std::vector<Figures> steady;
    for (const auto& screen : kScreens) {
        show(screen, app);
        first_visit.push_back(window.frame(app));
        first_faults.push_back(window.last_faults);
        const auto steady_ms = window.frames(app, steady_runs);
        dump(steady_ms);
        steady.push_back(figures(steady_ms));
        if (!shots.empty()) {
            window.save(shots / (std::string(label).substr(0, 6) + "_s" + std::to_string(int(scale)) + "_" +
                                 std::to_string(&screen - kScreens) + ".png"));
        }
    }
    std::vector<std::vector<double>> changed(std::size(kScreens));
    for (int round = 0; round < screen_changes; ++round) {
        for (std::size_t i = 0; i < std::size(kScreens); ++i) {
            show(kScreens[i], app);
            changed[i].push_back(window.frame(app));
        }
    }
    std::vector<std::vector<double>> swapped(std::size(kScreens));
    std::vector<double> reload_ms;
    if (repo) {
        for (int round = 0; round < swaps; ++round) {
            for (std::size_t i = 0; i < std::size(kScreens); ++i) {
                show(kScreens[i], app);
                window.frame(app);
                // The working tree changes between reloads, as when an editor saves.
                std::ofstream(*repo / "notes" / "untracked_0.md", std::ios::app)
                    << "edit " << round << " " << i << "\n";
                reload_ms.push_back(1000.0 * bench::seconds_of([&] { app.refresh(); }));
                show(kScreens[i], app);
                swapped[i].push_back(window.frame(app));
            }
        }
    }
    std::printf("  first frame after opening (empty caches): %.3f ms   goal %4.1f ms  %s\n", first_visit[0], 8.0,
                verdict(first_visit[0], 8.0));
    const double steady_goal = s2 ? 2.0 : 1.0;
    for (std::size_t i = 0; i < std::size(kScreens); ++i) {
        std::printf("  %s\n", kScreens[i].name);
        std::printf("    %-30s        %7.3f ms  (%4ld page faults)  goal %4.1f ms  %s\n", "first visit (cold)",
                    first_visit[i], first_faults[i], 8.0, verdict(first_visit[i], 8.0));
        print_row("after a screen change", figures(changed[i]), 8.0);
        if (repo) print_row("after a snapshot swap", figures(swapped[i]), 8.0);
        print_row("steady", steady[i], steady_goal);
    }
    if (repo) std::printf("  (each reload itself: median %.0f ms, not part of a frame)\n", bench::median(reload_ms));
}

// The first frame shows the list anew (a new file, a screen change): it is a
// cold frame, judged as one. The frames after it are the scrolling ones.
void print_scroll(const char* what, const std::vector<double>& ms, const std::vector<double>& cpu,
                  long first_faults, long faults) {
    if (ms.empty()) return;
    print_row(what, figures(std::vector<double>(ms.begin() + 1, ms.end())), 4.0);
    const auto over = std::count_if(ms.begin() + 1, ms.end(), [](double v) { return v > 4.0; });
    const Figures both = figures(std::vector<double>(cpu.begin() + 1, cpu.end()));
    std::printf("      %td of %zu frames over the goal; CPU time of both painting threads per frame: median %.3f ms,"
                " worst %.3f ms\n",
                over, ms.size() - 1, both.median, both.worst);
    std::printf("      before them, the frame that shows the list: %.3f ms (%ld page faults)  goal %4.1f ms  %s;"
                " %ld page faults in all\n",
                ms[0], first_faults, 8.0, verdict(ms[0], 8.0), faults);
}

// Frames while the wheel moves a list three rows per frame.
void scrolling_at_scale(const RepoSnapshot& snapshot, const fs::path& repo, double scale) {
    vesk_ui::text_render::TextRenderer text;
    Window window(scale, text);
    GitClientApp app{RepoSnapshot(snapshot)};
    app.repository_path = repo.string();
    std::printf("\nscrolling at scale %.0f (every frame timed, from the one that shows the list)\n", scale);
    warm_as_while_reading(scale);
    const auto index = unstaged_index(app, kBigFile);
    if (!index) {
        std::printf("  %s is not among the changes\n", kBigFile);
        return;
    }
    for (const bool split : {false, true}) {
        app.settings.split = split;
        app.set_screen(Screen::Changes);
        app.select_file(ChangeArea::Unstaged, *index);
        const FileDiff* diff = app.selected_diff();
        std::vector<double> ms, cpu;
        long faults = 0;
        long first_faults = 0;
        for (int i = 0; i < 240; ++i) {
            ms.push_back(window.frame(app));
            cpu.push_back(window.last_cpu_ms);
            if (i == 0) first_faults = window.last_faults;
            faults += window.last_faults;
            app.diff_scroll += 3 * app.views.diff_row_height;
        }
        char what[96];
        std::snprintf(what, sizeof what, "%zu-line diff, %s, scrolling", diff ? diff->lines.size() : 0,
                      split ? "split" : "unified");
        dump(ms);
        print_scroll(what, ms, cpu, first_faults, faults);
        std::printf("      between frames, memory touched and rows prepared ahead: %.1f ms in all so far, longest step %.1f ms\n",
                    window.ahead_ms, window.ahead_worst_ms);
    }
    app.set_screen(Screen::History);
    std::vector<double> ms, cpu;
    long faults = 0;
    long first_faults = 0;
    for (int i = 0; i < 240; ++i) {
        ms.push_back(window.frame(app));
        cpu.push_back(window.last_cpu_ms);
        if (i == 0) first_faults = window.last_faults;
        faults += window.last_faults;
        app.commit_list_scroll += 3 * 36.0;
    }
    char what[96];
    std::snprintf(what, sizeof what, "history, %zu commits, scrolling", app.snapshot.commits.size());
    dump(ms);
    print_scroll(what, ms, cpu, first_faults, faults);
    std::printf("      between frames, memory touched and rows prepared ahead: %.1f ms in all so far, longest step %.1f ms\n",
                window.ahead_ms, window.ahead_worst_ms);
}

// A changed file whose only line is `bytes` long, in a repository of its own.
void long_line(const fs::path& root, std::size_t bytes) {
    const fs::path repo = root / ("long_" + std::to_string(bytes));
    fs::create_directories(repo);
    bench::run({"git", "init", "-q", "-b", "main"}, repo.string());
    std::string line;
    line.reserve(bytes + 1);
    const std::string word = "let value = compute(alpha, beta); ";
    while (line.size() < bytes) line += word;
    line.resize(bytes);
    write_file(repo / "data.rs", line + "\n");
    bench::run({"git", "add", "data.rs"}, repo.string());
    bench::run({"git", "commit", "-q", "-m", "One long line"}, repo.string());
    line.replace(bytes / 2, 6, "CHANGE");
    write_file(repo / "data.rs", line + "\n");
    line.clear();
    line.shrink_to_fit();

    auto snapshot = load_snapshot(repo.string());
    if (!snapshot) {
        std::printf("  cannot load %s\n", repo.c_str());
        return;
    }
    for (const double scale : {1.0, 2.0}) {
        for (const bool split : {false, true}) {
            vesk_ui::text_render::TextRenderer text;
            Window window(scale, text);
            GitClientApp app{RepoSnapshot(*snapshot)};
            app.repository_path = repo.string();
            app.settings.split = split;
            app.set_screen(Screen::Changes);
            const double first = window.frame(app);
            const Figures steady = figures(window.frames(app, 10));
            std::printf("  %5.1f MB line, %-7s scale %.0f: first frame %8.3f ms, steady median %7.3f worst %7.3f ms  %s\n",
                        bytes / 1e6, split ? "split" : "unified", scale, first, steady.median, steady.worst,
                        verdict(first, 8.0));
        }
    }
    std::printf("  peak memory of this process so far: %ld MB (file %.0f MB)\n", bench::peak_rss_kib(RUSAGE_SELF) / 1024,
                bytes / 1e6);
}

// Ends a run early, through the clean-up.
struct Done {};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while the long parts run
    std::string bundle = "/work/shared/corpus/cargo-history.bundle";
    fs::path shots;
    std::string only;  // one part of the run, for a profiler; all parts when empty
    std::optional<std::pair<std::size_t, double>> profile_cargo;
    std::vector<double> scales{1.0, 2.0};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            steady_runs = 10;
            screen_changes = 2;
            swaps = 1;
        } else if (arg == "--cold") {
            // Mostly first frames, for a profiler (e.g. callgrind --toggle-collect='*screens_at_scale*').
            steady_runs = 1;
            screen_changes = 1;
            swaps = 2;
        } else if (arg.rfind("--profile=", 0) == 0) {
            // --profile=SCREEN:SCALE repeats the sample's steady frame of one screen for a profiler;
            // --profile=SCREEN:SCALE:cargo that of the cargo clone.
            const std::size_t screen = std::stoul(arg.substr(10));
            const double scale = std::stod(arg.substr(arg.find(':') + 1));
            // --profile=SCREEN:SCALE:cargo:first repeats a fresh window's first two frames instead
            // (screen 4: Changes showing the 10,000-line file).
            if (arg.ends_with(":first")) profile_first_frames = true;
            if (arg.ends_with(":cargo") || profile_first_frames) {
                profile_cargo = std::pair{screen, scale};
                only = "profile";
                continue;
            }
            vesk_ui::text_render::TextRenderer text;
            Window window(scale, text);
            GitClientApp app{sample_snapshot()};
            show(kScreens[std::min(screen, std::size(kScreens) - 1)], app);
            std::printf("median %.3f ms\n", bench::median(window.frames(app, 300)));
            return 0;
        } else if (arg.rfind("--scale=", 0) == 0) {
            // One device scale only, for a profiler.
            scales = {std::stod(arg.substr(8))};
        } else if (arg == "--frames") {
            print_frames = true;
        } else if (arg.rfind("--only=", 0) == 0) {
            only = arg.substr(7);
        } else if (arg.rfind("--shots=", 0) == 0) {
            shots = arg.substr(8);
            fs::create_directories(shots);
        } else {
            bundle = arg;
        }
    }
    char tmpl[] = "/tmp/bench_real_frames_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    bench::isolate_git(root / "home");
    setenv("GIT_CONFIG_GLOBAL", (root / "home" / ".gitconfig").c_str(), 1);
    int rc = 0;
    try {
        std::printf("figures are CPU time of the painting thread per frame plus its wait for its helper thread\n"
                    "(wall time on a shared machine is noise)\n");
        std::printf("goals: steady <= 1 ms at scale 1 and <= 2 ms at scale 2; first frames <= 8 ms;\n"
                    "       every scrolling frame <= 4 ms at scale 2 (worst frame judged)\n");
        {
            // The toolkit starts as the program starts it; font discovery happens once per
            // process, before the first window: neither is a frame's cost.
            vesk_ui::launch::start_toolkit(true);
            // Start-up sizes the text images' reserve by the screen's scale; this
            // offscreen screen says 1, so the reserve of a scale-2 screen is added.
            vesk_ui::qt::reserve_pixels(12u << 20);
            vesk_ui::text_render::TextRenderer warm;
            Window window(1.0, warm);
            GitClientApp app{sample_snapshot()};
            window.frame(app);
        }
        const auto part = [&](const char* name) { return only.empty() || only == name; };
        const RepoSnapshot sample = sample_snapshot();
        if (part("sample")) {
            for (const double scale : scales) screens_at_scale("sample", sample, std::nullopt, scale, shots);
        }
        const fs::path repo = root / "cargo";
        std::printf("\npeak memory of this process after the sample: %ld MB\n", bench::peak_rss_kib(RUSAGE_SELF) / 1024);
        if (only == "sample") throw Done{};
        if (!fs::exists(bundle)) throw std::runtime_error("no bundle at " + bundle);
        bench::run({"git", "clone", "-q", bundle, repo.string()}, root.string());
        add_changes(repo);
        auto snapshot = load_snapshot(repo.string());
        if (!snapshot) throw std::runtime_error("cannot load the clone");
        std::printf("\ncargo clone: %zu commits shown, %zu branches, %zu tags, %zu staged, %zu unstaged, %zu untracked\n",
                    snapshot->commits.size(), snapshot->branches.size(), snapshot->tags.size(),
                    snapshot->staged.size(), snapshot->unstaged.size(), snapshot->untracked.size());
        if (profile_cargo && profile_first_frames) {
            // A fresh window each round: its first and second frames, as after opening.
            std::vector<double> first, second;
            for (int round = 0; round < profile_rounds; ++round) {
                vesk_ui::text_render::TextRenderer text;
                Window window(profile_cargo->second, text);
                GitClientApp app{RepoSnapshot(*snapshot)};
                app.repository_path = repo.string();
                // Screen 4: Changes (unified) with the 10,000-line file, as when its scrolling starts.
                const bool big_file = profile_cargo->first == 4;
                show(kScreens[big_file ? 0 : std::min(profile_cargo->first, std::size(kScreens) - 1)], app);
                if (big_file) {
                    if (const auto index = unstaged_index(app, kBigFile)) app.select_file(ChangeArea::Unstaged, *index);
                }
                first.push_back(window.frame(app));
                second.push_back(window.frame(app));
            }
            std::printf("first frame median %.3f ms, second frame median %.3f ms\n", bench::median(first),
                        bench::median(second));
        } else if (profile_cargo) {
            vesk_ui::text_render::TextRenderer text;
            Window window(profile_cargo->second, text);
            GitClientApp app{RepoSnapshot(*snapshot)};
            app.repository_path = repo.string();
            show(kScreens[std::min(profile_cargo->first, std::size(kScreens) - 1)], app);
            std::printf("median %.3f ms\n", bench::median(window.frames(app, 300)));
        }
        if (part("screens")) {
            for (const double scale : scales) screens_at_scale("cargo clone", *snapshot, repo, scale, shots);
        }
        if (part("scroll")) {
            for (const double scale : scales) scrolling_at_scale(*snapshot, repo, scale);
        }
        std::printf("\npeak memory of this process before the long lines: %ld MB\n",
                    bench::peak_rss_kib(RUSAGE_SELF) / 1024);
        if (part("long")) {
            std::printf("\nlong lines (a changed file of one line; first frame goal 8 ms)\n");
            for (const std::size_t bytes : {std::size_t(5) << 20, std::size_t(50) << 20}) long_line(root, bytes);
        }
    } catch (const Done&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_real_frames: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
