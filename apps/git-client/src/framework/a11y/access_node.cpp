/*
 * Searches an access tree parent first, so the first of several nodes sharing an id wins.
 */
#include "framework/a11y/access_node.hpp"

namespace vesk_ui::a11y {

const AccessNode* find_by_id(const AccessNode& root, const std::string& id) {
    // An empty id marks an unbound node and so matches nothing.
    if (!id.empty() && root.id == id) return &root;
    for (const auto& child : root.children) {
        if (const AccessNode* found = find_by_id(child, id)) return found;
    }
    return nullptr;
}

}  // namespace vesk_ui::a11y
