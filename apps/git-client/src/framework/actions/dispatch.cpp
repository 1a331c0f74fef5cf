/*
 * Turns typed actions into calls on durable handlers. typed_action_before builds an action and
 * derives its title from the JSON payload; dispatch_by then checks kind and payload and passes the
 * action to a LocalTransport. A direct transport applies it to the document within the call, while
 * a queued one only stores it in a DispatchOutbox until run_pending_actions drains that outbox
 * through the registry. Errors from queued handlers therefore surface in run_pending_actions, not
 * at the dispatch call.
 */
#include "framework/actions/dispatch.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "framework/actions/log.hpp"

namespace vesk_actions {
namespace {

// The cast matters: the cctype functions are undefined for negative values other than EOF, which a
// plain char holding a non-ASCII byte can be.
bool is_upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool is_lower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Splits "SetDiffLayout", "set_diff_layout", "HTTPProxy" into words.
std::vector<std::string> split_words(std::string_view id) {
    std::vector<std::string> words;
    std::string current;
    auto finish = [&] {
        // The emptiness test drops the empty words that leading, trailing or doubled separators
        // would give. The clear below puts the moved-from string back into a known state.
        if (!current.empty()) words.push_back(std::move(current));
        current.clear();
    };
    for (std::size_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        if (!is_alnum(c)) {
            finish();
            continue;
        }
        if (is_upper(c) && !current.empty()) {
            char prev = current.back();
            bool next_lower = i + 1 < id.size() && is_lower(id[i + 1]);
            // A capital starts a word after a lower-case letter or digit, and
            // ends an acronym when a lower-case letter follows ("HTTPProxy").
            if (!is_upper(prev) || next_lower) finish();
        }
        current += c;
    }
    finish();
    return words;
}

bool all_upper(const std::string& word) {
    // A lone capital is not an acronym, so "PickAFile" becomes "Pick a file". Digits are not lower
    // case, so "H2" keeps its capital.
    if (word.size() < 2) return false;
    for (char c : word) {
        if (is_lower(c)) return false;
    }
    return true;
}

}  // namespace

ActionContext ActionContext::enriched_by(const ActionContext& more) const {
    ActionContext out = *this;
    if (!more.app_id.empty()) out.app_id = more.app_id;
    if (!more.app_name.empty()) out.app_name = more.app_name;
    if (!more.title.empty()) out.title = more.title;
    return out;
}

std::string humanize_identifier(std::string_view identifier) {
    std::string out;
    for (const std::string& word : split_words(identifier)) {
        if (!out.empty()) out += ' ';
        if (all_upper(word)) {
            out += word;
            continue;
        }
        for (char c : word) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::optional<std::string> variant_name(std::string_view payload) {
    // With exceptions off, malformed text yields a discarded value, which is neither string nor
    // object and so ends in nullopt.
    nlohmann::json value = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (value.is_string()) return value.get<std::string>();
    // {"SetTab": 3} gives "SetTab"; an object with no members or several names no single variant.
    if (value.is_object() && value.size() == 1) return value.begin().key();
    return std::nullopt;
}

TypedAction typed_action_before(std::string kind, std::string payload) {
    TypedAction typed;
    // The name must be read before payload is moved into the action below.
    auto name = variant_name(payload);
    std::string title = name ? humanize_identifier(*name) : std::string();
    // Also covers a name without letters or digits, such as "__", which humanizes to nothing.
    typed.context.title = title.empty() ? std::string("Update") : std::move(title);
    typed.action = EncodedAction{std::move(kind), std::move(payload)};
    return typed;
}

LocalTransport LocalTransport::queued(app_state::DispatchOutbox& outbox) {
    // Success here means queued, not applied. The outbox is captured by reference and must outlive
    // the transport and its copies.
    return LocalTransport([&outbox](const TypedAction& action) -> ActionResult<void> {
        outbox.push(action);
        return {};
    });
}

LocalTransport LocalTransport::direct(const ActionRegistry& registry, durable_store::Document& document) {
    // Registry and document are held by reference too, so both must outlive the transport.
    return LocalTransport([&registry, &document](const TypedAction& action) {
        return registry.apply(action.action, document);
    });
}

ActionResult<void> dispatch_by(const LocalTransport& transport, const TypedAction& action) {
    if (action.action.kind.empty()) {
        return git_client::unexpected(ActionError{"vesk.invalid_action", "action has no kind"});
    }
    // Checked before delivery, so a bad action is refused at the call even when the transport
    // queues. An empty payload is not valid JSON and is refused as well.
    if (!nlohmann::json::accept(action.action.payload)) {
        return git_client::unexpected(
            ActionError{"vesk.invalid_action", "action payload is not valid JSON"});
    }
    return transport.deliver(action);
}

ActionResult<void> dispatch_by_with_context(const LocalTransport& transport, TypedAction action,
                                            const ActionContext& context) {
    // Non-empty fields of the caller's context win, so a given title replaces the one derived from
    // the payload.
    action.context = action.context.enriched_by(context);
    return dispatch_by(transport, action);
}

void report_typed_action(const TypedAction& action, const ActionResult<void>& result) {
    if (result) return;
    std::string detail = action.context.title + " (" + action.action.kind + "): " +
                         result.error().code + ": " + result.error().message;
    vesk_ui::log::error("action dispatch failed", detail);
}

std::vector<ActionResult<void>> run_pending_actions(app_state::DispatchOutbox& outbox,
                                                    const ActionRegistry& registry,
                                                    durable_store::Document& document) {
    std::vector<ActionResult<void>> outcomes;
    // The outbox is emptied before the first handler runs, so an action pushed by a handler waits
    // for the next call instead of extending this loop. A failure does not stop the actions after
    // it.
    for (const TypedAction& action : outbox.take_pending()) {
        ActionResult<void> result = registry.apply(action.action, document);
        report_typed_action(action, result);
        outcomes.push_back(std::move(result));
    }
    return outcomes;
}

}  // namespace vesk_actions

namespace app_state {

std::vector<vesk_actions::TypedAction> DispatchOutbox::take_pending() {
    std::vector<vesk_actions::TypedAction> out;
    // Swapping with an empty vector hands over the queue and leaves pending_ empty without copying
    // actions.
    out.swap(pending_);
    return out;
}

}  // namespace app_state
