/*
 * Ties each libssh object to a unique_ptr whose deleter calls the matching libssh free function,
 * so early returns release it.
 */
#pragma once
// Owning handles for libssh objects.
#include <libssh/libssh.h>

#include <memory>

namespace git_client {

struct SshSessionFree { void operator()(ssh_session s) const { ssh_free(s); } };
// A channel belongs to its session, and freeing the session frees it too; reset or release this
// handle before the session goes.
struct SshChannelFree { void operator()(ssh_channel c) const { ssh_channel_free(c); } };
struct SshKeyFree { void operator()(ssh_key k) const { ssh_key_free(k); } };
struct SshEventFree { void operator()(ssh_event e) const { ssh_event_free(e); } };
struct SshStringFree { void operator()(ssh_string s) const { ssh_string_free(s); } };

using SshSessionPtr = std::unique_ptr<ssh_session_struct, SshSessionFree>;
using SshChannelPtr = std::unique_ptr<ssh_channel_struct, SshChannelFree>;
using SshKeyPtr = std::unique_ptr<ssh_key_struct, SshKeyFree>;
using SshEventPtr = std::unique_ptr<ssh_event_struct, SshEventFree>;
using SshStringPtr = std::unique_ptr<ssh_string_struct, SshStringFree>;

}  // namespace git_client
