/*
 * Turns the application's resource tree into a flat list of commands, ranks it against the typed
 * query and runs the chosen one. Keyboard, pointer and painting each rebuild the list through
 * filtered_palette, so entries are recognised by key and not by position. They share app.palette,
 * which holds the query, the highlight, the recent keys and the one entry armed for confirmation.
 * Painting also records the card and row rectangles that press_palette tests, so presses refer to
 * what was last painted. Enter and a press on a row both end in activate_palette_entry.
 */
#include "views/command_palette.hpp"

#include <algorithm>
#include <cctype>

#include "actions/git_client_action.hpp"
#include "app/git_client_app.hpp"
#include "framework/paint.hpp"

namespace git_client {

namespace ev = vesk_ui::event;
using vesk_actions::RiskLevel;

namespace {

// Caps the recent list and also scales the ranking bonus, so changing it changes the order of
// results too.
constexpr std::size_t kRecentLimit = 8;
// Also the step of PageUp and PageDown.
constexpr std::size_t kShownRows = 12;
constexpr double kRowHeight = 30.0;
constexpr double kQueryHeight = 44.0;

// Walks depth first, a resource's own actions before its children. Below the root a label names
// only the resource directly holding the action, not the chain above it.
void collect(const vesk_actions::Resource& resource, bool is_root, std::vector<PaletteEntry>& out) {
    for (const auto& spec : resource.actions) {
        if (spec.parameter) continue;  // needs text the palette does not ask for
        std::string label = is_root ? spec.label : resource.label + " \u2014 " + spec.label;
        out.push_back(PaletteEntry{resource.id + "/" + spec.name, std::move(label), spec});
    }
    for (const auto& child : resource.children) collect(child, false, out);
}

// The cast to unsigned char is required: tolower is undefined for the negative values that bytes
// above 127 can have as plain char.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Moves the key to the front without duplicates, the newest first. The key must not refer to an
// element of the recent list itself, as the erase shifts those.
void remember(PaletteState& palette, const std::string& key) {
    auto& recent = palette.recent;
    recent.erase(std::remove(recent.begin(), recent.end(), key), recent.end());
    recent.insert(recent.begin(), key);
    if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
}

void close(GitClientApp& app) {
    app.palette.open = false;
    app.palette.armed.reset();
}

void run(GitClientApp& app, const PaletteEntry& entry) {
    const auto& spec = entry.spec;
    // An empty operation class marks an entry that is not a repository operation. A payload that
    // cannot be decoded ends as a status message.
    if (!spec.operation_class) {
        // A view setting: through the same typed dispatch as the header's controls.
        if (auto action = decode_action(spec.value.payload)) {
            app.dispatch_setting_action(*action);
        } else {
            app.status_message = "could not run " + entry.label + ": " + action.error();
        }
        return;
    }
    const auto outcome = app.execute_operation(spec.kind(), spec.operation_class, spec.value.payload);
    // Only a failure is reported from here; other outcomes leave the status message as it is.
    if (outcome.kind == vesk_ui::OperationOutcome::Kind::Failed) app.status_message = outcome.message;
}

}  // namespace

std::string risk_text(RiskLevel level) {
    switch (level) {
        case RiskLevel::None: return "no risk";
        case RiskLevel::Low: return "low risk";
        case RiskLevel::Moderate: return "moderate risk";
        case RiskLevel::High: return "high risk";
    }
    return "";
}

std::vector<PaletteEntry> palette_entries(GitClientApp& app) {
    std::vector<PaletteEntry> out;
    if (auto tree = app.resource_tree()) collect(*tree, true, out);
    return out;
}

// Matches the query's characters in order, each at its first occurrence after the last match; it
// does not search for the best alignment. "com" in "Commit" scores 4 + 5 + 5 = 14 and gives 13994,
// while "cm" scores 4 + 1 and gives 4994. Spaces in the query are skipped, and a character not
// found rejects the text. An empty query matches everything, with a negative score that favours
// short texts.
std::optional<int> fuzzy_score(std::string_view query, std::string_view text) {
    int score = 0;
    std::size_t at = 0;
    bool previous_matched = false;
    for (char q : query) {
        if (q == ' ') continue;
        bool found = false;
        for (; at < text.size(); ++at) {
            if (lower(text[at]) != lower(q)) {
                previous_matched = false;
                continue;
            }
            // Runs of letters and word starts count most.
            const bool word_start = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
            score += 1 + (previous_matched ? 4 : 0) + (word_start ? 3 : 0);
            previous_matched = true;
            found = true;
            ++at;
            break;
        }
        if (!found) return std::nullopt;
    }
    // Shorter texts win a tie: "Check out main" before "Check out main-old".
    return score * 1000 - static_cast<int>(std::min<std::size_t>(text.size(), 999));
}

std::vector<PaletteEntry> filtered_palette(GitClientApp& app) {
    std::vector<PaletteEntry> all = palette_entries(app);
    const auto& recent = app.palette.recent;
    auto recency = [&](const std::string& key) {
        const auto it = std::find(recent.begin(), recent.end(), key);
        return it == recent.end() ? recent.size() : static_cast<std::size_t>(it - recent.begin());
    };
    std::vector<std::pair<int, std::size_t>> ranked;  // score, index
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto score = fuzzy_score(app.palette.query, all[i].label);
        if (!score) continue;
        // Recently run entries rise by a fixed bonus, so a strong match still wins over a recent weak one.
        const std::size_t r = recency(all[i].key);
        // The newest entry gets 16000 and the eighth 2000, as much as 16 and 2 matching points.
        // The subtraction cannot wrap because remember caps the list at the same limit.
        const int bonus = r < recent.size() ? static_cast<int>((kRecentLimit - r) * 2000) : 0;
        ranked.emplace_back(*score + bonus, i);
    }
    // Entries with equal scores keep the order of the resource tree, so the list does not shuffle
    // between frames.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PaletteEntry> out;
    out.reserve(ranked.size());
    // Each index occurs once in ranked, so no entry is moved from twice.
    for (const auto& [score, index] : ranked) out.push_back(std::move(all[index]));
    return out;
}

// Starts with an empty query and nothing armed, but keeps the recent keys. Focus is taken from the
// text inputs.
void open_palette(GitClientApp& app) {
    if (app.no_repository) return;
    app.palette.open = true;
    app.palette.query.clear();
    app.palette.highlighted = 0;
    app.palette.armed.reset();
    app.set_focus(FocusedInput::None);
}

void activate_palette_entry(GitClientApp& app, const PaletteEntry& entry) {
    // An entry that needs confirmation takes two activations: the first stores its key, the second
    // finds it there and goes on. Only one key is held, so activating another such entry moves the
    // arming to it.
    if (entry.spec.requires_confirmation() && app.palette.armed != entry.key) {
        app.palette.armed = entry.key;
        return;
    }
    remember(app.palette, entry.key);
    // The palette is closed before the command runs, so whatever the command does finds it closed
    // already.
    close(app);
    run(app, entry);
}

// Answers true on every path, releases and unknown keys included, so the palette takes all keys it
// is given.
bool palette_key(GitClientApp& app, const ev::KeyEvent& key) {
    auto& palette = app.palette;
    if (!key.pressed) return true;
    const auto entries = filtered_palette(app);
    const std::size_t count = entries.size();
    auto move = [&](long step) {
        // With no entries the upper bound below would be -1, less than the lower one, which clamp
        // does not allow.
        if (count == 0) return;
        // Signed arithmetic lets a step above the first row become -1 before it is clamped to 0.
        // With 5 entries, PageDown from index 3 aims at 15 and lands on 4.
        const long next = std::clamp(static_cast<long>(palette.highlighted) + step, 0L, static_cast<long>(count) - 1);
        palette.highlighted = static_cast<std::size_t>(next);
        palette.armed.reset();
    };
    switch (key.key) {
        case ev::Key::Escape: close(app); return true;
        case ev::Key::Up: move(-1); return true;
        case ev::Key::Down: move(1); return true;
        case ev::Key::PageUp: move(-static_cast<long>(kShownRows)); return true;
        case ev::Key::PageDown: move(static_cast<long>(kShownRows)); return true;
        case ev::Key::Enter:
            if (palette.highlighted < count) activate_palette_entry(app, entries[palette.highlighted]);
            return true;
        case ev::Key::Backspace:
            if (!palette.query.empty()) {
                // Drop one whole UTF-8 character.
                std::size_t cut = palette.query.size() - 1;
                while (cut > 0 && (static_cast<unsigned char>(palette.query[cut]) & 0xC0) == 0x80) --cut;
                // For "aé" the cut moves from byte 2 back to byte 1, and both bytes of the last
                // character go.
                palette.query.erase(cut);
            }
            // A changed query reorders the list, so the highlight returns to the best match and an
            // armed entry must be confirmed anew.
            palette.highlighted = 0;
            palette.armed.reset();
            return true;
        case ev::Key::Character:
            if (key.modifiers.ctrl || key.modifiers.alt || key.modifiers.meta) return true;
            palette.query += key.text;
            palette.highlighted = 0;
            palette.armed.reset();
            return true;
        default: return true;
    }
}

// A press outside the card closes the palette; one inside the card but on no row does nothing. The
// row's key is looked up in a fresh list, so a row that has since disappeared runs nothing.
void press_palette(GitClientApp& app, double x, double y) {
    const auto& caches = app.views;
    if (!caches.palette_card.contains(x, y)) {
        close(app);
        return;
    }
    for (const auto& [key, rect] : caches.palette_rows) {
        if (!rect.contains(x, y)) continue;
        const auto entries = filtered_palette(app);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].key != key) continue;
            app.palette.highlighted = i;
            activate_palette_entry(app, entries[i]);
            return;
        }
    }
}

void paint_palette(ViewContext& ctx) {
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const Rect w = ctx.window;
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, w, vesk_ui::Color::black().with_alpha(0.35f));
    const auto entries = filtered_palette(app);
    auto& palette = app.palette;
    // The list can shrink between paints, so the highlight is pulled back to the last entry before
    // the window of rows is worked out.
    if (!entries.empty()) palette.highlighted = std::min(palette.highlighted, entries.size() - 1);
    const std::size_t rows = std::min(entries.size(), kShownRows);
    const double width = std::min(640.0, w.width() - 24.0);
    const double x0 = w.x0 + (w.width() - width) / 2.0;
    const double y0 = w.y0 + 56.0;
    // Twelve rows give 44 + 360 + 12 = 416. An empty result still reserves one row for its
    // message, which gives 86.
    const double height = kQueryHeight + double(std::max<std::size_t>(rows, 1)) * kRowHeight + 12.0;
    const Rect card{x0, y0, x0 + width, std::min(y0 + height, w.y1 - 8.0)};
    app.views.palette_card = card;
    vesk_ui::surface::card(ctx.scene, ctx.transform, card, 10.0, c.surface);
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, card);

    const bool empty_query = palette.query.empty();
    const std::string shown_query = empty_query ? "Type a command, branch, tag or file\u2026" : palette.query;
    text.draw_text(ctx.scene, text.elide_to_width(shown_query, 14.0f, float(width - 32.0)), x0 + 16.0, y0 + 13.0,
                   14.0f, empty_query ? c.text_muted : c.text, ctx.transform);
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, x0, x0 + width, y0 + kQueryHeight,
                               vesk_ui::surface::edge_on(c.surface));

    // The highlighted row stays in the shown window of rows.
    const std::size_t first = palette.highlighted >= rows ? palette.highlighted - rows + 1 : 0;
    double y = y0 + kQueryHeight + 6.0;
    if (entries.empty()) {
        text.draw_text(ctx.scene, "No matching command", x0 + 16.0, y + 7.0, 13.0f, c.text_muted, ctx.transform);
    }
    for (std::size_t i = first; i < entries.size() && i < first + rows; ++i) {
        const auto& entry = entries[i];
        const Rect row{x0 + 6.0, y, x0 + width - 6.0, y + kRowHeight};
        const bool highlighted = i == palette.highlighted;
        const bool armed = palette.armed == entry.key;
        if (highlighted) vesk_ui::paint::fill_round(ctx.scene, ctx.transform, row, 6.0, c.accent_soft);
        const RiskLevel risk = entry.spec.risk_level();
        const std::string tag = armed ? "press again to confirm" : risk_text(risk);
        const auto tag_ext = text.measure(tag, 11.5f);
        const vesk_ui::Color tag_colour = armed || risk == RiskLevel::High ? c.danger
                                          : risk == RiskLevel::Moderate  ? c.warning
                                                                         : c.text_muted;
        text.draw_text(ctx.scene, tag, row.x1 - 10.0 - tag_ext.width, y + (kRowHeight - tag_ext.height) / 2.0, 11.5f,
                       tag_colour, ctx.transform);
        // The 36 are the two insets of 10 and a gap of 16 between label and tag. The tag is
        // measured first, so the label is what gets shortened.
        const double room = std::max(row.width() - tag_ext.width - 36.0, 20.0);
        const std::string label = text.elide_to_width(entry.label, 13.0f, float(room));
        const auto ext = text.measure(label, 13.0f);
        text.draw_text(ctx.scene, label, row.x0 + 10.0, y + (kRowHeight - ext.height) / 2.0, 13.0f, c.text,
                       ctx.transform);
        // The rectangle is stored uncut, though the card may end above it in a low window;
        // press_palette tests the card first, so the hidden part takes no presses.
        app.views.palette_rows.emplace_back(entry.key, row);
        y += kRowHeight;
    }
    vesk_ui::paint::pop_clip(ctx.scene);
}

}  // namespace git_client
