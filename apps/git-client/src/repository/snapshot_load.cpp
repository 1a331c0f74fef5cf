#include "repository/snapshot.hpp"

namespace git_client {

char status_letter(FileStatus status) { return "AMDR?!"[static_cast<int>(status)]; }

std::optional<RepoSnapshot> load_snapshot(const std::string&) { return std::nullopt; }

}  // namespace git_client
