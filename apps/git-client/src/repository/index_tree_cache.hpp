#pragma once
// The tree an index file records for its whole content. git keeps, at the end
// of the index, the tree id of every folder whose entries have not changed
// since that tree was last written (the "TREE" extension); when the root's is
// kept, the index holds exactly that tree, so comparing it with HEAD's tree
// says at once whether anything is staged, without reading HEAD's trees.
#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

namespace git_client {

// The root tree id the index bytes record, or absent when they do not tell
// it for sure: no valid root in the extension, unmerged or intent-to-add
// entries (which a tree does not show), an index split or sparse (extensions
// this reader does not know that a reader must understand), or bytes that do
// not parse.
std::optional<git_oid> index_root_tree(std::string_view bytes);

// The same for the index file at `path`.
std::optional<git_oid> index_file_root_tree(const std::string& path);

// Whether the repository's index holds exactly HEAD's tree (nothing staged),
// as the index file on disk says; false when that cannot be told.
bool index_matches_head(git_repository* repo);

}  // namespace git_client
