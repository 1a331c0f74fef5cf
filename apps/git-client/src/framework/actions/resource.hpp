#pragma once
// A tree of resources, each with the actions that apply to it, published by an
// application so that keyboard users, assistive tools and scripts can find and
// invoke what it offers.
#include <string>
#include <vector>

#include "framework/actions/action_offer.hpp"

namespace vesk_actions {

struct Resource {
    std::string id;
    std::string kind;
    std::string label;
    std::vector<ActionSpec> actions;
    std::vector<Resource> children;

    Resource() = default;
    Resource(std::string id, std::string kind, std::string label);

    Resource& with_action(ActionSpec spec) &;
    Resource&& with_action(ActionSpec spec) &&;
    Resource& with_child(Resource child) &;
    Resource&& with_child(Resource child) &&;

    // Depth-first search by id (this resource included); nullptr when absent.
    const Resource* find(std::string_view resource_id) const;
    const ActionSpec* action(std::string_view name) const;
};

}  // namespace vesk_actions
