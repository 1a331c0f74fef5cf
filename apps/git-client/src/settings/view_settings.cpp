/*
 * Keeps the diff view settings in the persisted document's "settings" map and turns user actions
 * into writes of single keys there. Reading fills in a default wherever a value is missing or
 * mistyped, so a partly filled map still gives complete settings. The document is the source of
 * truth: reconcile_settings copies it over the in-memory settings on every call, so a change made
 * only in memory is lost at the next one.
 */
#include "settings/view_settings.hpp"

#include <cstdio>
#include <cstdlib>

namespace git_client {
namespace {

using durable_store::Document;
using durable_store::MapRef;

constexpr std::string_view kSettingsKey = "settings";

MapRef settings_map(Document& document) {
    MapRef root = document.root();
    if (auto existing = root.get_map(kSettingsKey)) return *existing;
    auto created = root.put_map(kSettingsKey);
    if (!created) {
        // The root map always exists, so this cannot happen on a sound document.
        std::fprintf(stderr, "internal error: put settings map\n");
        std::abort();
    }
    return *created;
}

// These fallbacks must agree with the member initializers of ViewSettings, because peek_settings
// returns a plain ViewSettings when there is no map to read.
ViewSettings read_from(const MapRef& map) {
    ViewSettings s;
    auto layout = map.get_text("diff_layout");
    s.split = layout && *layout == "split";
    auto whitespace = map.get_bool("show_whitespace");
    s.show_whitespace = whitespace ? *whitespace : false;
    auto syntax = map.get_bool("syntax_highlight");
    s.syntax_highlight = syntax ? *syntax : true;
    auto wrap = map.get_bool("wrap_lines");
    s.wrap_lines = wrap ? *wrap : false;
    return s;
}

vesk_actions::ActionResult<void> as_action_result(git_client::Expected<void, vesk_ui::persist::PersistError> r) {
    if (r) return {};
    return git_client::unexpected(vesk_actions::ActionError{"vesk.persist_failed", r.error().message});
}

}  // namespace

ViewSettings read_settings(Document& document) { return read_from(settings_map(document)); }

ViewSettings peek_settings(Document& document) {
    auto map = document.root().get_map(kSettingsKey);
    if (!map) return ViewSettings{};
    return read_from(*map);
}

void write_settings(const ViewSettings& settings, Document& document) {
    MapRef map = settings_map(document);
    // Each write stands alone: one failing must not keep the others from running.
    (void)map.put_text("diff_layout", settings.split ? "split" : "unified");
    (void)map.put_bool("show_whitespace", settings.show_whitespace);
    (void)map.put_bool("syntax_highlight", settings.syntax_highlight);
    (void)map.put_bool("wrap_lines", settings.wrap_lines);
}

// The map is created even if the action names no setting; such an action writes nothing and gets
// the plain success at the end.
vesk_actions::ActionResult<void> apply_setting_action(const GitClientAction& action, Document& document) {
    MapRef map = settings_map(document);
    using A = GitClientAction;
    if (auto* a = action.get_if<A::SetDiffLayout>()) {
        // Text other than "split" is stored as "unified", which keeps the key to the two spellings
        // that write_settings uses.
        return as_action_result(map.put_text("diff_layout", a->layout == "split" ? "split" : "unified"));
    }
    if (auto* a = action.get_if<A::SetShowWhitespace>()) return as_action_result(map.put_bool("show_whitespace", a->on));
    if (auto* a = action.get_if<A::SetSyntaxHighlight>()) {
        return as_action_result(map.put_bool("syntax_highlight", a->on));
    }
    if (auto* a = action.get_if<A::SetWrapLines>()) return as_action_result(map.put_bool("wrap_lines", a->on));
    return {};
}

// The state is passed by value but holds references, so the assignments below reach the caller's
// settings and flag.
void reconcile_settings(SettingsSyncState state, Document& document) {
    state.settings = read_settings(document);
    // The write-back must come before the forced layout is applied, or the override would be
    // stored as the user's choice.
    if (!state.settings_synced) {
        write_settings(state.settings, document);
        state.settings_synced = true;
    }
    // A layout forced at start shows for this run only; the stored choices stay.
    if (state.layout_forced) state.settings.split = true;
}

}  // namespace git_client
