#pragma once
// Durable handlers by action kind: each applies an encoded action of its kind
// to the application's persisted document.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "framework/actions/action_offer.hpp"
#include "framework/persist/document.hpp"

namespace vesk_actions {

using DurableHandler =
    std::function<ActionResult<void>(const EncodedAction&, durable_store::Document&)>;

class ActionRegistry {
public:
    // Registers the handler for kind; a later registration replaces it.
    void register_durable(std::string kind, DurableHandler handler);
    bool contains(std::string_view kind) const;
    std::size_t size() const { return handlers_.size(); }
    // Runs the handler of the action's kind; "vesk.unknown_kind" when none.
    ActionResult<void> apply(const EncodedAction& action, durable_store::Document& document) const;

private:
    std::map<std::string, DurableHandler, std::less<>> handlers_;
};

// Adapts a handler of a decoded type: decode(payload) gives
// Expected<A, std::string>; a decoding failure becomes "vesk.invalid_arguments".
template <typename Decode, typename Apply>
DurableHandler typed_handler(Decode decode, Apply apply) {
    return [decode = std::move(decode), apply = std::move(apply)](
               const EncodedAction& action, durable_store::Document& document) -> ActionResult<void> {
        auto value = decode(action.payload);
        if (!value) {
            return git_client::unexpected(ActionError{"vesk.invalid_arguments", value.error()});
        }
        return apply(*value, document);
    };
}

}  // namespace vesk_actions
