#pragma once
// Remote URLs may carry a password or token in their user information
// (https://deploy:TOKEN@host/...). Whatever the program draws, labels or
// reports shows such a URL as https://deploy:•••@host/... instead.
#include <string>
#include <string_view>

namespace git_client {

// `text` with the password of every URL in it replaced by "•••"; a user name
// alone (ssh://git@host) stays as it is.
std::string hide_url_secrets(std::string_view text);

}  // namespace git_client
