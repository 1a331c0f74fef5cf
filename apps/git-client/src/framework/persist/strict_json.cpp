/*
 * Turns text into an ordered JSON value: size and nesting limits on the raw text first, then the
 * nlohmann parse, then a verdict on repeated members. The parse callback notes member names as
 * they come, because the finished value cannot show that a name occurred twice. A syntax error is
 * reported ahead of a duplicate, since it returns before that check.
 */
#include "framework/persist/strict_json.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace vesk_ui::json {

namespace {

// The deepest nesting of objects and lists outside strings.
std::size_t nesting_depth(std::string_view text) {
    // Counts brackets without checking that they pair up; malformed text still gets a depth and is
    // left for the parser to refuse. The text {"a":[1]} gives 2, and the escape flag keeps \" from
    // ending a string early.
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
        else if ((c == '}' || c == ']') && depth > 0) --depth;
    }
    return deepest;
}

}  // namespace

git_client::Expected<nlohmann::ordered_json, std::string> parse_strict(std::string_view text) {
    using Json = nlohmann::ordered_json;
    // Checked before parsing: the values are freed, copied and written recursively.
    if (text.size() > kMaxDocumentBytes) return git_client::unexpected(std::string("larger than 1 MiB"));
    if (nesting_depth(text) > kMaxNesting)
        return git_client::unexpected("nested deeper than " + std::to_string(kMaxNesting) + " levels");
    // One set of names per object still open, innermost last: {"a":{"a":1}} passes, {"a":1,"a":2}
    // does not.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;

    auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.empty() && parsed.is_string()) {
                    const auto& key = parsed.get_ref<const std::string&>();
                    // insert yields false for a name already in the set; the first such name is
                    // the one reported.
                    if (!open_objects.back().insert(key).second && !duplicate) duplicate = key;
                }
                break;
            default:
                break;
        }
        return true;
    };

    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        std::string message = e.what();
        auto close = message.find("] ");
        if (message.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
            message.erase(0, close + 2);
        }
        return git_client::unexpected(std::move(message));
    }
    if (duplicate) return git_client::unexpected("duplicate field `" + *duplicate + "`");
    return value;
}

}  // namespace vesk_ui::json
