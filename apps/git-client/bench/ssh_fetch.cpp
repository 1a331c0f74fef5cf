// Fetch of a 5,000-commit repository (~20 MB of incompressible objects) over
// SSH from a local sshd: the program's fetch against `git fetch` over the
// same server, agent and known_hosts. Prints medians and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <git2.h>

#include "bench_util.hpp"
#include "remote/remote_operations.hpp"
#include "support/process.hpp"
#include "support/ssh_server.hpp"
#include "support/temp_dir.hpp"

using namespace test_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A failing command ends the whole program with status 1, so callers go on only after success and
// need no check of their own.
void run_or_die(const std::vector<std::string>& argv, const ProcessOptions& options = {}) {
    const auto result = run_process(argv, options);
    if (result.exit_code != 0) {
        std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), result.err.c_str());
        std::exit(1);
    }
}

// The arguments are taken by value because the program name is inserted in front of them.
void git(const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    ProcessOptions options;
    options.cwd = cwd.string();
    run_or_die(args, options);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TempDir work("gc-bench-ssh");
    const fs::path home = work / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // The caller's own ssh settings must not reach the git child. It gets its ssh command later,
    // through the options of the timed fetch alone.
    unsetenv("GIT_SSH");
    unsetenv("GIT_SSH_COMMAND");
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, (home / "none").c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (home / "none").c_str());

    SshServer server;
    SshAgent agent;
    const SshKeyPair key = generate_ssh_key(work.path(), "id_ed25519", "ed25519");
    // The server must accept the key, the agent must hold it and the host key must be listed
    // before the first fetch. SSH_AUTH_SOCK leads the in-process fetch to the agent, while the git
    // side is given the same socket through IdentityAgent.
    server.authorize(key);
    agent.add(key);
    write_known_hosts(home, server.known_hosts_line() + "\n");
    setenv("SSH_AUTH_SOCK", agent.socket_path().c_str(), 1);

    const fs::path bare = work / "served.git";
    run_or_die({"git", "init", "-q", "--bare", "-b", "main", bare.string()});
    {
        ProcessOptions options;
        options.cwd = bare.string();
        options.input = bench::random_history_import(5000, 42);  // ~20 MB
        run_or_die({"git", "fast-import", "--quiet"}, options);
        // Repacking leaves one pack to serve, so both sides ask the server for the same prepared
        // data.
        git(bare, {"repack", "-adq"});
    }
    // The path must be absolute, as its leading slash is what ends the port: port 2222 and
    // /x/served.git give :2222/x/served.git.
    const std::string url = "ssh://" + current_user_name() + "@127.0.0.1:" +
                            std::to_string(server.port()) + bare.string();
    // BatchMode makes ssh fail instead of waiting at a prompt. The known_hosts file is named
    // outright because ssh finds the home directory in the user database and not in HOME.
    const std::string ssh_command =
        "ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" +
        (home / ".ssh" / "known_hosts").string() + " -o IdentityAgent=" + agent.socket_path();

    std::vector<double> ours, reference;
    for (int round = 0; round < rounds; ++round) {
        // Each round uses two new, empty repositories, so every fetch transfers the full history.
        // A second fetch into the same one would find nothing to do.
        const fs::path a = work / ("ours-" + std::to_string(round));
        const fs::path b = work / ("git-" + std::to_string(round));
        for (const auto& dir : {a, b}) {
            run_or_die({"git", "init", "-q", "-b", "main", dir.string()});
            git(dir, {"remote", "add", "origin", url});
        }

        auto start = Clock::now();
        auto fetched = git_client::fetch(a.string(), std::nullopt);
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!fetched) {
            std::fprintf(stderr, "fetch failed: %s\n", fetched.error().render().c_str());
            return 1;
        }

        ProcessOptions options;
        options.cwd = b.string();
        options.env["GIT_SSH_COMMAND"] = ssh_command;
        start = Clock::now();
        // This time includes starting git and ssh, whereas the fetch above runs inside this
        // process.
        run_or_die({"git", "fetch", "-q", "origin"}, options);
        reference.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        fs::remove_all(a);
        fs::remove_all(b);
    }
    const double m_ours = bench::median(ours), m_ref = bench::median(reference);
    std::printf("ssh_fetch: 5000 commits, %d rounds\n", rounds);
    std::printf("  git-client fetch  median %.3f s\n", m_ours);
    std::printf("  git fetch (CLI)   median %.3f s\n", m_ref);
    // A median of 1.05 s against 1.00 s prints 1.05x and meets the goal. The ratio is only
    // printed; it does not change the exit status.
    std::printf("  ratio %.2fx (goal <= 1.10x)\n", m_ours / m_ref);
    git_libgit2_shutdown();
    return 0;
}
