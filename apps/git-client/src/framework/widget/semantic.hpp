#pragma once
// Binding semantic nodes to ids and rectangles, so that a semantic action on
// an id can be routed to the control drawn there.
#include <string>
#include <vector>

#include "framework/a11y/access_node.hpp"
#include "framework/geometry.hpp"

namespace vesk_ui::widget {

struct SemanticBinding {
    std::string id;
    Rect bounds;
    a11y::AccessNode node;
};

// The root with one child per binding, in order: each child is the binding's
// node carrying the binding's id and bounds.
a11y::AccessNode semantic_action_bindings(a11y::AccessNode root, std::vector<SemanticBinding> bindings);

}  // namespace vesk_ui::widget
