/*
 * Builds action specs and answers what a caller needs before dispatching one: its risk, whether to
 * confirm, and its encoded value. The factories build on each other, from plain action to
 * operation to parametrised operation, and the modifiers then record overrides. Risk and
 * confirmation are worked out on each query from the class, the overrides and the destructive
 * mark, so the order of the modifiers does not matter.
 */
#include "framework/actions/action_offer.hpp"

namespace vesk_actions {

ActionArgs& ActionArgs::set_text(std::string name, std::string value) {
    // A second value under the same name replaces the first.
    texts_[std::move(name)] = std::move(value);
    return *this;
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
    auto it = texts_.find(name);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
}

RiskLevel class_default_risk(std::optional<OperationClass> cls) {
    // An absent class compares unequal to Change, so plain actions fall through to None along with
    // navigation.
    if (cls == OperationClass::Change) return RiskLevel::Moderate;
    return RiskLevel::None;
}

bool class_default_confirmation(std::optional<OperationClass> cls) {
    return cls == OperationClass::Change;
}

ActionSpec ActionSpec::action(std::string name, std::string label, EncodedAction value) {
    ActionSpec spec;
    spec.name = std::move(name);
    spec.label = std::move(label);
    spec.value = std::move(value);
    return spec;
}

ActionSpec ActionSpec::operation(std::string name, std::string label, EncodedAction value,
                                 OperationClass cls) {
    ActionSpec spec = action(std::move(name), std::move(label), std::move(value));
    spec.operation_class = cls;
    return spec;
}

ActionSpec ActionSpec::parametrised(std::string name, std::string label, std::string kind,
                                    OperationClass cls, TextParameter parameter,
                                    ParameterEncoder encoder) {
    // The payload stays empty because it depends on the argument; the kind is filled in now so
    // that kind() can answer before anything is encoded.
    ActionSpec spec = operation(std::move(name), std::move(label), EncodedAction{std::move(kind), {}}, cls);
    spec.parameter = std::move(parameter);
    spec.encoder = std::move(encoder);
    return spec;
}

ActionSpec& ActionSpec::with_risk(RiskLevel level) & {
    risk_override = level;
    return *this;
}
// Inside the body the object is an lvalue, so this calls the & overload and not itself. The result
// refers to the same object, so a temporary must be used or moved from within the same expression.
ActionSpec&& ActionSpec::with_risk(RiskLevel level) && { return std::move(with_risk(level)); }

ActionSpec& ActionSpec::without_confirmation() & {
    confirmation_override = false;
    return *this;
}
ActionSpec&& ActionSpec::without_confirmation() && { return std::move(without_confirmation()); }

ActionSpec& ActionSpec::destructive() & {
    is_destructive = true;
    return *this;
}
ActionSpec&& ActionSpec::destructive() && { return std::move(destructive()); }

RiskLevel ActionSpec::risk_level() const {
    // Tested before the override: a Change operation given Low reports Low, but High once it is
    // also marked destructive.
    if (is_destructive) return RiskLevel::High;
    return risk_override.value_or(class_default_risk(operation_class));
}

bool ActionSpec::requires_confirmation() const {
    if (is_destructive) return true;
    // An override of false is still a present value, so it beats the true that Change would give.
    return confirmation_override.value_or(class_default_confirmation(operation_class));
}

ActionResult<EncodedAction> ActionSpec::encode(const ActionArgs& args) const {
    // The encoder's result is passed on unchecked; enforce_operation_type is the separate check of
    // kind and payload.
    if (encoder) return encoder(args);
    return value;
}

ActionResult<EncodedAction> enforce_operation_type(ActionResult<EncodedAction> encoded,
                                                   std::string_view expected_kind) {
    // Must come first, since the checks below read the encoded value, which an error does not
    // have.
    if (!encoded) return encoded;
    if (encoded->kind != expected_kind) {
        return git_client::unexpected(ActionError{
            "vesk.invalid_arguments",
            "expected an action of kind " + std::string(expected_kind) + ", got " +
                (encoded->kind.empty() ? std::string("no kind") : encoded->kind)});
    }
    if (encoded->payload.empty()) {
        return git_client::unexpected(
            ActionError{"vesk.invalid_arguments", "encoded action has no payload"});
    }
    return encoded;
}

}  // namespace vesk_actions
