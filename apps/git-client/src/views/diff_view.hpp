#pragma once
// The diff of the selected file beside the Changes pane: the file bar with its
// discard button and the body in unified or split layout. The paint and hover
// hooks are declared in views/view_context.hpp.
#include <cstddef>
#include <cstdint>

#include "framework/text_render.hpp"
#include "repository/diff_model.hpp"
#include "views/diff_rows.hpp"
#include "views/view_context.hpp"

namespace git_client {

// Metrics of the diff body for one file, in the code style at 12.5.
struct DiffMetrics {
    double row_height = 18.0;
    double text_offset = 0.0;
    int digits = 2;
    double number_width = 0.0;
    double old_column = 40.0;
    double new_column = 84.0;
    double gutter = 96.0;
};
DiffMetrics diff_metrics(vesk_ui::text_render::TextRenderer& text, const FileDiff* diff);

// The file bar's height for the renderer's text sizes.
double diff_file_bar_height(vesk_ui::text_render::TextRenderer& text);

// The width the text of a diff line has in a body `body_width` wide.
double diff_text_width(const DiffMetrics& m, double body_width, bool split);
// The columns lines wrap at in text `text_width` wide, with characters `advance` apart.
std::size_t wrap_columns_for(double text_width, double advance);

// The number of split rows of a diff.
std::size_t split_row_count(const FileDiff& diff);

// A press on the diff: the discard-file button, then the hunk buttons. Answers
// whether a control took it.
bool press_diff(GitClientApp& app, double x, double y);
// While a press on a line's gutter is held, the lines it moves over join the choice.
void drag_line_choice(GitClientApp& app, double y);

}  // namespace git_client
