/*
 * Encoding visits the variant's current record, builds a JSON value from its field tuple and dumps
 * it to text. Decoding parses strictly, splits the input into a variant name and an optional
 * payload, tries the alternatives by tag and fills the matching record field by field. Both
 * directions read the same tag and fields() tuple, so a record is described in one place. Failures
 * come back as text in Expected, and the functions share no state. A new member type needs an
 * overload of both to_json_value and from_json_value.
 */
#pragma once
// Externally tagged JSON for variants of plain records: a record without
// fields is the JSON string of its name, one with fields is
// {"Name":{"field":value,...}}. Decoding refuses missing, mistyped or
// duplicated fields and skips fields it does not know.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "framework/persist/strict_json.hpp"
#include "repository/expected.hpp"

namespace git_client::tagged_json {

using Json = nlohmann::ordered_json;

// Ties a JSON key to a member pointer. The name is a view and owns nothing, so its text must
// outlive the field; a string literal does.
template <typename Record, typename Member>
struct Field {
    std::string_view name;
    Member Record::*member;
};

// Both template arguments are deduced from the member pointer, so a fields() tuple need not spell
// out any type.
template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member) {
    return {name, member};
}

// Every record type declares `static constexpr std::string_view tag` and
// `static constexpr auto fields()` (a tuple of Field, possibly empty).
template <typename Record>
constexpr bool has_fields = std::tuple_size_v<std::decay_t<decltype(Record::fields())>> != 0;

namespace detail {

inline Json to_json_value(const std::string& v) { return Json(v); }
inline Json to_json_value(bool v) { return Json(v); }
inline Json to_json_value(std::uint64_t v) { return Json(v); }

// The type is checked before out is written, so a refused value leaves the member as it was.
inline Expected<void, std::string> from_json_value(const Json& j, std::string& out, std::string_view field) {
    if (!j.is_string()) return unexpected("invalid type for field `" + std::string(field) + "`: expected a string");
    out = j.get<std::string>();
    return {};
}
inline Expected<void, std::string> from_json_value(const Json& j, bool& out, std::string_view field) {
    if (!j.is_boolean()) return unexpected("invalid type for field `" + std::string(field) + "`: expected a boolean");
    out = j.get<bool>();
    return {};
}
inline Expected<void, std::string> from_json_value(const Json& j, std::uint64_t& out, std::string_view field) {
    // The parser marks a number as unsigned only when it is a whole number without a minus sign.
    // Thus 7 passes, while -1 and 7.0 are refused here instead of being converted by get.
    if (!j.is_number_unsigned()) {
        return unexpected("invalid type for field `" + std::string(field) + "`: expected an unsigned integer");
    }
    out = j.get<std::uint64_t>();
    return {};
}

template <typename Record>
Json encode_record(const Record& record) {
    if constexpr (!has_fields<Record>) {
        return Json(std::string(Record::tag));
    } else {
        Json fields = Json::object();
        // The comma fold runs from left to right and ordered_json keeps insertion order, so the
        // keys come out in the order of fields(). A record tagged T whose only field is path,
        // holding a.txt, becomes {"T":{"path":"a.txt"}}.
        std::apply([&](const auto&... f) { ((fields[std::string(f.name)] = to_json_value(record.*(f.member))), ...); },
                   Record::fields());
        Json out = Json::object();
        out[std::string(Record::tag)] = std::move(fields);
        return out;
    }
}

// value is what stands under the variant's name (null for the string form).
template <typename Record>
Expected<Record, std::string> decode_record(const Json* value) {
    Record record{};
    if constexpr (!has_fields<Record>) {
        // The string "Name" and {"Name":null} both decode to a record without fields, but
        // {"Name":{}} is refused because an empty object is not null.
        if (value && !value->is_null()) {
            return unexpected("variant `" + std::string(Record::tag) + "` takes no fields");
        }
        return record;
    } else {
        if (!value || !value->is_object()) {
            return unexpected("variant `" + std::string(Record::tag) + "` needs an object of fields");
        }
        std::string error;
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& fd) {
                    // A fold cannot be left early, so the later fields return at once after the
                    // first error. The message therefore names the first faulty field in declared
                    // order.
                    if (!error.empty()) return;
                    // The search goes from the declared fields to the JSON, which is why the order
                    // of the keys does not matter and unknown keys are not noticed.
                    auto it = value->find(std::string(fd.name));
                    if (it == value->end()) {
                        error = "missing field `" + std::string(fd.name) + "`";
                        return;
                    }
                    auto got = from_json_value(*it, record.*(fd.member), fd.name);
                    if (!got) error = got.error();
                };
                (one(f), ...);
            },
            Record::fields());
        if (!error.empty()) return unexpected(std::move(error));
        return record;
    }
}

template <typename Variant, std::size_t... I>
Expected<Variant, std::string> decode_named(std::string_view name, const Json* value, std::index_sequence<I...>) {
    std::optional<Expected<Variant, std::string>> result;
    auto try_one = [&](auto index) {
        using Record = std::variant_alternative_t<decltype(index)::value, Variant>;
        // The first alternative with the right tag settles the result, and this test makes the
        // later ones do nothing.
        if (result || Record::tag != name) return;
        auto decoded = decode_record<Record>(value);
        if (decoded) {
            result.emplace(Variant(std::in_place_index<decltype(index)::value>, std::move(*decoded)));
        } else {
            // A bad payload also fills the result, so the caller gets the record's own error and
            // not the unknown variant text below.
            result.emplace(unexpected(decoded.error()));
        }
    };
    (try_one(std::integral_constant<std::size_t, I>{}), ...);
    if (result) return std::move(*result);
    return unexpected("unknown variant `" + std::string(name) + "`");
}

}  // namespace detail

// JSON text of the variant's current record. Fails only on text that is not
// valid UTF-8.
template <typename Variant>
Expected<std::string, std::string> encode(const Variant& value) {
    Json j = std::visit([](const auto& record) { return detail::encode_record(record); }, value);
    try {
        // With its default settings dump throws on a string that is not valid UTF-8; the handler
        // turns that into an ordinary error.
        return j.dump();
    } catch (const Json::exception& e) {
        std::string message = e.what();
        // The library starts its messages with a bracketed exception name and number. Only the
        // text after the first "] " is kept, and a message without it stays whole.
        auto close = message.find("] ");
        if (close != std::string::npos) message.erase(0, close + 2);
        return unexpected(std::move(message));
    }
}

template <typename Variant>
Expected<Variant, std::string> decode(std::string_view text) {
    auto parsed = vesk_ui::json::parse_strict(text);
    if (!parsed) return unexpected(parsed.error());
    const Json& j = *parsed;
    constexpr auto indices = std::make_index_sequence<std::variant_size_v<Variant>>{};
    // A bare string carries no payload, so nullptr is passed; a record that has fields then
    // refuses it.
    if (j.is_string()) return detail::decode_named<Variant>(j.get_ref<const std::string&>(), nullptr, indices);
    if (j.is_object()) {
        // The size is tested before begin() is read, so {} is refused without touching an element
        // that does not exist.
        if (j.size() != 1) return unexpected(std::string("expected an object with exactly one variant name"));
        return detail::decode_named<Variant>(j.begin().key(), &j.begin().value(), indices);
    }
    return unexpected(std::string("expected a variant name or an object with one variant"));
}

// The name of the variant's current record.
template <typename Variant>
std::string_view variant_name(const Variant& value) {
    return std::visit([](const auto& record) { return std::decay_t<decltype(record)>::tag; }, value);
}

}  // namespace git_client::tagged_json
