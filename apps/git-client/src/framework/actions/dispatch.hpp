#pragma once
// Typed dispatch: an application sends an encoded action with a context that
// says who acts and what to call it; a transport delivers it to the registry
// of durable handlers, now or at the next frame.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action_offer.hpp"
#include "framework/actions/registry.hpp"
#include "framework/persist/document.hpp"

namespace vesk_actions {

// Who sends an action and the title it is shown under.
struct ActionContext {
    std::string app_id;    // reverse-domain identifier of the acting application
    std::string app_name;  // display name
    std::string title;     // what the action is called in records and logs

    // This context with every non-empty field of `more` taking precedence.
    ActionContext enriched_by(const ActionContext& more) const;
    bool operator==(const ActionContext&) const = default;
};

struct TypedAction {
    EncodedAction action;
    ActionContext context;
};

// "SetDiffLayout" -> "Set diff layout"; "show_whitespace" -> "Show whitespace".
std::string humanize_identifier(std::string_view identifier);

// The variant name of an externally tagged JSON value: the text of a JSON
// string, or the single member name of an object; nothing otherwise.
std::optional<std::string> variant_name(std::string_view payload);

// Prepares an action for dispatch: the context's title is the humanized
// variant name, or "Update" when the payload names none.
TypedAction typed_action_before(std::string kind, std::string payload);

}  // namespace vesk_actions

namespace app_state {

// Actions an application has dispatched and the framework has not yet run.
class DispatchOutbox {
public:
    void push(vesk_actions::TypedAction action) { pending_.push_back(std::move(action)); }
    bool has_pending() const { return !pending_.empty(); }
    std::size_t pending_count() const { return pending_.size(); }
    // Hands over everything queued so far, oldest first.
    std::vector<vesk_actions::TypedAction> take_pending();

private:
    std::vector<vesk_actions::TypedAction> pending_;
};

}  // namespace app_state

namespace vesk_actions {

// Delivers typed actions inside the process: queued into an application's
// outbox (the framework runs them once per frame), or applied at once.
class LocalTransport {
public:
    using Deliver = std::function<ActionResult<void>(const TypedAction&)>;

    static LocalTransport queued(app_state::DispatchOutbox& outbox);
    static LocalTransport direct(const ActionRegistry& registry, durable_store::Document& document);

    ActionResult<void> deliver(const TypedAction& action) const { return deliver_(action); }

private:
    explicit LocalTransport(Deliver deliver) : deliver_(std::move(deliver)) {}
    Deliver deliver_;
};

// Checks the action (a kind and a JSON payload) and hands it to the transport.
ActionResult<void> dispatch_by(const LocalTransport& transport, const TypedAction& action);
// Same, with the action's context enriched by `context`.
ActionResult<void> dispatch_by_with_context(const LocalTransport& transport, TypedAction action,
                                            const ActionContext& context);

// Records the outcome: a failure is logged as "action dispatch failed" with
// the action's title, kind and the error attached.
void report_typed_action(const TypedAction& action, const ActionResult<void>& result);

// Runs every queued action of the outbox through the registry against the
// document, reporting each outcome; returns the outcomes in order.
std::vector<ActionResult<void>> run_pending_actions(app_state::DispatchOutbox& outbox,
                                                    const ActionRegistry& registry,
                                                    durable_store::Document& document);

}  // namespace vesk_actions
