#pragma once
// The semantic tree as JSON text, for scripts.
#include <string>
#include <vector>

#include "framework/a11y/access_node.hpp"

namespace vesk_ui::a11y {

// Every id in the tree, depth-first.
std::vector<std::string> all_ids(const AccessNode& root);
// "button", "list item", "page tab", "text field", ...
std::string role_text(int role);
// Each node's id, label, role, rectangle (x, y, width, height in logical
// pixels), selected, enabled and children. Controls the program cannot press
// at the moment are left out of the tree, so every node listed is enabled.
std::string to_json_text(const AccessNode& root);

}  // namespace vesk_ui::a11y
