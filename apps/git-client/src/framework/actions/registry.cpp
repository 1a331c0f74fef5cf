/*
 * Keeps one handler per action kind and routes each encoded action to it, returning the handler's
 * own result.
 */
#include "framework/actions/registry.hpp"

namespace vesk_actions {

void ActionRegistry::register_durable(std::string kind, DurableHandler handler) {
    handlers_.insert_or_assign(std::move(kind), std::move(handler));
}

bool ActionRegistry::contains(std::string_view kind) const { return handlers_.find(kind) != handlers_.end(); }

ActionResult<void> ActionRegistry::apply(const EncodedAction& action, durable_store::Document& document) const {
    auto it = handlers_.find(action.kind);
    // A kind registered with an empty function counts as unknown here, since calling it would
    // throw std::bad_function_call.
    if (it == handlers_.end() || !it->second) {
        return git_client::unexpected(
            ActionError{"vesk.unknown_kind", "no handler is registered for action kind " + action.kind});
    }
    return it->second(action, document);
}

}  // namespace vesk_actions
