/*
 * Builds a resource tree by chained calls and looks up nodes by id and actions by name.
 */
#include "framework/actions/resource.hpp"

namespace vesk_actions {

Resource::Resource(std::string id_, std::string kind_, std::string label_)
    : id(std::move(id_)), kind(std::move(kind_)), label(std::move(label_)) {}

Resource& Resource::with_action(ActionSpec spec) & {
    actions.push_back(std::move(spec));
    return *this;
}
// Inside this overload *this is an lvalue, so the call picks the & version; the result still
// refers to the same object, not a new one.
Resource&& Resource::with_action(ActionSpec spec) && { return std::move(with_action(std::move(spec))); }

Resource& Resource::with_child(Resource child) & {
    children.push_back(std::move(child));
    return *this;
}
Resource&& Resource::with_child(Resource child) && { return std::move(with_child(std::move(child))); }

const Resource* Resource::find(std::string_view resource_id) const {
    if (id == resource_id) return this;
    for (const Resource& child : children) {
        // The first match in depth-first order wins if ids repeat. The pointer leads into this
        // tree, so adding children may invalidate it.
        if (const Resource* found = child.find(resource_id)) return found;
    }
    return nullptr;
}

const ActionSpec* Resource::action(std::string_view action_name) const {
    for (const ActionSpec& spec : actions) {
        if (spec.name == action_name) return &spec;
    }
    return nullptr;
}

}  // namespace vesk_actions
