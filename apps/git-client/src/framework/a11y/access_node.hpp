#pragma once
// Semantic nodes: what assistive technology and scripts see of the controls.
#include <string>
#include <vector>

#include "framework/geometry.hpp"

namespace vesk_ui::a11y {

// Role codes.
namespace role {
inline constexpr int kWindow = 1;
inline constexpr int kGroup = 2;
inline constexpr int kTab = 6;
inline constexpr int kListItem = 9;
inline constexpr int kLabel = 12;
inline constexpr int kButton = 17;
inline constexpr int kCheckBox = 18;
inline constexpr int kTextField = 25;
inline constexpr int kStatus = 33;
}  // namespace role

struct AccessNode {
    int role = role::kGroup;
    std::string label;
    std::string value;
    std::string description;
    Rect bounds;
    bool selected = false;
    bool focused = false;
    bool multiline = false;     // text fields only
    std::string id;             // semantic action target; empty when not bound
    std::vector<AccessNode> children;

    AccessNode() = default;
    AccessNode(int role_code, std::string label_text, std::string value_text = {}, Rect node_bounds = {},
               bool is_selected = false)
        : role(role_code),
          label(std::move(label_text)),
          value(std::move(value_text)),
          bounds(node_bounds),
          selected(is_selected) {}

    AccessNode with_children(std::vector<AccessNode> nodes) && {
        children = std::move(nodes);
        return std::move(*this);
    }
    AccessNode with_children(std::vector<AccessNode> nodes) const& {
        AccessNode copy = *this;
        copy.children = std::move(nodes);
        return copy;
    }
    AccessNode with_description(std::string text) && {
        description = std::move(text);
        return std::move(*this);
    }
};

// Depth-first search for a node by id; nullptr when absent.
const AccessNode* find_by_id(const AccessNode& root, const std::string& id);

}  // namespace vesk_ui::a11y
