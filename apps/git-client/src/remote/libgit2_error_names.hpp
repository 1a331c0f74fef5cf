#pragma once
// Readable names for libgit2's error classes and error codes, as spelled by
// libgit2's own enumerations (GIT_ERROR_NET -> "Net", GIT_ENOTFOUND -> "NotFound").
#include <string_view>

namespace git_client {

// "Net" for GIT_ERROR_NET; "Unknown" for a number libgit2 does not define.
std::string_view libgit2_error_class_name(int error_class);
// "NotFound" for GIT_ENOTFOUND; "Unknown" for a number libgit2 does not define.
std::string_view libgit2_error_code_name(int code);

}  // namespace git_client
