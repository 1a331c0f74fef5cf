#pragma once
// The Changes screen's navigation pane: staged, unstaged and untracked
// sections with their rows and links, and the commit box at the bottom. The
// paint and press hooks are declared in views/view_context.hpp.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/text_render.hpp"
#include "views/view_context.hpp"

namespace git_client {

// Metrics of the pane, measured from the renderer every frame.
struct ChangesMetrics {
    double row_height = 30.0;
    double section_header_height = 30.0;
    double empty_line_height = 22.0;
    double identity_row_height = 22.0;
    double message_height = 54.0;
    double button_row_height = 30.0;
    double commit_box_height = 150.0;
    double row_pitch = 34.0;
};
ChangesMetrics changes_metrics(vesk_ui::text_render::TextRenderer& text);

// The commit button's label for `staged_count` staged files.
std::string commit_button_label(std::size_t staged_count);

// SipHash-1-3 under a zero key of the text's bytes followed by 0xFF.
std::uint64_t avatar_hash(std::string_view key);
// Index into Colors::categorical for an e-mail address, 0..5.
int avatar_colour_index(std::string_view email);

}  // namespace git_client
