/*
 * Rebuilds a root node's children from bindings, moving each node and id out of the list and
 * dropping any children the root already had.
 */
#include "framework/widget/semantic.hpp"

namespace vesk_ui::widget {

a11y::AccessNode semantic_action_bindings(a11y::AccessNode root, std::vector<SemanticBinding> bindings) {
    root.children.clear();
    root.children.reserve(bindings.size());
    for (auto& binding : bindings) {
        a11y::AccessNode node = std::move(binding.node);
        node.id = std::move(binding.id);
        node.bounds = binding.bounds;
        root.children.push_back(std::move(node));
    }
    return root;
}

}  // namespace vesk_ui::widget
