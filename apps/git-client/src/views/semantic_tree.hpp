#pragma once
// The semantic control tree: one binding (id, rectangle, node) per visible
// control, derived from the application state and the rectangles the last
// painted frame stored. Activations press the centre of a binding.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/a11y/access_node.hpp"
#include "framework/widget/semantic.hpp"
#include "views/view_caches.hpp"

namespace git_client {

class GitClientApp;

// The bindings in tree order.
std::vector<vesk_ui::widget::SemanticBinding> semantic_bindings(GitClientApp& app);
// The root node "Git Client" with one child per binding.
vesk_ui::a11y::AccessNode build_semantic_tree(GitClientApp& app);
// Bounds of binding n for the path {n}; none for any other path.
std::optional<Rect> semantic_child_bounds(GitClientApp& app, const std::vector<std::size_t>& path);
// The first binding with this id.
std::optional<vesk_ui::widget::SemanticBinding> find_semantic_binding(GitClientApp& app, std::string_view id);
}  // namespace git_client
