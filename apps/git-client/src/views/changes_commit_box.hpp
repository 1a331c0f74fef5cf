#pragma once
// The commit box at the bottom of the Changes pane: identity, message input
// and the commit button.
#include "views/changes_view.hpp"

#include <cstddef>
#include <string_view>

namespace git_client {

// Subjects longer than this are marked, as most projects wrap there.
inline constexpr std::size_t kSubjectSoftLimit = 72;

// What the commit box tells about a message: the subject's length in
// characters and whether the second line has text (git would fold it into
// the subject).
struct MessageShape {
    std::size_t subject_length = 0;
    bool second_line_not_blank = false;
};
MessageShape message_shape(std::string_view message);

// Paints the box at the bottom of `pane`, adds its targets and answers the
// rectangle for the commit message input.
Rect paint_commit_box(ViewContext& ctx, Rect pane, const ChangesMetrics& m);

}  // namespace git_client
