/*
 * Describes each view setting change as a small record and holds one of them at a time in a
 * variant. A record supplies its tag and a tuple pairing JSON keys with member pointers, which is
 * what tagged_json works from, so a new setting needs a record and an entry in Variant. Values are
 * absolute rather than toggles: the sender works out the new state, and applying the same action
 * twice asks for the same result.
 */
#pragma once
// The durable view-setting actions, sent under the kind "git_client.action".
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "actions/tagged_json.hpp"
#include "repository/expected.hpp"

namespace git_client {

inline constexpr std::string_view kGitClientActionKind = "git_client.action";

struct GitClientAction {
    struct SetDiffLayout {
        std::string layout;  // "split" selects side-by-side, anything else unified
        static constexpr std::string_view tag = "SetDiffLayout";
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("layout", &SetDiffLayout::layout)); }
        bool operator==(const SetDiffLayout&) const = default;
    };
    struct SetShowWhitespace {
        bool on = false;
        static constexpr std::string_view tag = "SetShowWhitespace";
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("on", &SetShowWhitespace::on)); }
        bool operator==(const SetShowWhitespace&) const = default;
    };
    struct SetSyntaxHighlight {
        bool on = false;
        static constexpr std::string_view tag = "SetSyntaxHighlight";
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("on", &SetSyntaxHighlight::on)); }
        bool operator==(const SetSyntaxHighlight&) const = default;
    };
    struct SetWrapLines {
        bool on = false;
        static constexpr std::string_view tag = "SetWrapLines";
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("on", &SetWrapLines::on)); }
        bool operator==(const SetWrapLines&) const = default;
    };

    using Variant = std::variant<SetDiffLayout, SetShowWhitespace, SetSyntaxHighlight, SetWrapLines>;
    Variant value;

    // Lets a record be passed directly where an action is expected. The constraint removes this
    // overload for types Variant cannot be built from, so it does not capture copies of
    // GitClientAction itself.
    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Variant, T&&>>>
    GitClientAction(T&& v) : value(std::forward<T>(v)) {}
    GitClientAction(Variant v) : value(std::move(v)) {}

    std::string_view name() const { return tagged_json::variant_name(value); }
    template <typename T>
    const T* get_if() const { return std::get_if<T>(&value); }
    bool operator==(const GitClientAction&) const = default;
};

// Externally tagged JSON text, e.g. {"SetDiffLayout":{"layout":"split"}}.
Expected<std::string, std::string> encode_action(const GitClientAction& action);
Expected<GitClientAction, std::string> decode_action(std::string_view text);

}  // namespace git_client
