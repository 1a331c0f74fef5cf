#pragma once
// The four diff view settings and their place in the persisted document: the
// map "settings" in the document's root.
#include "actions/git_client_action.hpp"
#include "framework/actions/action_offer.hpp"
#include "framework/persist/document.hpp"

namespace git_client {

struct ViewSettings {
    bool split = false;
    bool show_whitespace = false;
    bool syntax_highlight = true;
    bool wrap_lines = false;
    bool operator==(const ViewSettings&) const = default;
};

// Gets or creates the settings map, then reads the four keys; a missing or
// mistyped value reads as its default ("diff_layout" is split only when it is
// exactly the text "split").
ViewSettings read_settings(durable_store::Document& document);
// The same reading without creating anything.
ViewSettings peek_settings(durable_store::Document& document);
// Gets or creates the settings map and writes all four keys; a failing write
// does not stop the others.
void write_settings(const ViewSettings& settings, durable_store::Document& document);
// Writes the one key the action names; the write's failure comes back.
vesk_actions::ActionResult<void> apply_setting_action(const GitClientAction& action,
                                                      durable_store::Document& document);

// The settings' part of the per-frame synchronisation with the document.
struct SettingsSyncState {
    ViewSettings& settings;
    bool& settings_synced;
    bool layout_forced;
};
// Every call copies the document into the settings; the first also writes the
// stored values back in normal form. A layout forced at start overrides the
// stored layout in memory only, never in the document.
void reconcile_settings(SettingsSyncState state, durable_store::Document& document);

}  // namespace git_client
