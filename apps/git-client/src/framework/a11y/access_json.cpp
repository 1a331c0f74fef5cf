/*
 * Flattens an access tree into a list of ids or into indented JSON text. Both walks are recursive
 * and visit a parent before its children, in child order, so the output follows the tree.
 */
#include "framework/a11y/access_json.hpp"

#include <nlohmann/json.hpp>

namespace vesk_ui::a11y {

namespace {

void collect_ids(const AccessNode& node, std::vector<std::string>& out) {
    // Nodes without an id are skipped, but their children are still visited; repeated ids are
    // kept.
    if (!node.id.empty()) out.push_back(node.id);
    for (const auto& child : node.children) collect_ids(child, out);
}

// The ordered JSON type keeps keys in insertion order, so the order of the assignments below is
// the order scripts see.
nlohmann::ordered_json node_json(const AccessNode& node) {
    nlohmann::ordered_json out;
    out["id"] = node.id;
    out["label"] = node.label;
    out["role"] = role_text(node.role);
    out["rect"] = {{"x", node.bounds.x0},
                   {"y", node.bounds.y0},
                   {"width", node.bounds.width()},
                   {"height", node.bounds.height()}};
    out["selected"] = node.selected;
    out["enabled"] = true;
    // "value" and "focused" appear only when there is something to say, so a reader must treat a
    // missing key as empty or false.
    if (!node.value.empty()) out["value"] = node.value;
    if (node.focused) out["focused"] = true;
    auto children = nlohmann::ordered_json::array();
    for (const auto& child : node.children) children.push_back(node_json(child));
    out["children"] = std::move(children);
    return out;
}

}  // namespace

std::vector<std::string> all_ids(const AccessNode& root) {
    std::vector<std::string> out;
    collect_ids(root, out);
    return out;
}

// Takes a plain int, so a code without a case here comes out as "other" rather than failing.
std::string role_text(int role) {
    switch (role) {
        case role::kWindow: return "window";
        case role::kGroup: return "group";
        case role::kTab: return "page tab";
        case role::kListItem: return "list item";
        case role::kLabel: return "label";
        case role::kButton: return "button";
        case role::kCheckBox: return "check box";
        case role::kTextField: return "text field";
        case role::kStatus: return "status";
        default: return "other";
    }
}

std::string to_json_text(const AccessNode& root) {
    // Invalid UTF-8 in a label (a file name, say) is replaced rather than refused.
    return node_json(root).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vesk_ui::a11y
