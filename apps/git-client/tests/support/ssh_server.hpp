#pragma once
// Real OpenSSH peers for tests and benchmarks: an sshd on 127.0.0.1 with its
// own host key, configuration and authorized_keys in a temporary directory,
// and an ssh-agent on its own socket. Both run as the current user and are
// killed and reaped on destruction.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace test_support {

struct SshKeyPair {
    std::filesystem::path private_key;
    std::string public_line;  // "ssh-ed25519 AAAA... comment"
    std::string type() const;        // first field of public_line
    std::string base64() const;      // second field of public_line
};

// Runs ssh-keygen; type is "ed25519", "rsa" or "ecdsa".
SshKeyPair generate_ssh_key(const std::filesystem::path& dir, const std::string& name,
                            const std::string& type);

// A child process killed (SIGTERM, then SIGKILL) and reaped on destruction.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    bool running();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

class SshServer {
public:
    // host_key_type: "ed25519", "rsa" or "ecdsa".
    // extra_config: more sshd_config lines.
    explicit SshServer(const std::string& host_key_type = "ed25519", const std::string& extra_config = "");
    ~SshServer();

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    const SshKeyPair& host_key() const { return host_key_; }
    // "[127.0.0.1]:PORT TYPE BASE64", ready for known_hosts.
    std::string known_hosts_line() const;
    // Appends the key to authorized_keys (sshd reads it at each login).
    void authorize(const SshKeyPair& key);
    std::string log() const;

private:
    TempDir dir_{"gc-sshd"};
    SshKeyPair host_key_;
    std::uint16_t port_ = 0;
    std::optional<BackgroundProcess> sshd_;
};

class SshAgent {
public:
    SshAgent();
    ~SshAgent();
    const std::string& socket_path() const { return socket_; }
    void add(const SshKeyPair& key);

private:
    TempDir dir_{"gc-agent"};
    std::string socket_;
    std::optional<BackgroundProcess> agent_;
};

// Sets (or unsets, with nullopt) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The current user's login name (the user sshd authenticates).
std::string current_user_name();

// Writes home/.ssh/known_hosts.
void write_known_hosts(const std::filesystem::path& home, const std::string& content);

}  // namespace test_support
