/*
 * Gives the staging, discarding, commit, branch and stash operations bodies that fail: each
 * ignores its arguments, touches no repository and returns the same error from one helper. Callers
 * can link against them but must handle the failure. A real definition of one of these functions
 * in the same program would clash with the one here, so the two cannot be linked together.
 */
#include "repository/operations.hpp"

namespace git_client {
namespace {
// One error serves both kinds of result, since unexpected() converts to OpResult and to
// ShortIdResult alike.
OperationError todo() { return OperationError{"not implemented", std::nullopt}; }
}
OpResult stage_file(const std::string&, const std::string&) { return unexpected(todo()); }
OpResult unstage_file(const std::string&, const std::string&) { return unexpected(todo()); }
OpResult stage_all(const std::string&) { return unexpected(todo()); }
OpResult unstage_all(const std::string&) { return unexpected(todo()); }
OpResult discard_file(const std::string&, const std::string&) { return unexpected(todo()); }
OpResult apply_hunk(const std::string&, const std::string&, std::size_t, bool, const FileDiff&) { return unexpected(todo()); }
OpResult discard_hunk(const std::string&, const std::string&, std::size_t, const FileDiff&) { return unexpected(todo()); }
ShortIdResult commit_staged(const std::string&, const std::string&) { return unexpected(todo()); }
OpResult create_branch(const std::string&, const std::string&, const std::optional<std::string>&, bool) { return unexpected(todo()); }
OpResult checkout_branch(const std::string&, const std::string&) { return unexpected(todo()); }
OpResult delete_branch(const std::string&, const std::string&) { return unexpected(todo()); }
ShortIdResult save_stash(const std::string&, const std::string&) { return unexpected(todo()); }
OpResult apply_stash(const std::string&, std::size_t) { return unexpected(todo()); }
}  // namespace git_client
