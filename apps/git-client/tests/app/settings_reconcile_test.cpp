/*
 * Checks how the in-memory view settings and the "settings" map of a durable document are kept in
 * step. An action writes its one key to the document, and reconcile_settings, called once a frame,
 * carries the document's values into ViewSettings. The first pass also writes the normal form back
 * and sets the synced flag, which the caller keeps between frames. The document therefore wins
 * over a change made in memory alone, except for a layout forced at start-up. The last test takes
 * an action the whole way through outbox, registry and handler.
 */
#include <gtest/gtest.h>

#include "actions/git_client_action.hpp"
#include "framework/actions/dispatch.hpp"
#include "framework/actions/log.hpp"
#include "framework/persist/document.hpp"
#include "settings/view_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace git_client;
using durable_store::Document;
using A = GitClientAction;

// What the settings map holds, as JSON text of the four keys.
std::string stored(Document& doc) {
    auto map = doc.root().get_map("settings");
    if (!map) return "<no map>";
    std::string out;
    auto layout = map->get_text("diff_layout");
    out += "diff_layout=" + (layout ? *layout : std::string("?"));
    for (const char* key : {"show_whitespace", "syntax_highlight", "wrap_lines"}) {
        auto b = map->get_bool(key);
        // The outer test asks whether the key gave a value, the inner one which value it is. A key
        // that was never written thus reads "?" and cannot be mistaken for false.
        out += std::string(" ") + key + "=" + (b ? (*b ? "true" : "false") : "?");
    }
    return out;
}

// Goes through a real file, so the cases cover loading and a later flush has somewhere to write.
// The caller owns the directory and must keep it for as long as the document is used.
Document document_from(const test_support::TempDir& dir, const std::string& json) {
    test_support::write_file(dir / "doc.json", json);
    return Document::at_file(dir / "doc.json");
}

TEST(SettingsReconcile, FirstFrameNormalisesWhatIsStored) {
    struct Case {
        const char* name;
        const char* json;
        ViewSettings expected;
        const char* stored_after;
    };
    // Even an empty document ends with all four keys written. Each key is judged by itself: in the
    // third case the text "false" falls back to the default true, while the valid "split" beside
    // it is kept.
    const Case cases[] = {
        {"empty document", "{}", ViewSettings{}, "diff_layout=unified show_whitespace=false syntax_highlight=true wrap_lines=false"},
        {"capital Split reads as unified", R"({"settings":{"diff_layout":"Split"}})", ViewSettings{},
         "diff_layout=unified show_whitespace=false syntax_highlight=true wrap_lines=false"},
        {"text false is not a boolean", R"({"settings":{"syntax_highlight":"false","diff_layout":"split"}})",
         ViewSettings{.split = true}, "diff_layout=split show_whitespace=false syntax_highlight=true wrap_lines=false"},
        {"a list under settings is replaced", R"({"settings":[1,2],"other":"kept"})", ViewSettings{},
         "diff_layout=unified show_whitespace=false syntax_highlight=true wrap_lines=false"},
        {"stored choices are taken",
         R"({"settings":{"diff_layout":"split","show_whitespace":true,"syntax_highlight":false,"wrap_lines":true}})",
         ViewSettings{true, true, false, true},
         "diff_layout=split show_whitespace=true syntax_highlight=false wrap_lines=true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir("gc-settings");
        Document doc = document_from(dir, c.json);
        // Fresh settings and an unset flag stand for the first frame; with synced already true the
        // case would test a later frame instead.
        ViewSettings settings;
        bool synced = false;
        reconcile_settings({settings, synced, /*layout_forced=*/false}, doc);
        EXPECT_TRUE(synced);
        EXPECT_EQ(settings, c.expected);
        EXPECT_EQ(stored(doc), c.stored_after);
        // The normal form reaches the disk with the next flush.
        ASSERT_TRUE(doc.flush_if_dirty());
        // A second document opened on the same file shows what was written to disk, not what the
        // first one still holds in memory.
        Document reread = Document::at_file(dir / "doc.json");
        EXPECT_EQ(stored(reread), c.stored_after);
        // Only the list case has a second key in its JSON. Replacing the wrong value under
        // "settings" must leave that neighbour in place.
        if (std::string(c.name).find("list") != std::string::npos) {
            EXPECT_EQ(reread.root().get_text("other").value(), "kept");
        }
    }
}

TEST(SettingsReconcile, ForcedLayoutShowsForThisRunOnlyAndKeepsTheStoredChoices) {
    test_support::TempDir dir("gc-settings");
    const char* stored_json =
        R"({"settings":{"diff_layout":"unified","show_whitespace":true,"syntax_highlight":false,"wrap_lines":true}})";
    Document doc = document_from(dir, stored_json);
    ViewSettings settings{.split = true};  // as the start-up leaves it when the layout is forced
    bool synced = false;
    // The first pass runs with synced unset and the next two with it set. Both kinds must show
    // split while "unified" stays stored, so the forced layout does not leak into later runs.
    for (int frame = 0; frame < 3; ++frame) {
        reconcile_settings({settings, synced, /*layout_forced=*/true}, doc);
        EXPECT_EQ(settings, (ViewSettings{true, true, false, true})) << frame;
        EXPECT_EQ(stored(doc), "diff_layout=unified show_whitespace=true syntax_highlight=false wrap_lines=true")
            << frame;
    }
    // Other settings changed during the run still show.
    ASSERT_TRUE(apply_setting_action(A::SetWrapLines{false}, doc));
    reconcile_settings({settings, synced, true}, doc);
    // The values are split, whitespace, syntax and wrap. Only the last differs from the frames
    // above, and split still comes from the forced layout.
    EXPECT_EQ(settings, (ViewSettings{true, true, false, false}));
}

TEST(SettingsReconcile, LaterFramesFollowTheDocument) {
    Document doc = Document::in_memory();
    ViewSettings settings;
    bool synced = false;
    reconcile_settings({settings, synced, false}, doc);

    ASSERT_TRUE(apply_setting_action(A::SetWrapLines{true}, doc));
    EXPECT_FALSE(settings.wrap_lines) << "the change shows one frame later";
    reconcile_settings({settings, synced, false}, doc);
    EXPECT_TRUE(settings.wrap_lines);

    // An in-memory flip whose dispatch never reached the document is undone.
    settings.split = true;
    // The document still says unified, because split was set without an action. With layout_forced
    // false, the pass puts the stored layout back.
    reconcile_settings({settings, synced, false}, doc);
    EXPECT_FALSE(settings.split);
}

TEST(SettingsApply, EachActionWritesItsOneKey) {
    struct Case {
        GitClientAction action;
        const char* stored_after;
    };
    // Each case starts from an empty document, so the "?" marks prove that the other three keys
    // were not touched. An unknown layout such as "side-by-side" is accepted and stored as
    // unified, not refused.
    const Case cases[] = {
        {A::SetDiffLayout{"split"}, "diff_layout=split show_whitespace=? syntax_highlight=? wrap_lines=?"},
        {A::SetDiffLayout{"side-by-side"}, "diff_layout=unified show_whitespace=? syntax_highlight=? wrap_lines=?"},
        {A::SetShowWhitespace{true}, "diff_layout=? show_whitespace=true syntax_highlight=? wrap_lines=?"},
        {A::SetSyntaxHighlight{false}, "diff_layout=? show_whitespace=? syntax_highlight=false wrap_lines=?"},
        {A::SetWrapLines{true}, "diff_layout=? show_whitespace=? syntax_highlight=? wrap_lines=true"},
    };
    for (const Case& c : cases) {
        Document doc = Document::in_memory();
        ASSERT_TRUE(apply_setting_action(c.action, doc));
        EXPECT_EQ(stored(doc), c.stored_after);
    }
}

TEST(SettingsApply, PeekCreatesNothingAndReadCreatesTheMap) {
    Document doc = Document::in_memory();
    // Peeking has to come first. read_settings creates the map, after which the checks for an
    // absent key and an unchanged document would say nothing about peek_settings.
    EXPECT_EQ(peek_settings(doc), ViewSettings{});
    EXPECT_FALSE(doc.root().contains("settings"));
    EXPECT_FALSE(doc.dirty());
    EXPECT_EQ(read_settings(doc), ViewSettings{});
    EXPECT_TRUE(doc.root().get_map("settings"));
}

TEST(SettingsApply, DurableHandlerRunsThroughTypedDispatch) {
    vesk_actions::ActionRegistry registry;
    // typed_handler joins the decoder and the setter, so a payload that fails to decode never
    // reaches apply_setting_action.
    registry.register_durable(std::string(kGitClientActionKind),
                              vesk_actions::typed_handler(decode_action, apply_setting_action));
    app_state::DispatchOutbox outbox;
    auto transport = vesk_actions::LocalTransport::queued(outbox);
    auto typed = vesk_actions::typed_action_before(std::string(kGitClientActionKind),
                                                   encode_action(A::SetDiffLayout{"split"}).value());
    EXPECT_EQ(typed.context.title, "Set diff layout");
    // This only queues the action. The document is created afterwards and changes when
    // run_pending_actions takes the entry from the outbox.
    ASSERT_TRUE(vesk_actions::dispatch_by_with_context(transport, typed, {"org.example.Git", "Git", ""}));

    Document doc = Document::in_memory();
    std::vector<std::string> log;
    auto previous = vesk_ui::log::set_sink([&](vesk_ui::log::Level, const std::string& line) { log.push_back(line); });
    auto outcomes = vesk_actions::run_pending_actions(outbox, registry, doc);
    // A payload the handler cannot decode is reported, and the document keeps its value.
    outbox.push(vesk_actions::typed_action_before(std::string(kGitClientActionKind), R"({"SetDiffLayout":{}})"));
    auto failed = vesk_actions::run_pending_actions(outbox, registry, doc);
    // Put back before the first assertion. A failing ASSERT leaves the test at once, and the sink
    // would then go on writing to a log vector that no longer exists.
    vesk_ui::log::set_sink(std::move(previous));

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0]);
    EXPECT_TRUE(peek_settings(doc).split);
    // One outcome, not two: the first run emptied the outbox, so the split action was not applied
    // again.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_FALSE(failed[0]);
    // The single line comes from the failed run, so the successful one logged nothing.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("action dispatch failed"), std::string::npos);
    EXPECT_TRUE(peek_settings(doc).split);
}

}  // namespace
