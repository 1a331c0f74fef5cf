#pragma once
// Parsed unified diffs of single files, as the diff view and the change
// lists read them. A hunk is always named by its index in `FileDiff::hunks`.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

enum class LineKind : std::uint8_t { Context = 0, Added = 1, Removed = 2, HunkHeader = 3, Meta = 4 };

struct DiffLine {
    std::string text;  // without the one-character prefix for content lines
    std::optional<std::uint32_t> old_line;
    std::optional<std::uint32_t> new_line;
    std::size_t hunk = 0;  // 0 for the file header lines too
    LineKind kind = LineKind::Context;

    bool operator==(const DiffLine&) const = default;
};

struct DiffHunk {
    std::string header;       // section heading after the second "@@", trimmed
    std::size_t start = 0;    // index in lines of the HunkHeader line
    std::size_t end = 0;      // one past the hunk's last line
    std::uint32_t old_start = 1;
    std::uint32_t new_start = 1;
    std::uint64_t digest = 0;  // of the hunk's raw bytes; 0 when not read from a repository

    bool operator==(const DiffHunk&) const = default;
};

struct FileDiff {
    std::string path;
    std::string language;
    std::vector<DiffLine> lines;
    std::vector<DiffHunk> hunks;
    std::optional<std::string> old_path;
    bool is_new = false;
    bool is_deleted = false;
    bool is_binary = false;

    bool operator==(const FileDiff&) const = default;
};

// (path, staged): staged false is index to working tree, true is HEAD to index.
struct DiffKey {
    std::string path;
    bool staged = false;

    auto operator<=>(const DiffKey&) const = default;
    bool operator==(const DiffKey&) const = default;
};

// Parses one file's unified patch text. Never fails: unknown lines before the
// first hunk are dropped, after it they become context lines.
FileDiff parse_file_patch(std::string_view path, std::string_view language, std::string_view text);

// Syntax key of a path: the lower-cased extension of its last component,
// empty for dot files and names without a dot.
std::string language_of(std::string_view path);

}  // namespace git_client
