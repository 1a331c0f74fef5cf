#include "repository/rename_source.hpp"

#include <strings.h>

#include <string_view>

#include "repository/git_handles.hpp"
#include "repository/operations_common.hpp"

namespace git_client {
namespace {

std::optional<std::string> source_in(const git_diff_delta* delta, const std::string& path) {
    if (delta == nullptr || delta->status != GIT_DELTA_RENAMED) return std::nullopt;
    if (delta->new_file.path == nullptr || delta->old_file.path == nullptr) return std::nullopt;
    if (path != delta->new_file.path || path == delta->old_file.path) return std::nullopt;
    return std::string(delta->old_file.path);
}

std::optional<std::string> find_in_status(git_repository* repo, const std::string& path, unsigned int flags) {
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = GIT_STATUS_SHOW_INDEX_ONLY;
    options.flags = flags;
    GitPtr<git_status_list> list;
    if (git_status_list_new(out_ptr(list), repo, &options) < 0) return std::nullopt;
    const std::size_t count = git_status_list_entrycount(list.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* e = git_status_byindex(list.get(), i);
        if (e == nullptr) continue;
        if (auto source = source_in(e->head_to_index, path)) return source;
    }
    return std::nullopt;
}

// Whether HEAD's tree holds `path`: such a path is never the new side of a
// rename (rewrites are not broken apart), and the status that finds renames
// compares every tree of HEAD with the index, half a second on a tree of
// 100,000 files.
bool head_holds(git_repository* repo, const std::string& path) {
    GitPtr<git_object> tree;
    if (git_revparse_single(out_ptr(tree), repo, "HEAD^{tree}") < 0) return false;
    auto entry = tree_entry_at(reinterpret_cast<git_tree*>(tree.get()), path);
    return entry && *entry != nullptr;
}

// A rename setting's value: absent when unset, else whether it finds renames.
std::optional<bool> rename_setting(git_config* config, const char* name) {
    GitBuf value;
    if (git_config_get_string_buf(&value.buf, config, name) != 0 || value.buf.ptr == nullptr) return std::nullopt;
    if (strcasecmp(value.buf.ptr, "copies") == 0 || strcasecmp(value.buf.ptr, "copy") == 0) return true;
    int on = 0;
    // A value git would refuse as well leaves detection as it is by default.
    if (git_config_parse_bool(&on, value.buf.ptr) != 0) return std::nullopt;
    return on != 0;
}

}  // namespace

bool staged_renames_enabled(git_repository* repo) {
    GitPtr<git_config> config;
    if (git_repository_config_snapshot(out_ptr(config), repo) < 0) return true;
    if (auto status = rename_setting(config.get(), "status.renames")) return *status;
    return rename_setting(config.get(), "diff.renames").value_or(true);
}

bool diff_renames_enabled(git_repository* repo) {
    GitPtr<git_config> config;
    if (git_repository_config_snapshot(out_ptr(config), repo) < 0) return true;
    return rename_setting(config.get(), "diff.renames").value_or(true);
}

std::optional<std::string> staged_rename_source(git_repository* repo, const std::string& path) {
    if (head_holds(repo, path) || !staged_renames_enabled(repo)) return std::nullopt;
    auto source = find_in_status(repo, path, GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX);
    // A source the index still holds is a file whose kind changed, which
    // libgit2 may pair as a rename and git does not: it is no rename.
    if (!source) return source;
    GitPtr<git_index> index;
    // out_ptr hands the index over at the end of the statement.
    const int opened = git_repository_index(out_ptr(index), repo);
    if (opened == 0 && git_index_get_bypath(index.get(), source->c_str(), 0) != nullptr) return std::nullopt;
    return source;
}

}  // namespace git_client
