// A filter driver's command runs as git runs it: through the shell, in the
// working tree's top folder, with "%f" replaced by the quoted path, the
// content on its standard input and the result on its standard output. A
// failing command of a driver that is not `required` leaves the content as it
// is (git warns and does the same); a required one fails the read or write.
#include "repository/filter_drivers.hpp"

#include <git2.h>
#include <git2/sys/filter.h>

#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "repository/bounded_command.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

constexpr const char* kFilterName = "git-client/driver";
// A filter may fetch content from elsewhere (large-file storage does), but
// one that hangs must not hold the caller for ever.
constexpr std::chrono::seconds kTimeLimit{120};
constexpr std::size_t kOutputLimit = std::size_t{2} << 30;

struct Driver {
    std::string name;
    std::string command;
    bool required = false;
    std::string workdir;
    std::string path;
};

std::optional<std::string> config_string(git_config* config, const std::string& key) {
    GitBuf value;
    if (git_config_get_string_buf(&value.buf, config, key.c_str()) < 0) return std::nullopt;
    return std::string(value.buf.ptr, value.buf.size);
}

// git's quoting for the shell: 'a'\''b'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// "%f" becomes the quoted path and "%%" a single "%"; any other "%" stays.
std::string expanded(const std::string& command, const std::string& path) {
    std::string out;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] == '%' && i + 1 < command.size() && (command[i + 1] == 'f' || command[i + 1] == '%')) {
            out += command[i + 1] == 'f' ? shell_quoted(path) : "%";
            ++i;
        } else {
            out += command[i];
        }
    }
    return out;
}

int check(git_filter*, void** payload, const git_filter_source* source, const char** attr_values) {
    if (attr_values == nullptr || attr_values[0] == nullptr) return GIT_PASSTHROUGH;
    git_repository* repo = git_filter_source_repo(source);
    const char* workdir = repo != nullptr ? git_repository_workdir(repo) : nullptr;
    if (workdir == nullptr) return GIT_PASSTHROUGH;
    GitPtr<git_config> config;
    if (git_repository_config_snapshot(out_ptr(config), repo) < 0) return GIT_PASSTHROUGH;

    const std::string name = attr_values[0];
    const std::string prefix = "filter." + name + ".";
    const bool cleaning = git_filter_source_mode(source) == GIT_FILTER_TO_ODB;
    const auto command = config_string(config.get(), prefix + (cleaning ? "clean" : "smudge"));
    int required = 0;
    if (git_config_get_bool(&required, config.get(), (prefix + "required").c_str()) < 0) required = 0;
    if (!command || command->empty()) {
        if (!required) return GIT_PASSTHROUGH;
        git_error_set_str(GIT_ERROR_FILTER, (std::string(git_filter_source_path(source)) + ": the required " +
                                             (cleaning ? "clean" : "smudge") + " filter " + name + " has no command")
                                                .c_str());
        return GIT_ERROR;
    }
    *payload = new (std::nothrow) Driver{name, *command, required != 0, workdir, git_filter_source_path(source)};
    return *payload != nullptr ? 0 : GIT_ERROR;
}

// Collects the content, runs the command on close and hands its output on.
struct DriverStream {
    git_writestream base;
    const Driver* driver;
    git_writestream* next;
    std::string data;
};

int stream_write(git_writestream* stream, const char* buffer, std::size_t length) {
    try {
        reinterpret_cast<DriverStream*>(stream)->data.append(buffer, length);
    } catch (const std::bad_alloc&) {
        git_error_set_oom();
        return GIT_ERROR;
    }
    return 0;
}

int stream_close(git_writestream* stream) {
    auto* self = reinterpret_cast<DriverStream*>(stream);
    const Driver& driver = *self->driver;
    bounded_command::Options options;
    options.working_directory = driver.workdir;
    auto ran = bounded_command::run("sh", {"-c", expanded(driver.command, driver.path)}, self->data, kOutputLimit,
                                    std::chrono::steady_clock::now() + kTimeLimit, options);
    const std::string* result = &self->data;
    if (ran && ran->exit_status == 0) {
        result = &ran->out;
    } else if (driver.required) {
        git_error_set_str(GIT_ERROR_FILTER,
                          (driver.path + ": filter " + driver.name + " failed (" + driver.command + ")").c_str());
        return GIT_ERROR;
    }
    if (int rc = self->next->write(self->next, result->data(), result->size()); rc < 0) return rc;
    return self->next->close(self->next);
}

void stream_free(git_writestream* stream) { delete reinterpret_cast<DriverStream*>(stream); }

int open_stream(git_writestream** out, git_filter*, void** payload, const git_filter_source*,
                git_writestream* next) {
    auto* stream = new (std::nothrow) DriverStream{{stream_write, stream_close, stream_free},
                                                   static_cast<const Driver*>(*payload), next, {}};
    if (stream == nullptr) {
        git_error_set_oom();
        return GIT_ERROR;
    }
    *out = &stream->base;
    return 0;
}

void cleanup(git_filter*, void* payload) { delete static_cast<Driver*>(payload); }

git_filter make_filter() {
    git_filter filter;
    git_filter_init(&filter, GIT_FILTER_VERSION);
    filter.attributes = "filter=*";
    filter.check = check;
    filter.stream = open_stream;
    filter.cleanup = cleanup;
    return filter;
}

git_filter driver_filter = make_filter();
std::mutex registering;

}  // namespace

void register_filter_drivers() {
    // libgit2 forgets registered filters whenever it is shut down completely.
    std::lock_guard lock(registering);
    if (git_filter_lookup(kFilterName) == nullptr) {
        git_filter_register(kFilterName, &driver_filter, GIT_FILTER_DRIVER_PRIORITY);
    }
}

}  // namespace git_client
