/*
 * Moves actions and operations to and from JSON text through tagged_json. Encoding passes on only
 * the variant inside the wrapper; decoding rebuilds that variant and wraps it again, handing an
 * error text back unchanged.
 */
#include "actions/git_client_action.hpp"
#include "actions/git_client_operation.hpp"

namespace git_client {

Expected<std::string, std::string> encode_action(const GitClientAction& action) {
    return tagged_json::encode(action.value);
}

Expected<GitClientAction, std::string> decode_action(std::string_view text) {
    auto decoded = tagged_json::decode<GitClientAction::Variant>(text);
    if (!decoded) return unexpected(decoded.error());
    // Reading the result is valid only after the check above.
    return GitClientAction(std::move(*decoded));
}

Expected<std::string, std::string> encode_operation(const GitClientOperation& operation) {
    return tagged_json::encode(operation.value);
}

Expected<GitClientOperation, std::string> decode_operation(std::string_view text) {
    auto decoded = tagged_json::decode<GitClientOperation::Variant>(text);
    if (!decoded) return unexpected(decoded.error());
    return GitClientOperation(std::move(*decoded));
}

}  // namespace git_client
