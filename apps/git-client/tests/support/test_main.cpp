// Test entry point: gives the whole test process (and every git child it
// starts) a private HOME and a fixed identity, so no test depends on the
// machine's own configuration, then runs GoogleTest.
#include <gmock/gmock.h>
#include <git2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

// Leaks inside system libraries that no test can avoid: libgit2 1.5.1 leaks
// PCRE2 match data whenever a configuration regex finds nothing (remote
// lookups, upstreams), and fontconfig keeps process-lifetime caches. The same
// list is handed to child processes (the program under test) through
// LSAN_OPTIONS below.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpcre2-8.so\nleak:pcre2_match_data_create_8\nleak:libfontconfig.so\n";
}

namespace test_support {
namespace {
std::unique_ptr<TempDir> g_home;
}

const std::filesystem::path& test_home() { return g_home->path(); }

}  // namespace test_support

int main(int argc, char** argv) {
    using namespace test_support;
    g_home = std::make_unique<TempDir>("gc-home");
    const std::string home = g_home->str();
    std::filesystem::create_directories(g_home->path() / ".config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "Test Author", 1);
    setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
    setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
    setenv("GIT_TERMINAL_PROMPT", "0", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LSAN_OPTIONS", "suppressions=" GC_LSAN_SUPPRESSIONS, 0);
    for (const char* var : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_SSH", "GIT_SSH_COMMAND",
                            "GIT_CLIENT_REPO", "GIT_CLIENT_SAMPLE", "GIT_CLIENT_SCREEN", "GIT_CLIENT_SPLIT",
                            "GIT_CLIENT_FLAP_OPEN", "SSH_AUTH_SOCK", "LC_ALL", "LC_MESSAGES"}) {
        unsetenv(var);
    }
    // An identity that libgit2 (in-process) also sees through the home config.
    write_file(g_home->path() / ".gitconfig",
               "[user]\n\tname = Test Author\n\temail = author@example.com\n"
               "[init]\n\tdefaultBranch = main\n[protocol \"file\"]\n\tallow = always\n");

    git_libgit2_init();
    // libgit2 looks for system, global and XDG configuration: point all of them
    // inside the private home.
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, (home + "/.nosystem").c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (home + "/.config/git").c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_PROGRAMDATA, (home + "/.noprogramdata").c_str());

    testing::InitGoogleMock(&argc, argv);
    int rc = RUN_ALL_TESTS();
    git_libgit2_shutdown();
    g_home.reset();
    return rc;
}
