/*
 * Builds the smart HTTP transport for a remote: it takes the current network configuration,
 * derives the client and the credential scopes from it, and passes both to libgit2 through a
 * callback parameter. Any failure on the way becomes a libgit2 error message and -1, with no
 * transport returned.
 */
#include "http_transport/http_factory.hpp"

#include <optional>
#include <string>

#include "http_transport/credential_scope.hpp"
#include "http_transport/http_client.hpp"
#include "http_transport/http_subtransport.hpp"
#include "transport/network_config.hpp"

namespace git_client {
namespace {

// What the factory prepared for the subtransport that git_transport_smart
// asks for right away.
struct PreparedHttp {
    std::optional<HttpClient> client;
    std::vector<CredentialScope> scopes;
};

// Moves the client and scopes out of the parameter, so one PreparedHttp can serve a single call.
int make_subtransport(git_smart_subtransport** out, git_transport* owner, void* param) {
    auto* prepared = static_cast<PreparedHttp*>(param);
    return create_http_subtransport(out, owner, std::move(*prepared->client), std::move(prepared->scopes));
}

int refuse(const std::string& message) {
    git_error_set_str(GIT_ERROR_NET, message.c_str());
    return -1;
}

}  // namespace

int http_transport_factory(git_transport** out, git_remote* owner, void*) {
    *out = nullptr;
    auto config = current_network_config();
    if (auto* error = std::get_if<std::string>(&config)) return refuse(*error);
    const auto& snapshot = std::get<GitPtr<git_config>>(config);

    auto client = build_http_client(snapshot.get());
    if (!client) return refuse(client.error());
    auto scopes = credential_scopes(snapshot.get(), owner);
    if (!scopes) return refuse(scopes.error());

    PreparedHttp prepared{std::move(*client), std::move(*scopes)};
    // The 1 marks the protocol as stateless, so each exchange is a separate request. prepared is a
    // local, valid only because the callback runs inside git_transport_smart.
    git_smart_subtransport_definition definition{make_subtransport, 1, &prepared};
    return git_transport_smart(out, owner, &definition);
}

}  // namespace git_client
