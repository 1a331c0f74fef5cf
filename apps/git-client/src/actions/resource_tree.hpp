#pragma once
// The repository, its collections and their items as a resource tree, each
// with the actions and operations that apply to it.
#include "framework/actions/resource.hpp"
#include "framework/persist/document.hpp"
#include "repository/snapshot.hpp"

namespace git_client {

// Built afresh on every request. The labels of the four setting actions follow
// the settings stored in the document.
vesk_actions::Resource build_resources(const RepoSnapshot& snapshot, durable_store::Document& document);

// "staged", "unstaged" or "untracked".
std::string_view area_name(ChangeArea area);

}  // namespace git_client
