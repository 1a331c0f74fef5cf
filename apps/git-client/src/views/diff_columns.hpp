#pragma once
// Columns of diff text as drawn. Code text is monospace, so a character's x is
// its column times the advance; tabs move to the next stop.
#include <cstddef>
#include <string_view>

namespace git_client {

// Tabs are drawn as spaces up to the next multiple of this many columns.
inline constexpr std::size_t kTabColumns = 8;

// Lines longer than this are drawn from their visible columns only: their tabs
// are left as they are and they are highlighted piece by piece, so that what a
// frame does for them stays bounded by what shows.
inline constexpr std::size_t kLongLineBytes = 64 * 1024;

// Whether a line's tabs are drawn expanded.
inline bool expands_tabs(std::string_view text) {
    return text.size() <= kLongLineBytes && text.find('\t') != std::string_view::npos;
}

// The column a character at `column` moves the next one to, as drawn.
inline std::size_t column_after(std::size_t column, unsigned char byte, bool tabs) {
    if (tabs && byte == '\t') return (column / kTabColumns + 1) * kTabColumns;
    return (byte & 0xC0) != 0x80 ? column + 1 : column;
}

// The columns a whole line takes as drawn.
inline std::size_t drawn_columns(std::string_view text) {
    const bool tabs = expands_tabs(text);
    std::size_t columns = 0;
    for (const char byte : text) columns = column_after(columns, static_cast<unsigned char>(byte), tabs);
    return columns;
}

// How many screen lines a line takes when wrapped at `wrap_columns` (0: not wrapped).
inline std::size_t wrapped_pieces(std::string_view text, std::size_t wrap_columns) {
    if (wrap_columns == 0 || text.size() <= wrap_columns) return 1;
    const std::size_t columns = drawn_columns(text);
    return columns == 0 ? 1 : (columns + wrap_columns - 1) / wrap_columns;
}

}  // namespace git_client
