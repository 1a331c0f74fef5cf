/*
 * Pins down the JSON form of operations and actions in both directions. A variant without fields
 * is written as a bare string, and one with fields as an object whose single key is the variant's
 * name. Tables pair values with exact text for the round trip, and bad inputs with a fragment of
 * the expected error. Further tests cover what the decoder tolerates and what the encoder refuses.
 */
#include <gtest/gtest.h>

#include "actions/git_client_action.hpp"
#include "actions/git_client_operation.hpp"

namespace {

using git_client::GitClientAction;
using git_client::GitClientOperation;
using Op = GitClientOperation;
using A = GitClientAction;

// `json` is the exact encoder output, including field order and the absence of spaces, and also
// serves as decoder input.
struct OperationCase {
    GitClientOperation value;
    std::string json;
};

TEST(ActionsCodec, EveryVariantRoundTripsThroughItsTaggedJson) {
    // Row order matters: a row's position is compared with the variant's number, so a new
    // operation has to be listed at its own number.
    const std::vector<OperationCase> operations = {
        {Op::ShowChanges{}, R"("ShowChanges")"},
        {Op::ShowHistory{}, R"("ShowHistory")"},
        {Op::ShowBranches{}, R"("ShowBranches")"},
        {Op::OpenChange{"staged", "src/app.rs"}, R"({"OpenChange":{"area":"staged","path":"src/app.rs"}})"},
        {Op::OpenCommit{"0123456789abcdef0123456789abcdef01234567"},
         R"({"OpenCommit":{"id":"0123456789abcdef0123456789abcdef01234567"}})"},
        {Op::StageAll{}, R"("StageAll")"},
        {Op::UnstageAll{}, R"("UnstageAll")"},
        {Op::StageFile{"a \"b\".txt"}, R"({"StageFile":{"path":"a \"b\".txt"}})"},
        {Op::UnstageFile{"dir/ü.txt"}, R"({"UnstageFile":{"path":"dir/ü.txt"}})"},
        {Op::DiscardFile{"x"}, R"({"DiscardFile":{"path":"x"}})"},
        {Op::Commit{"Summary\n\nBody"}, R"({"Commit":{"message":"Summary\n\nBody"}})"},
        {Op::CreateBranch{"feature/name"}, R"({"CreateBranch":{"name":"feature/name"}})"},
        {Op::CheckoutBranch{"main"}, R"({"CheckoutBranch":{"name":"main"}})"},
        {Op::DeleteBranch{"old"}, R"({"DeleteBranch":{"name":"old"}})"},
        {Op::SaveStash{""}, R"({"SaveStash":{"message":""}})"},
        {Op::ApplyStash{3}, R"({"ApplyStash":{"index":3}})"},
        {Op::Fetch{"origin"}, R"({"Fetch":{"remote":"origin"}})"},
        {Op::Pull{"upstream"}, R"({"Pull":{"remote":"upstream"}})"},
        {Op::Push{""}, R"({"Push":{"remote":""}})"},
        {Op::PopStash{0}, R"({"PopStash":{"index":0}})"},
        {Op::DropStash{2}, R"({"DropStash":{"index":2}})"},
    };
    // Fails when a variant is added without a row here, so the table cannot silently fall behind
    // the type.
    ASSERT_EQ(operations.size(), std::variant_size_v<GitClientOperation::Variant>);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto& c = operations[i];
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.value.number(), i) << "variants keep their numbers";
        auto encoded = git_client::encode_operation(c.value);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(*encoded, c.json);
        // Decodes the literal rather than the encoder's output, so a mistake shared by both
        // directions cannot cancel itself out.
        auto decoded = git_client::decode_operation(c.json);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.value);
        // The first five rows, ShowChanges to OpenCommit at 0 to 4, are the navigation operations;
        // those from StageAll on are not.
        EXPECT_EQ(decoded->is_navigation(), i <= 4);
    }

    const std::vector<std::pair<GitClientAction, std::string>> actions = {
        {A::SetDiffLayout{"split"}, R"({"SetDiffLayout":{"layout":"split"}})"},
        {A::SetShowWhitespace{true}, R"({"SetShowWhitespace":{"on":true}})"},
        {A::SetSyntaxHighlight{false}, R"({"SetSyntaxHighlight":{"on":false}})"},
        {A::SetWrapLines{true}, R"({"SetWrapLines":{"on":true}})"},
    };
    // Same guard as for the operations, though action numbers are not checked, so row order is
    // free here.
    ASSERT_EQ(actions.size(), std::variant_size_v<GitClientAction::Variant>);
    for (const auto& [value, json] : actions) {
        SCOPED_TRACE(json);
        EXPECT_EQ(git_client::encode_action(value).value(), json);
        auto decoded = git_client::decode_action(json);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, value);
    }
}

TEST(ActionsCodec, UnknownFieldsAreSkippedAndFieldOrderDoesNotMatter) {
    // `path` comes before `area`, the reverse of the encoder's order, and the unknown `extra`
    // between them holds nested values that must be skipped whole for `area` to be found.
    auto op = git_client::decode_operation(R"({"OpenChange":{"path":"p","extra":[1,{"a":2}],"area":"untracked"}})");
    ASSERT_TRUE(op) << op.error();
    EXPECT_EQ(*op, GitClientOperation(Op::OpenChange{"untracked", "p"}));
    // A variant without fields is also accepted as a key with null, although the encoder writes
    // the bare string. An empty object in place of null is refused in the next test.
    auto unit = git_client::decode_operation(R"({"StageAll":null})");
    ASSERT_TRUE(unit) << unit.error();
    EXPECT_EQ(*unit, GitClientOperation(Op::StageAll{}));
}

TEST(ActionsCodec, MalformedInputIsRefusedWithAReason) {
    // Each row pairs an input with a fragment of its error. The rows go from wrong fields
    // (missing, repeated, negative, fractional, wrong type) through wrong variant shapes to text
    // that is not JSON at all. `42` parses as JSON but names no variant, so its reason differs
    // from that of `{` or empty input.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"OpenChange":{"area":"staged"}})", "missing field `path`"},
        {R"({"StageFile":{"path":"a","path":"b"}})", "duplicate field `path`"},
        {R"({"StageFile":{"path":"a"},"StageFile":{"path":"b"}})", "duplicate field `StageFile`"},
        {R"({"ApplyStash":{"index":-1}})", "field `index`"},
        {R"({"ApplyStash":{"index":1.5}})", "field `index`"},
        {R"({"ApplyStash":{"index":"1"}})", "field `index`"},
        {R"({"Fetch":{"remote":null}})", "field `remote`"},
        {R"("Frobnicate")", "unknown variant `Frobnicate`"},
        {R"("OpenChange")", "OpenChange"},
        {R"({"StageAll":{}})", "StageAll"},
        {R"({"StageFile":"a"})", "StageFile"},
        {R"({"StageAll":null,"UnstageAll":null})", "exactly one"},
        {R"({})", "exactly one"},
        {"42", "variant"},
        {"{", "parse error"},
        {"", "parse error"},
    };
    for (const auto& [json, reason] : cases) {
        auto decoded = git_client::decode_operation(json);
        ASSERT_FALSE(decoded) << json;
        // Only a fragment has to appear, so the wording around it may change without breaking the
        // test.
        EXPECT_NE(decoded.error().find(reason), std::string::npos) << json << " -> " << decoded.error();
    }
    // The last row is a valid operation name, which shows that the action decoder does not accept
    // operations.
    const std::pair<const char*, const char*> action_cases[] = {
        {R"({"SetWrapLines":{"on":"yes"}})", "field `on`"},
        {R"({"SetDiffLayout":{}})", "missing field `layout`"},
        {R"({"SetWrapLines":{"on":true,"on":false}})", "duplicate field `on`"},
        {R"("StageAll")", "unknown variant `StageAll`"},
    };
    for (const auto& [json, reason] : action_cases) {
        auto decoded = git_client::decode_action(json);
        ASSERT_FALSE(decoded) << json;
        EXPECT_NE(decoded.error().find(reason), std::string::npos) << json << " -> " << decoded.error();
    }
}

TEST(ActionsCodec, TextThatIsNotUtf8CannotBeEncoded) {
    // The byte 0xff never occurs in UTF-8, so the message has no valid JSON text. The error's
    // wording is left open; it just has to be non-empty.
    auto encoded = git_client::encode_operation(Op::Commit{"bad \xff byte"});
    ASSERT_FALSE(encoded);
    EXPECT_FALSE(encoded.error().empty());
}

}  // namespace
