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

// Whether the character starting at byte `at` is a combining mark (U+0300-036F,
// U+1AB0-1AFF, U+1DC0-1DFF, U+20D0-20FF, U+FE20-FE2F) after another character:
// it is drawn over that character and takes no column of its own.
inline bool combining_at(std::string_view text, std::size_t at) {
    if (at == 0 || at + 1 >= text.size()) return false;
    const auto b0 = static_cast<unsigned char>(text[at]), b1 = static_cast<unsigned char>(text[at + 1]);
    if ((b1 & 0xC0) != 0x80) return false;
    if (b0 == 0xCC) return true;
    if (b0 == 0xCD) return b1 <= 0xAF;
    if ((b0 & 0xF0) != 0xE0 || at + 2 >= text.size()) return false;
    const auto b2 = static_cast<unsigned char>(text[at + 2]);
    if ((b2 & 0xC0) != 0x80) return false;
    const unsigned cp = (unsigned(b0 & 0x0F) << 12) | (unsigned(b1 & 0x3F) << 6) | unsigned(b2 & 0x3F);
    return (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Whether byte `at` starts a character that takes a column: not a UTF-8
// continuation byte and not a combining mark.
inline bool starts_column(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return true;  // ASCII, most of any line: no mark to look for
    return (byte & 0xC0) != 0x80 && !combining_at(text, at);
}

// The column the byte at `at` moves the next one to, as drawn.
inline std::size_t column_after(std::size_t column, std::string_view text, std::size_t at, bool tabs) {
    if (tabs && text[at] == '\t') return (column / kTabColumns + 1) * kTabColumns;
    return starts_column(text, at) ? column + 1 : column;
}

// The columns a whole line takes as drawn.
inline std::size_t drawn_columns(std::string_view text) {
    const bool tabs = expands_tabs(text);
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size(); ++at) columns = column_after(columns, text, at, tabs);
    return columns;
}

// How many screen lines a line takes when wrapped at `wrap_columns` (0: not wrapped).
inline std::size_t wrapped_pieces(std::string_view text, std::size_t wrap_columns) {
    if (wrap_columns == 0 || text.size() <= wrap_columns) return 1;
    const std::size_t columns = drawn_columns(text);
    return columns == 0 ? 1 : (columns + wrap_columns - 1) / wrap_columns;
}

}  // namespace git_client
