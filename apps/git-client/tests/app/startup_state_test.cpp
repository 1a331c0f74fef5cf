// Start-up: which repository is shown, the start scenes, the launch
// descriptor, the setting handler and the localisation bundles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "actions/git_client_action.hpp"
#include "app/setting_dispatch.hpp"
#include "app/startup.hpp"
#include "app_test_repos.hpp"
#include "framework/i18n/i18n_manager.hpp"
#include "repository/sample_repository.hpp"
#include "support/scoped_env.hpp"
#include "views/commit_age.hpp"

namespace {

using namespace git_client;
using test_support::ScopedEnv;
using test_support::TempDir;

// Runs `body` with the current directory changed to `dir`.
class ScopedCwd {
public:
    // The member initialiser runs before the body, so the old directory is recorded before it is
    // left. If `dir` cannot be entered, current_path throws, the object never comes to exist, and
    // there is nothing to undo.
    explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    // Locals are destroyed in reverse order, so a ScopedCwd declared after its TempDir leaves the
    // directory before that TempDir is destroyed. Keep that order in new tests.
    ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
    // current_path() returns an absolute path, so going back works from wherever the body ended
    // up.
    std::filesystem::path old_;
};

// Resolves symbolic links and dot segments, so two spellings of one directory compare equal. The
// path has to exist: canonical throws otherwise, which also makes an empty path fail the test.
std::string real_path(const std::filesystem::path& p) { return std::filesystem::canonical(p).string(); }

TEST(StartupState, LaunchWithoutRepoVariableShowsTheSample) {
    TempDir repo;
    app_test::make_base_repo(repo.path());
    // The current directory holds a real repository here, so the checks below also show that a
    // plain launch does not pick it up.
    ScopedCwd cwd(repo.path());
    // std::nullopt stands for an absent variable. That is a different case from "", which
    // RepositoryChoice passes as a value of its own.
    ScopedEnv repo_env("GIT_CLIENT_REPO", std::nullopt);
    ScopedEnv sample("GIT_CLIENT_SAMPLE", std::nullopt);
    ScopedEnv flap("GIT_CLIENT_FLAP_OPEN", std::nullopt);
    // The call works through the process environment as well as its result: it sets
    // GIT_CLIENT_SAMPLE, and the later build_initial_state() reads its mode from there.
    auto app = apply_start_environment(false, std::nullopt);
    EXPECT_STREQ(std::getenv("GIT_CLIENT_SAMPLE"), "1");
    EXPECT_EQ(std::getenv("GIT_CLIENT_FLAP_OPEN"), nullptr);
    // The sample, moved to today: its newest commit is two hours old, and every
    // commit keeps its distance to it.
    RepoSnapshot expected = [] {
        // The expected snapshot goes through the GitClientApp constructor instead of being taken
        // raw, so whatever the constructor does to a snapshot is present on both sides of the
        // comparison.
        GitClientApp sample_app{sample_snapshot()};
        return sample_app.snapshot;
    }();
    // Both asserts guard the [0] accesses below; an EXPECT would carry on and index an empty
    // vector.
    ASSERT_EQ(app->snapshot.commits.size(), expected.commits.size());
    ASSERT_FALSE(expected.commits.empty());
    EXPECT_EQ(git_client::commit_age(app->snapshot.commits[0].time), "2 hours ago");
    // One shift, taken from the first commit, is applied to every expected commit. With expected
    // times 1000 and 400 and a first commit shown at 5000, the shift is 4000 and the list becomes
    // 5000 and 4400; a commit moved by any other amount breaks the equality.
    const std::int64_t shift = app->snapshot.commits[0].time - expected.commits[0].time;
    for (CommitRow& commit : expected.commits) commit.time += shift;
    EXPECT_EQ(app->snapshot, expected);
    EXPECT_FALSE(app->repository_path);
    EXPECT_FALSE(app->no_repository);

    // A state built later in the process sees sample mode too.
    EXPECT_FALSE(build_initial_state()->repository_path);

    // The first argument decides the flap: false left GIT_CLIENT_FLAP_OPEN unset above, while true
    // sets it to "1" and the state built comes out with the pane forced open.
    auto forced = apply_start_environment(true, std::nullopt);
    EXPECT_STREQ(std::getenv("GIT_CLIENT_FLAP_OPEN"), "1");
    EXPECT_EQ(forced->pane.override_choice, PaneState::Override::Open);
}

TEST(StartupState, RepositoryChoice) {
    TempDir repo, plain;
    app_test::make_base_repo(repo.path());
    // Adds a third commit to the two of the base repository and creates the nested directories
    // that the cases below start from.
    test_support::commit_file(repo.path(), "sub/deeper/file.txt", "x\n", "Nested file");
    ScopedEnv sample("GIT_CLIENT_SAMPLE", "0");

    {  // A subdirectory resolves to the working directory.
        ScopedEnv repo_env("GIT_CLIENT_REPO", (repo / "sub/deeper").string());
        auto app = build_initial_state();
        ASSERT_TRUE(app->repository_path);
        EXPECT_EQ(real_path(*app->repository_path), real_path(repo.path()));
        // Compared as plain text, without real_path: the stored path must be exactly what
        // resolving the root gives, not the subdirectory that was asked for.
        EXPECT_EQ(*app->repository_path, resolve_working_directory(repo.str()));
        EXPECT_EQ(app->snapshot.commits.size(), 3u);
    }
    {  // An empty value names no repository, whatever the current directory holds.
        ScopedCwd cwd(repo.path());
        ScopedEnv repo_env("GIT_CLIENT_REPO", "");
        auto app = apply_start_environment(false, std::nullopt);
        EXPECT_TRUE(app->no_repository);
        EXPECT_FALSE(app->repository_path);
        // The directory is offered in the path input although it was not opened, so the user can
        // still choose it.
        EXPECT_EQ(real_path(app->path_input.text()), real_path(repo.path()));
        EXPECT_FALSE(app->resource_tree());
    }
    {  // Without the variable and with sample mode off, the current directory is tried.
        // Starts one level below the root, so this route has to search upwards just as the
        // variable does.
        ScopedCwd cwd(repo / "sub");
        ScopedEnv repo_env("GIT_CLIENT_REPO", std::nullopt);
        auto app = build_initial_state();
        ASSERT_TRUE(app->repository_path);
        EXPECT_EQ(real_path(*app->repository_path), real_path(repo.path()));
    }
    {  // Not a repository: the empty state with the current directory pre-filled.
        ScopedCwd cwd(plain.path());
        // The variable and the current directory both name the plain folder, so neither can supply
        // a repository.
        ScopedEnv repo_env("GIT_CLIENT_REPO", plain.str());
        auto app = build_initial_state();
        EXPECT_TRUE(app->no_repository);
        EXPECT_TRUE(app->snapshot.commits.empty());
        // A folder that simply is no repository gives no message; a foreign owner or a broken .git
        // file does, as later tests check.
        EXPECT_FALSE(app->status_message);
        EXPECT_EQ(real_path(app->path_input.text()), real_path(plain.path()));
    }
}

// core.worktree names a work tree elsewhere, holding no ".git" of its own;
// git shows that tree (`git status`), and so does start-up, history and all.
TEST(StartupState, WorkTreeNamedByCoreWorktree) {
    TempDir repo, tree;
    app_test::make_base_repo(repo.path());
    test_support::git(repo.path(), {"config", "core.worktree", tree.str()});
    // Only README.md is copied, so tracked.txt is in the index but absent from the work tree. Git
    // reports that as " D": nothing staged, deleted in the work tree. It is the single unstaged
    // entry expected below.
    std::filesystem::copy_file(repo / "README.md", tree / "README.md");
    ASSERT_EQ(test_support::git(repo.path(), {"status", "--porcelain"}), " D tracked.txt\n");
    ScopedEnv sample("GIT_CLIENT_SAMPLE", "0");
    ScopedEnv repo_env("GIT_CLIENT_REPO", repo.str());
    {
        auto app = build_initial_state();
        ASSERT_FALSE(app->no_repository);
        ASSERT_TRUE(app->repository_path);
        EXPECT_EQ(real_path(app->snapshot.path), real_path(tree.path()));
        EXPECT_EQ(app->snapshot.commits.size(), 2u);
        ASSERT_EQ(app->snapshot.unstaged.size(), 1u);
        EXPECT_EQ(app->snapshot.unstaged[0].path, "tracked.txt");
    }
}

// A folder whose name is not UTF-8 is opened as git opens it, not exchanged
// for the repository of the current directory.
TEST(StartupState, RepositoryNamedByBytesThatAreNotUtf8) {
    TempDir parent, elsewhere;
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, but the name ends right after it, so the
    // name is not valid UTF-8. File systems that take names as raw bytes accept it.
    const auto repo = parent / "caf\xe9";
    std::filesystem::create_directories(repo);
    app_test::make_base_repo(repo);
    test_support::write_file(repo / "tracked.txt", "changed\n");
    // The decoy in the current directory gets no edit, so the one unstaged file checked at the end
    // tells the two repositories apart even though their base contents are the same.
    app_test::make_base_repo(elsewhere.path());
    ASSERT_EQ(app_test::porcelain(repo), " M tracked.txt\n");
    ScopedCwd cwd(elsewhere.path());
    ScopedEnv sample("GIT_CLIENT_SAMPLE", "0");
    ScopedEnv repo_env("GIT_CLIENT_REPO", repo.string());
    auto app = build_initial_state();
    ASSERT_FALSE(app->no_repository);
    ASSERT_TRUE(app->repository_path);
    EXPECT_EQ(real_path(*app->repository_path), real_path(repo));
    ASSERT_EQ(app->snapshot.unstaged.size(), 1u);
    EXPECT_EQ(app->snapshot.unstaged[0].path, "tracked.txt");
}

TEST(StartupState, StartScenes) {
    ScopedEnv repo_env("GIT_CLIENT_REPO", std::nullopt);
    ScopedEnv sample("GIT_CLIENT_SAMPLE", "1");
    EXPECT_EQ(start_scenes(),
              (std::vector<std::string>{"changes", "split", "history", "branches", "commit", "discard", "empty"}));

    auto changes = build_scene_state("changes");
    EXPECT_EQ(changes->screen, Screen::Changes);
    EXPECT_FALSE(changes->settings.split);
    auto split = build_scene_state("split");
    EXPECT_TRUE(split->settings.split && split->layout_forced);
    EXPECT_EQ(build_scene_state("history")->screen, Screen::History);
    EXPECT_EQ(build_scene_state("branches")->screen, Screen::Branches);
    EXPECT_EQ(build_scene_state("commit")->commit_input.text(), "Flush the blur pass before presenting");
    EXPECT_TRUE(build_scene_state("discard")->pending_discard.is_file());
    auto empty = build_scene_state("empty");
    EXPECT_TRUE(empty->no_repository);
    EXPECT_EQ(empty->path_input.text(), "");
    RepoSnapshot expected_empty;
    expected_empty.graph_width = 1;  // the layout of no rows still has one lane
    EXPECT_EQ(empty->snapshot, expected_empty);
    // An unknown scene name still yields a usable state, on the Changes screen and with no discard
    // pending.
    auto unknown = build_scene_state("nonsense");
    EXPECT_EQ(unknown->screen, Screen::Changes);
    EXPECT_TRUE(unknown->pending_discard.is_none());
}

TEST(StartupState, LaunchDescriptorAndSetup) {
    const auto d = launch_descriptor();
    // "git-client" takes 10 of the 18 characters, so these two checks pin the ending and leave 8
    // characters for the prefix, whose text is not compared.
    EXPECT_EQ(d.app_id.size(), 18u);
    EXPECT_TRUE(d.app_id.ends_with("git-client"));
    EXPECT_TRUE(d.file_types.empty() && d.url_schemes.empty() && d.capabilities.empty());
    EXPECT_EQ(d.options, (std::vector<std::string>{"--stage-commit", "--shots-narrow", "--semantic-tree"}));
    ASSERT_EQ(d.step_options.size(), 2u);
    EXPECT_EQ(d.step_options[0].name, "--press");
    EXPECT_EQ(d.step_options[0].values, 1u);
    EXPECT_EQ(d.step_options[1].name, "--type");
    EXPECT_EQ(d.step_options[1].values, 2u);
    EXPECT_EQ(d.scenes, start_scenes());
    // window_size is a callable that may be unset, so it is tested before it is called.
    ASSERT_TRUE(d.window_size);
    EXPECT_EQ(d.window_size(), (vesk_ui::Size{1280.0, 800.0}));
    EXPECT_TRUE(d.quit_on_last_window_closed());
    EXPECT_EQ(d.flags.high_dpi, 1);
    EXPECT_EQ(d.flags.start_maximized, 0);
    EXPECT_EQ(d.flags.vsync_paced, 1);
    EXPECT_EQ(d.flags.accessibility, 1);

    vesk_ui::App app;
    d.setup_app(app);
    EXPECT_EQ(app.window_title(), "Git Client");
    ASSERT_TRUE(app.action_registry().contains("git_client.action"));
    // The action and read_settings share this document: the encoded action goes through the
    // registry, changes the stored settings, and the new value is read back from the same place.
    auto document = durable_store::Document::in_memory();
    const auto applied = app.action_registry().apply(
        {"git_client.action", encode_action(GitClientAction::SetDiffLayout{"split"}).value()}, document);
    EXPECT_TRUE(applied);
    EXPECT_TRUE(read_settings(document).split);
    // This is well-formed JSON naming an action without its arguments. The refusal comes back as
    // an error value with a code, not as an exception.
    const auto bad = app.action_registry().apply({"git_client.action", "{\"SetWrapLines\":{}}"}, document);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, "vesk.invalid_arguments");
}

TEST(StartupState, BundlesCarryTheThreeMessagesInBothLocales) {
    ASSERT_TRUE(vesk_ui::I18nManager::install(localisation_bundles(), "de-DE"));
    EXPECT_EQ(vesk_ui::I18nManager::lookup("git-remote-busy"),
              "Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.");
    GitClientApp app{RepoSnapshot{}};
    EXPECT_EQ(app.remote_texts().running, "Remote-Vorgang läuft…");
    // The app was built while German was installed and is kept. Its texts must now be English, so
    // remote_texts() has to look them up on each call instead of holding on to earlier ones.
    ASSERT_TRUE(vesk_ui::I18nManager::install(localisation_bundles(), "en-US"));
    const RemoteTexts texts = app.remote_texts();
    EXPECT_EQ(texts.running, "Working with remote…");
    EXPECT_EQ(texts.busy, "Wait for the current remote operation to finish.");
    EXPECT_EQ(texts.worker_stopped,
              "The remote worker stopped unexpectedly. Check repository state before retrying.");
}

}  // namespace

namespace {

TEST(StartupState, FileListsThatCannotBeReadAreSaidNotShownAsClean) {
    TempDir dir;
    test_support::git_init(dir.path());
    test_support::commit_file(dir.path(), "in/a.txt", "a\n", "in");
    test_support::commit_file(dir.path(), "out/b.txt", "b\n", "out");
    // With a sparse index, git folds directories outside the cone into single tree entries, so
    // "out" is no longer listed file by file.
    test_support::git(dir.path(), {"sparse-checkout", "set", "--cone", "--sparse-index", "in"});
    test_support::write_file(dir / "in/a.txt", "changed\n");
    // Git itself still sees the edit, so an empty list without a message would wrongly pass for an
    // unchanged tree.
    ASSERT_EQ(test_support::git(dir.path(), {"status", "--porcelain"}), " M in/a.txt\n");

    ScopedEnv sample("GIT_CLIENT_SAMPLE", std::nullopt);
    ScopedEnv repo_env("GIT_CLIENT_REPO", dir.str());
    auto app = build_initial_state();
    EXPECT_FALSE(app->no_repository);
    ASSERT_TRUE(app->status_message);
    // rfind with position 0 can only match at the very start, so a result of 0 means the message
    // begins with this text.
    EXPECT_EQ(app->status_message->rfind("Changes cannot be listed: the index is a sparse index", 0), 0u)
        << *app->status_message;
    // A re-read says it again, as its lists are just as empty.
    app->status_message.reset();
    // The message was cleared first, so the one found after settling must come from this re-read
    // and not from start-up.
    app->reread();
    app->settle_reload();
    ASSERT_TRUE(app->status_message);
    EXPECT_EQ(*app->status_message, app->snapshot.lists_unreadable);
}

TEST(StartupState, ForeignRepositoryIsNamedInsteadOfMissing) {
    // Giving files to another user needs root, so other users skip the test instead of failing it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
    TempDir dir;
    test_support::git_init(dir.path());
    test_support::commit_file(dir.path(), "a.txt", "a\n", "first");
    // lchown changes a symbolic link itself, not its target. The iterator yields what is inside
    // the directory but not the directory, which is why the directory gets its own call
    // afterwards.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(dir.path().c_str(), 65534, 65534), 0);

    ScopedEnv sample("GIT_CLIENT_SAMPLE", std::nullopt);
    ScopedEnv repo_env("GIT_CLIENT_REPO", dir.str());
    auto app = build_initial_state();
    EXPECT_TRUE(app->no_repository);
    ASSERT_TRUE(app->status_message);
    EXPECT_NE(app->status_message->find("owned by another user"), std::string::npos) << *app->status_message;
    // safe.directory is the git setting that exempts a directory from the ownership check; the
    // message must give it together with the path exactly as it was passed in.
    EXPECT_NE(app->status_message->find("safe.directory " + dir.str()), std::string::npos);

    app->status_message.reset();
    // The same refusal has to come through the second way in, opening from the path input.
    app->path_input.set_text(dir.str());
    app->open_from_path_input();
    app->settle_reload();
    EXPECT_TRUE(app->no_repository);
    ASSERT_TRUE(app->status_message);
    EXPECT_NE(app->status_message->find("owned by another user"), std::string::npos) << *app->status_message;
}

// A ".git" file leading nowhere stops git there ("not a git repository: …",
// "invalid gitfile format"); start-up and the path input say which file and
// why, instead of an unexplained empty start.
TEST(StartupState, GitFileLeadingNowhereIsNamed) {
    TempDir main_repo, parent;
    app_test::make_base_repo(main_repo.path());
    const auto linked = parent / "linked";
    const auto garbled = parent / "garbled";
    // A linked worktree holds a .git file that points into the main repository's .git directory.
    // Removing that directory next leaves the pointer dangling.
    test_support::git(main_repo.path(), {"worktree", "add", "-q", linked.string()});
    std::filesystem::remove_all(main_repo / ".git");
    std::filesystem::create_directories(garbled / "sub");
    // Git expects the file to start with "gitdir: ", so this one fails on its format and not on a
    // missing target.
    test_support::write_file(garbled / ".git", "not a gitdir line\n");
    ScopedEnv sample("GIT_CLIENT_SAMPLE", "0");
    // Each pair is the directory to start from and the directory holding the bad .git file. In the
    // second they differ: the search begins in garbled/sub and must name the file one level up.
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {{linked, linked},
                                                                             {garbled / "sub", garbled}};
    for (const auto& [start, holder] : cases) {
        ASSERT_NE(test_support::git_result(start, {"status"}).exit_code, 0);
        ScopedEnv repo_env("GIT_CLIENT_REPO", start.string());
        auto app = build_initial_state();
        EXPECT_TRUE(app->no_repository);
        ASSERT_TRUE(app->status_message) << start;
        // The text stops at the colon because the reason after it depends on the case. The path is
        // the resolved one; canonical works here because the .git file itself exists.
        const std::string named = "the .git file at " + real_path(holder / ".git") + " leads to no git repository: ";
        EXPECT_TRUE(app->status_message->starts_with(named)) << *app->status_message;

        app->status_message.reset();
        app->path_input.set_text(start.string());
        app->open_from_path_input();
        app->settle_reload();
        ASSERT_TRUE(app->status_message);
        EXPECT_TRUE(app->status_message->starts_with(named)) << *app->status_message;
    }
}

}  // namespace
