/*
 * Starts real sshd and ssh-agent processes for tests and provides the keys, known_hosts entries
 * and environment changes they need. Each daemon is a background child whose output goes to a log
 * file, and its constructor returns only once the daemon accepts connections. Keys come from
 * ssh-keygen; the server reads its own host key from the generated file and learns client keys
 * through its authorized_keys file. Destroying an owner stops its daemon.
 */
#include "support/ssh_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Words are counted from 0: index 1 of "ssh-rsa AAAA name" is "AAAA". A missing word gives an
// empty string.
std::string field(const std::string& line, int index) {
    std::istringstream in(line);
    std::string f;
    for (int i = 0; i <= index; ++i) {
        if (!(in >> f)) return {};
    }
    return f;
}

// The port is free again on return, so another process may take it before sshd does; the SshServer
// constructor therefore tries several times.
std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Shows only that something listens on the port. If no socket could be made, connect fails on -1
// and the answer is false.
bool tcp_accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool unix_accepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field, so the zero from the initialisation still ends
    // the string.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Polls a readiness condition until it holds or the deadline passes; between
// attempts it yields briefly (the peer gives no event to wait on).
template <typename F>
bool wait_until(F ready, BackgroundProcess& process, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (ready()) return true;
        // A process that has already exited will not become ready, so this gives up at once
        // instead of using up the limit.
        if (!process.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::string SshKeyPair::type() const { return field(public_line, 0); }
std::string SshKeyPair::base64() const { return field(public_line, 1); }

SshKeyPair generate_ssh_key(const std::filesystem::path& dir, const std::string& name,
                            const std::string& type) {
    SshKeyPair key;
    key.private_key = dir / name;
    // The empty -N argument sets no passphrase, so neither ssh-keygen nor later users of the key
    // prompt for one.
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name,
                                     "-f", key.private_key.string()};
    // Index 4 is just behind the type, so the size option lands between it and -N.
    if (type == "rsa") argv.insert(argv.begin() + 4, {"-b", "2048"});
    const auto result = run_process(argv);
    if (result.exit_code != 0) throw std::runtime_error("ssh-keygen failed: " + result.err);
    // The .pub file holds the type, the base64 key and the comment on one line. Its newline is
    // removed here and authorize() adds one back.
    key.public_line = read_file(key.private_key.string() + ".pub");
    while (!key.public_line.empty() && key.public_line.back() == '\n') key.public_line.pop_back();
    return key;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Append mode keeps the output of earlier attempts when the same log is used again. The dup2
    // must follow this step, since it copies the descriptor opened here.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

bool BackgroundProcess::running() {
    if (reaped_) return false;
    int status = 0;
    // A successful waitpid reaps the child, after which the system may reuse its pid. reaped_
    // therefore keeps the destructor from signalling it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGTERM);
    // Allows five seconds for an orderly exit before SIGKILL; the final blocking wait makes sure
    // no zombie remains.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (Clock::now() < deadline) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

SshServer::SshServer(const std::string& host_key_type, const std::string& extra_config) {
    host_key_ = generate_ssh_key(dir(), "host_key", host_key_type);
    write_file(dir() / "authorized_keys", "");
    std::filesystem::create_directories(dir() / "home");
    // sshd insists on its privilege-separation directory.
    std::filesystem::create_directories("/run/sshd");

    // Each attempt picks a new port and rewrites the configuration, since the previous port may
    // have been taken.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_loopback_port();
        std::ostringstream config;
        // StrictModes is off because the modes of the temporary directories would otherwise
        // matter. SetEnv gives sessions a home of their own. extra_config comes last, and for a
        // keyword that takes one value sshd keeps the first, so it can add settings but not
        // replace those.
        config << "Port " << port_ << "\n"
               << "ListenAddress 127.0.0.1\n"
               << "HostKey " << host_key_.private_key.string() << "\n"
               << "PidFile none\n"
               << "AuthorizedKeysFile " << (dir() / "authorized_keys").string() << "\n"
               << "PermitRootLogin yes\nStrictModes no\nUsePAM no\n"
               << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
               << "PubkeyAuthentication yes\nLogLevel ERROR\n"
               << "SetEnv HOME=" << (dir() / "home").string() << " GIT_CONFIG_NOSYSTEM=1\n"
               << extra_config;
        write_file(dir() / "sshd_config", config.str());
        // sshd requires an absolute path because it executes itself again. -D keeps it in the
        // foreground, so the stored pid is the daemon's, and -e sends its messages to the log.
        sshd_.emplace(std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f",
                                               (dir() / "sshd_config").string()},
                      dir() / "sshd.log");
        const std::uint16_t port = port_;
        if (wait_until([port] { return tcp_accepts(port); }, *sshd_, std::chrono::seconds(20)))
            return;
        sshd_.reset();  // port taken meanwhile, or sshd refused the config
    }
    throw std::runtime_error("sshd did not start: " + log());
}

// The body runs before any member is destroyed, so sshd has ended by the time they go.
SshServer::~SshServer() { sshd_.reset(); }

std::string SshServer::known_hosts_line() const {
    return "[127.0.0.1]:" + std::to_string(port_) + " " + host_key_.type() + " " +
           host_key_.base64();
}

// sshd reads this file at each login, so a key added here works without a restart.
void SshServer::authorize(const SshKeyPair& key) {
    std::string content = read_file(dir() / "authorized_keys");
    content += key.public_line + "\n";
    write_file(dir() / "authorized_keys", content);
}

std::string SshServer::log() const {
    std::error_code ec;
    // The file does not exist until a first start has been attempted; an empty string then stands
    // for no output.
    if (!std::filesystem::exists(dir() / "sshd.log", ec)) return {};
    return read_file(dir() / "sshd.log");
}

SshAgent::SshAgent() {
    socket_ = (dir_.path() / "agent.sock").string();
    // -D keeps the agent in the foreground, so it remains the child that is watched and stopped.
    // If the wait below fails, the throw destroys agent_ and thereby ends the process.
    agent_.emplace(std::vector<std::string>{"ssh-agent", "-D", "-a", socket_},
                   dir_.path() / "agent.log");
    const std::string sock = socket_;
    if (!wait_until([sock] { return unix_accepts(sock); }, *agent_, std::chrono::seconds(20)))
        throw std::runtime_error("ssh-agent did not start");
}

SshAgent::~SshAgent() { agent_.reset(); }

void SshAgent::add(const SshKeyPair& key) {
    ProcessOptions options;
    // Set only for ssh-add; tests that want the agent in their own environment must set it
    // themselves.
    options.env["SSH_AUTH_SOCK"] = socket_;
    const auto result = run_process({"ssh-add", "-q", key.private_key.string()}, options);
    if (result.exit_code != 0) throw std::runtime_error("ssh-add failed: " + result.err);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // previous_ stays empty when the variable was unset, which differs from an empty value: the
    // destructor then unsets it again. Objects for the same name must end in reverse order to
    // restore the first value.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

std::string current_user_name() {
    // The record is storage owned by the C library, so the name is returned as a copy.
    if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
    throw std::runtime_error("current user has no name");
}

// Replaces the whole file, so all wanted entries must be passed together.
void write_known_hosts(const std::filesystem::path& home, const std::string& content) {
    const auto dir = home / ".ssh";
    std::filesystem::create_directories(dir);
    write_file(dir / "known_hosts", content);
}

}  // namespace test_support
