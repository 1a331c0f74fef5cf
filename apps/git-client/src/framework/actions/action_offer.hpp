#pragma once
// What can be asked of an application: encoded actions, their specs, risk and
// the parameters a caller may supply.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "repository/expected.hpp"

namespace vesk_actions {

// An action failure as a value: a stable machine code ("vesk.invalid_arguments")
// and a message for people.
struct ActionError {
    std::string code;
    std::string message;
    bool operator==(const ActionError&) const = default;
};

template <typename T>
using ActionResult = git_client::Expected<T, ActionError>;

// A typed value after encoding: the kind names the vocabulary it belongs to
// ("git_client.operation"), payload is its JSON text.
struct EncodedAction {
    std::string kind;
    std::string payload;
    bool operator==(const EncodedAction&) const = default;
};

// Parameters a caller supplies when it invokes a parametrised action.
class ActionArgs {
public:
    ActionArgs() = default;
    ActionArgs& set_text(std::string name, std::string value);
    // The parameter's text, or nothing when the caller did not give it.
    std::optional<std::string> text(std::string_view name) const;

private:
    std::map<std::string, std::string, std::less<>> texts_;
};

// Operations come in two classes. Navigation only changes what is shown;
// change alters the user's data (repository, files, remotes).
enum class OperationClass : std::uint8_t { Navigation, Change };

// How much harm running an action without a second thought could do.
//   None      — nothing the user could lose (navigation, view settings)
//   Low       — easily undone (staging)
//   Moderate  — changes data but keeps everything recoverable (commit, checkout)
//   High      — may lose work that cannot be recovered (discard, delete)
// The class default is None for navigation and Moderate for change.
enum class RiskLevel : std::uint8_t { None = 0, Low = 1, Moderate = 2, High = 3 };

// The single free-text parameter an action may take.
struct TextParameter {
    std::string name = "value";
    std::string label;
    std::string placeholder;
    std::string description;
};

using ParameterEncoder = std::function<ActionResult<EncodedAction>(const ActionArgs&)>;

// One offer on a resource: a plain action (applied through the registry of
// durable handlers, e.g. a view setting) or an operation of a class executed by
// the application.
//
// Risk has two attributes. The level (above) and `requires_confirmation`: a
// caller that is not a direct press by the user (a script, an assistive tool)
// must get the user's explicit confirmation before running it. Both default
// from the class: navigation — None, no confirmation; change — Moderate, with
// confirmation; plain actions — None, no confirmation. `destructive()` raises
// the level to High with confirmation, whatever else was set.
struct ActionSpec {
    std::string name;
    std::string label;
    EncodedAction value;                      // used when there is no encoder
    std::optional<TextParameter> parameter;
    ParameterEncoder encoder;                 // builds the value from the parameter
    std::optional<OperationClass> operation_class;  // absent: a plain action
    std::optional<RiskLevel> risk_override;
    std::optional<bool> confirmation_override;
    bool is_destructive = false;

    static ActionSpec action(std::string name, std::string label, EncodedAction value);
    static ActionSpec operation(std::string name, std::string label, EncodedAction value,
                                OperationClass cls);
    // An operation whose value is built from a text parameter at invocation.
    static ActionSpec parametrised(std::string name, std::string label, std::string kind,
                                   OperationClass cls, TextParameter parameter,
                                   ParameterEncoder encoder);

    ActionSpec& with_risk(RiskLevel level) &;
    ActionSpec&& with_risk(RiskLevel level) &&;
    // Clears the second risk attribute: no confirmation needed.
    ActionSpec& without_confirmation() &;
    ActionSpec&& without_confirmation() &&;
    ActionSpec& destructive() &;
    ActionSpec&& destructive() &&;

    const std::string& kind() const { return value.kind; }
    RiskLevel risk_level() const;
    bool requires_confirmation() const;
    // The value to dispatch for these arguments.
    ActionResult<EncodedAction> encode(const ActionArgs& args) const;
};

RiskLevel class_default_risk(std::optional<OperationClass> cls);
bool class_default_confirmation(std::optional<OperationClass> cls);

// Checks that an encoder produced a value of the expected kind; passes an
// earlier error through unchanged.
ActionResult<EncodedAction> enforce_operation_type(ActionResult<EncodedAction> encoded,
                                                   std::string_view expected_kind);

}  // namespace vesk_actions
