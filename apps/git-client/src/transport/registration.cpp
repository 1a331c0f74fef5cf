/*
 * Registers a factory for each supported URL scheme with libgit2, at most once per process, and
 * keeps the outcome so that later callers get the same answer.
 */
#include "transport/registration.hpp"

#include <git2.h>
#include <git2/sys/transport.h>

#include <mutex>
#include <optional>

#include "http_transport/http_factory.hpp"
#include "transport/ssh_factory.hpp"

namespace git_client {
namespace {

std::optional<std::string> register_all() {
    struct Entry {
        const char* scheme;
        git_transport_cb factory;
    };
    static const Entry kEntries[] = {
        {"http", http_transport_factory},     {"https", http_transport_factory},
        {"ssh", ssh_transport_factory},       {"git+ssh", ssh_transport_factory},
        {"ssh+git", ssh_transport_factory},
    };
    for (const Entry& e : kEntries) {
        // The first refusal ends the loop; schemes registered before it stay registered, as
        // nothing here takes them back.
        if (git_transport_register(e.scheme, e.factory, nullptr) != 0) {
            const git_error* err = git_error_last();
            return std::string(err && err->message ? err->message
                                                   : "cannot register Git transport");
        }
    }
    return std::nullopt;
}

}  // namespace

Expected<void, std::string> register_transports() {
    static std::once_flag once;
    static std::optional<std::string> failure;
    // Concurrent first callers wait here until the running one has finished, so the read of the
    // stored failure below needs no lock. A failure is kept, not retried.
    std::call_once(once, [] {
        // Registration stores into libgit2's global tables; keep the library
        // initialised for the rest of the process.
        git_libgit2_init();
        failure = register_all();
    });
    if (failure) return unexpected(*failure);
    return {};
}

}  // namespace git_client
