/*
 * Follows an action from encoded text to its effect on a document. A kind and a JSON payload
 * become a titled action, a transport either queues it in an outbox or applies it at once, and a
 * registry picks the handler by kind and runs it on an in-memory document. Failures travel as
 * error values with a code and a message, and the log capture shows which of them get written out.
 * The remaining tests cover the descriptions around actions: specs with risk and confirmation,
 * resource trees and lifecycle tokens.
 */
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "framework/actions/action_offer.hpp"
#include "framework/actions/dispatch.hpp"
#include "framework/actions/lifecycle.hpp"
#include "framework/actions/log.hpp"
#include "framework/actions/registry.hpp"
#include "framework/actions/resource.hpp"
#include "framework/persist/document.hpp"

namespace {

using namespace vesk_actions;
using durable_store::Document;

// Collects log lines for the duration of a test.
class LogCapture {
public:
    // Setting a sink hands back the one it replaces, which is kept for the destructor. The new
    // sink holds this object's address, so the capture has to stay where it was made.
    LogCapture() {
        previous_ = vesk_ui::log::set_sink([this](vesk_ui::log::Level, const std::string& line) { lines.push_back(line); });
    }
    // Puts the earlier sink back before `lines` is destroyed, so no later log line is written into
    // a dead vector. Nested captures unwind correctly when destroyed in reverse order.
    ~LogCapture() { vesk_ui::log::set_sink(std::move(previous_)); }
    std::vector<std::string> lines;

private:
    vesk_ui::log::Sink previous_;
};

// A durable handler that stores {"Set":{"key":..,"value":..}} as text.
DurableHandler store_handler() {
    return [](const EncodedAction& action, Document& doc) -> ActionResult<void> {
        // With exceptions turned off, unreadable text parses to a discarded value. That is not an
        // object, so it ends in the same test.bad error as a payload without "Set".
        auto json = nlohmann::json::parse(action.payload, nullptr, false);
        if (!json.is_object() || !json.contains("Set")) {
            return git_client::unexpected(ActionError{"test.bad", "not a Set action"});
        }
        // Key and value must both be strings, since get throws on any other JSON type. A failed
        // write is passed on under test.write with the store's own message.
        auto written = doc.root().put_text(json["Set"]["key"].get<std::string>(), json["Set"]["value"].get<std::string>());
        if (!written) return git_client::unexpected(ActionError{"test.write", written.error().message});
        return {};
    };
}

TEST(ActionsHumanize, IdentifiersBecomeSentences) {
    // Words break at capitals, underscores and hyphens, and those after the first become lower
    // case. A run of capitals stays together up to the last one, which starts the next word:
    // "HTTPProxy" splits into "HTTP" and "Proxy", giving "HTTP proxy".
    const std::pair<const char*, const char*> cases[] = {
        {"SetDiffLayout", "Set diff layout"},
        {"SetShowWhitespace", "Set show whitespace"},
        {"show_whitespace", "Show whitespace"},
        {"stage-all", "Stage all"},
        {"HTTPProxy", "HTTP proxy"},
        {"Push", "Push"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(humanize_identifier(in), out) << in;
}

// The title comes from the single key of an object or from a bare string. Two keys, a number or
// text that is not JSON leave no variant name, so the title falls back to "Update"; building the
// action does not fail.
TEST(ActionsDispatch, TitleComesFromTheVariantName) {
    EXPECT_EQ(typed_action_before("k", R"({"SetDiffLayout":{"layout":"split"}})").context.title, "Set diff layout");
    EXPECT_EQ(typed_action_before("k", R"("StageAll")").context.title, "Stage all");
    EXPECT_EQ(typed_action_before("k", R"({"a":1,"b":2})").context.title, "Update");
    EXPECT_EQ(typed_action_before("k", "42").context.title, "Update");
    EXPECT_EQ(typed_action_before("k", "not json").context.title, "Update");
}

// The argument's filled fields win and its empty ones leave the base's alone. So "Set wrap lines"
// survives an empty title but gives way to "Other".
TEST(ActionsDispatch, ContextEnrichmentKeepsWhatTheOtherLeavesEmpty) {
    ActionContext base{"", "", "Set wrap lines"};
    ActionContext app{"org.example.Git", "Git", ""};
    EXPECT_EQ(base.enriched_by(app), (ActionContext{"org.example.Git", "Git", "Set wrap lines"}));
    EXPECT_EQ(base.enriched_by(ActionContext{"", "", "Other"}).title, "Other");
}

TEST(ActionsRegistry, RegisteringAgainReplacesTheHandler) {
    ActionRegistry registry;
    Document doc = Document::in_memory();
    // This handler always fails, so the successful apply below can only come from the one
    // registered after it.
    registry.register_durable("test.kind", [](const EncodedAction&, Document&) -> ActionResult<void> {
        return git_client::unexpected(ActionError{"test.old", "old handler"});
    });
    registry.register_durable("test.kind", store_handler());
    EXPECT_EQ(registry.size(), 1u);
    auto applied = registry.apply({"test.kind", R"({"Set":{"key":"a","value":"b"}})"}, doc);
    ASSERT_TRUE(applied);
    EXPECT_EQ(doc.root().get_text("a").value(), "b");

    // A kind nobody registered comes back as an error value, and the document needs no handler to
    // be involved.
    auto unknown = registry.apply({"other.kind", "\"X\""}, doc);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, "vesk.unknown_kind");
}

TEST(ActionsRegistry, TypedHandlerReportsDecodingFailures) {
    ActionRegistry registry;
    Document doc = Document::in_memory();
    auto decode = [](std::string_view text) -> git_client::Expected<int, std::string> {
        if (text == "1") return 1;
        return git_client::unexpected(std::string("expected 1"));
    };
    int seen = 0;
    // The decoder runs first and the handler gets its value only on success. For "2" the decoder's
    // text becomes the message of a vesk.invalid_arguments error.
    registry.register_durable("n", typed_handler(decode, [&](int v, Document&) -> ActionResult<void> {
                                  seen = v;
                                  return {};
                              }));
    EXPECT_TRUE(registry.apply({"n", "1"}, doc));
    EXPECT_EQ(seen, 1);
    auto bad = registry.apply({"n", "2"}, doc);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (ActionError{"vesk.invalid_arguments", "expected 1"}));
}

TEST(ActionsDispatch, QueuedActionsRunAtTheFrameAndFailuresAreLogged) {
    LogCapture log;
    ActionRegistry registry;
    registry.register_durable("test.kind", store_handler());
    Document doc = Document::in_memory();
    app_state::DispatchOutbox outbox;
    // The queued transport is given only the outbox, neither registry nor document, so a
    // successful dispatch means accepted, not applied.
    auto transport = LocalTransport::queued(outbox);
    const ActionContext app{"org.example.Git", "Git", ""};

    auto good = typed_action_before("test.kind", R"({"Set":{"key":"k","value":"v"}})");
    ASSERT_TRUE(dispatch_by_with_context(transport, good, app));
    // Valid JSON, so it is queued like the good one; only the handler, looking for "Set", turns it
    // down later.
    auto bad = typed_action_before("test.kind", R"({"Other":{}})");
    ASSERT_TRUE(dispatch_by_with_context(transport, bad, app));
    EXPECT_EQ(outbox.pending_count(), 2u);
    EXPECT_FALSE(doc.root().contains("k")) << "nothing runs before the frame";

    // Gives one outcome per action in queue order and empties the outbox. The second action's
    // failure does not undo what the first one wrote.
    auto outcomes = run_pending_actions(outbox, registry, doc);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0]);
    ASSERT_FALSE(outcomes[1]);
    EXPECT_EQ(outcomes[1].error().code, "test.bad");
    EXPECT_FALSE(outbox.has_pending());
    EXPECT_EQ(doc.root().get_text("k").value(), "v");

    // Only the failure is logged, in one line that carries the handler's message and also "Other",
    // which comes from the action and not from the error.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("action dispatch failed"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("not a Set action"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("Other"), std::string::npos) << log.lines[0];
}

TEST(ActionsDispatch, DirectTransportAppliesAtOnceAndRefusesMalformedActions) {
    LogCapture log;
    ActionRegistry registry;
    registry.register_durable("test.kind", store_handler());
    Document doc = Document::in_memory();
    // This transport holds the registry and the document, so both must outlive it, and the write
    // is visible as soon as dispatch returns.
    auto transport = LocalTransport::direct(registry, doc);

    auto action = typed_action_before("test.kind", R"({"Set":{"key":"x","value":"y"}})");
    auto result = dispatch_by(transport, action);
    // Reporting a success writes nothing, which the empty log below confirms.
    report_typed_action(action, result);
    EXPECT_TRUE(result);
    EXPECT_EQ(doc.root().get_text("x").value(), "y");
    EXPECT_TRUE(log.lines.empty());

    // Broken JSON can still be wrapped as an action but is refused at dispatch. The code is
    // vesk.invalid_action, not the handler's test.bad, so the handler never saw it.
    auto malformed = typed_action_before("test.kind", "{broken");
    auto refused = dispatch_by(transport, malformed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "vesk.invalid_action");
    // An empty kind is refused even though the payload is valid JSON.
    EXPECT_FALSE(dispatch_by(transport, typed_action_before("", "\"A\"")));
    report_typed_action(malformed, refused);
    // Two dispatches were refused but one was reported, so dispatching by itself logs nothing.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("action dispatch failed"), std::string::npos);
}

TEST(ActionsSpec, RiskFollowsClassAndOverrides) {
    const EncodedAction v{"git_client.operation", "\"X\""};
    struct Case {
        const char* name;
        ActionSpec spec;
        RiskLevel level;
        bool confirm;
    };
    // The class sets the start: navigation carries no risk, a change is moderate and asks first.
    // Clearing the confirmation drops the question but keeps the level. Marking as destructive
    // raises the level to high and asks again, even after a low risk and a cleared confirmation
    // earlier in the chain.
    const Case cases[] = {
        {"plain action", ActionSpec::action("a", "A", {"git_client.action", "\"X\""}), RiskLevel::None, false},
        {"navigation", ActionSpec::operation("n", "N", v, OperationClass::Navigation), RiskLevel::None, false},
        {"navigation cleared", ActionSpec::operation("n", "N", v, OperationClass::Navigation).without_confirmation(),
         RiskLevel::None, false},
        {"change", ActionSpec::operation("c", "C", v, OperationClass::Change), RiskLevel::Moderate, true},
        {"change cleared", ActionSpec::operation("c", "C", v, OperationClass::Change).without_confirmation(),
         RiskLevel::Moderate, false},
        {"low", ActionSpec::operation("l", "L", v, OperationClass::Change).with_risk(RiskLevel::Low).without_confirmation(),
         RiskLevel::Low, false},
        {"destructive", ActionSpec::operation("d", "D", v, OperationClass::Change).destructive(), RiskLevel::High, true},
        {"destructive wins", ActionSpec::operation("d", "D", v, OperationClass::Change).with_risk(RiskLevel::Low).without_confirmation().destructive(),
         RiskLevel::High, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.spec.risk_level(), c.level) << c.name;
        EXPECT_EQ(c.spec.requires_confirmation(), c.confirm) << c.name;
    }
}

TEST(ActionsSpec, ParametrisedSpecEncodesFromArgumentsAndEnforcesTheKind) {
    ActionSpec spec = ActionSpec::parametrised(
        "say", "Say", "test.op", OperationClass::Change, TextParameter{"value", "Text", "hello", ""},
        [](const ActionArgs& args) -> ActionResult<EncodedAction> {
            // Builds the payload as a quoted JSON string, with missing text counted as empty, then
            // checks that the kind matches the one the spec declares.
            return enforce_operation_type(EncodedAction{"test.op", "\"" + args.text("value").value_or("") + "\""}, "test.op");
        });
    EXPECT_EQ(spec.kind(), "test.op");
    ASSERT_TRUE(spec.parameter);
    EXPECT_EQ(spec.parameter->placeholder, "hello");
    ActionArgs args;
    EXPECT_FALSE(args.text("value"));
    // With no argument set the payload is an empty JSON string: the placeholder "hello" is a hint
    // and is not sent as a value.
    EXPECT_EQ(spec.encode(args)->payload, "\"\"");
    args.set_text("value", "hi");
    EXPECT_EQ(args.text("value").value(), "hi");
    EXPECT_EQ(spec.encode(args)->payload, "\"hi\"");

    auto wrong = enforce_operation_type(EncodedAction{"other", "\"x\""}, "test.op");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, "vesk.invalid_arguments");
    // A result that has already failed passes through with its own message, so the kind check does
    // not hide the first error.
    ActionResult<EncodedAction> earlier = git_client::unexpected(ActionError{"vesk.invalid_arguments", "first"});
    EXPECT_EQ(enforce_operation_type(earlier, "test.op").error().message, "first");
}

TEST(ActionsResource, TreeIsBuiltByChainingAndSearchable) {
    const EncodedAction v{"k", "\"A\""};
    Resource root = Resource("r", "kind.root", "Root")
                        .with_action(ActionSpec::action("a", "A", v))
                        .with_child(Resource("c1", "kind.c", "C1").with_child(Resource("leaf", "kind.l", "Leaf")))
                        .with_child(Resource("c2", "kind.c", "C2"));
    // Only direct children are counted; "leaf" sits under c1, and finding it from the root shows
    // that the search goes deeper than one level.
    ASSERT_EQ(root.children.size(), 2u);
    ASSERT_NE(root.find("leaf"), nullptr);
    EXPECT_EQ(root.find("leaf")->label, "Leaf");
    EXPECT_EQ(root.find("nope"), nullptr);
    ASSERT_NE(root.action("a"), nullptr);
    EXPECT_EQ(root.action("b"), nullptr);
}

TEST(ActionsLifecycle, TokensAreOpaqueBytesComparedBytewise) {
    // The set keeps distinct byte arrays only, so 64 entries after 64 insertions mean that no
    // token repeated.
    std::set<std::array<std::uint8_t, 16>> seen;
    for (int i = 0; i < 64; ++i) seen.insert(app_state::LifecycleToken::generate().bytes);
    EXPECT_EQ(seen.size(), 64u);
    app_state::LifecycleToken a = app_state::LifecycleToken::generate();
    app_state::LifecycleToken b = a;
    EXPECT_EQ(a, b);
    // Flips one bit in the last of the 16 bytes; a comparison that stopped short would still call
    // the two equal.
    b.bytes[15] ^= 1;
    EXPECT_NE(a, b);
    app_state::LifecycleStatus s = app_state::Failed{"git.remote_failed", "boom"};
    // std::get throws if the status holds another alternative, so this also checks that Failed is
    // the one stored.
    EXPECT_EQ(std::get<app_state::Failed>(s).message, "boom");
}

}  // namespace
