#pragma once
// The command palette: a fuzzy search over every offer of the resource tree
// (the catalogue scripts and assistive tools see), with each offer's risk.
// Offers that the catalogue marks as needing confirmation run on a second
// press; the recently run ones come first.
#include <optional>
#include <string>
#include <vector>

#include "framework/actions/action_offer.hpp"
#include "framework/events.hpp"
#include "views/view_context.hpp"

namespace git_client {

struct PaletteEntry {
    std::string key;    // resource id + "/" + offer name, stable across frames
    std::string label;  // "main — Check out branch"
    vesk_actions::ActionSpec spec;
};

// Every offer without a parameter, in tree order.
std::vector<PaletteEntry> palette_entries(GitClientApp& app);
// Score of `query` against `text` (case-insensitive, letters in order); none when they do not all appear.
std::optional<int> fuzzy_score(std::string_view query, std::string_view text);
// The entries matching the query, best first; recent ones first when the query is empty.
std::vector<PaletteEntry> filtered_palette(GitClientApp& app);

void open_palette(GitClientApp& app);
// Keys while the palette is open; it takes every key.
bool palette_key(GitClientApp& app, const vesk_ui::event::KeyEvent& key);
// A press while it is open: on an entry runs it, outside closes the palette.
void press_palette(GitClientApp& app, double x, double y);
// Runs (or arms) the entry.
void activate_palette_entry(GitClientApp& app, const PaletteEntry& entry);
void paint_palette(ViewContext& ctx);

// "no risk", "low risk", "moderate risk", "high risk".
std::string risk_text(vesk_actions::RiskLevel level);

}  // namespace git_client
