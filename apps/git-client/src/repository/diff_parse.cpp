// The unified patch parser shared by the repository snapshot and the sample data.
#include <algorithm>
#include <array>

#include "repository/diff_model.hpp"
#include "repository/utf8.hpp"

namespace git_client {
namespace {

// substr clamps the length, so a line shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An unsigned 32-bit decimal number, 0 when the text is not one.
std::uint32_t read_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the 64-bit value can't overflow on long input: 4294967295
        // is accepted, 4294967296 gives 0.
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

// Unlike std::isspace, this doesn't depend on the locale and is defined for negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Start numbers of a hunk header line: (old, new), each at least 1.
std::pair<std::uint32_t, std::uint32_t> hunk_starts(std::string_view line) {
    // For "@@ -12,3 +15,3 @@ int f()" the ranges are cut to "-12,3 +15,3 ", giving 12 and 15. A
    // new file's "-0,0" reads as 0 and is raised to 1, as is a missing or unreadable number.
    std::uint32_t old_start = 0, new_start = 0;
    if (starts_with(line, "@@ ")) {
        std::string_view ranges = line.substr(3);
        // Drops the section heading, where a word starting with '-' or '+' would otherwise be
        // taken for a range.
        if (auto close = ranges.find("@@"); close != std::string_view::npos) ranges = ranges.substr(0, close);
        std::size_t i = 0;
        while (i < ranges.size()) {
            while (i < ranges.size() && is_space(ranges[i])) ++i;
            std::size_t j = i;
            while (j < ranges.size() && !is_space(ranges[j])) ++j;
            std::string_view piece = ranges.substr(i, j - i);
            if (!piece.empty() && (piece.front() == '-' || piece.front() == '+')) {
                std::string_view number = piece.substr(1);
                number = number.substr(0, number.find(','));
                (piece.front() == '-' ? old_start : new_start) = read_u32(number);
            }
            i = j;
        }
    }
    return {old_start == 0 ? 1 : old_start, new_start == 0 ? 1 : new_start};
}

// The section heading: the text after the second "@@", trimmed.
std::string hunk_heading(std::string_view line) {
    // The heading may itself contain "@@"; only the first two markers are searched for, so the
    // rest is kept.
    const std::size_t first = line.find("@@");
    if (first == std::string_view::npos) return {};
    const std::size_t second = line.find("@@", first + 2);
    if (second == std::string_view::npos) return {};
    return std::string(trim_ws(line.substr(second + 2)));
}

// "Large file " is this program's own note for a file too large to read.
constexpr std::array<std::string_view, 15> kFileHeaderPrefixes{
    "diff ", "index ", "--- ", "+++ ", "new file", "deleted file", "rename ", "similarity ", "Binary ",
    "old mode ", "new mode ", "copy ", "dissimilarity ", "GIT binary patch", "Large file "};

}  // namespace

// Reads line by line in one of two states. Outside a hunk only known header lines are kept, as
// Meta; inside one, the first character decides the kind and which counters advance. After "@@
// -12,3 +15,3 @@", the lines " a", "-b", "+c", " d" are numbered 12/15, old 13, new 16 and 14/17.
FileDiff parse_file_patch(std::string_view path, std::string_view language, std::string_view text) {
    FileDiff diff;
    diff.path = std::string(path);
    diff.language = std::string(language);

    // One reservation instead of repeated growth on large patches.
    diff.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);

    bool hunk_open = false;
    // Stays 0 until the first hunk, and keeps the last hunk's index for the header lines of a
    // second section.
    std::size_t current = 0;
    std::uint32_t old_no = 0, new_no = 0;

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line;
        if (eol == std::string_view::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, eol - pos);
            // Drops the carriage return of CRLF content, so it isn't part of the displayed text.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            pos = eol + 1;
        }

        // Content lines carry a prefix character, so file content that begins with "@@" can't be
        // mistaken for a header here.
        if (starts_with(line, "@@")) {
            if (hunk_open) diff.hunks.back().end = diff.lines.size();
            auto [o, n] = hunk_starts(line);
            old_no = o;
            new_no = n;
            DiffHunk hunk;
            hunk.header = hunk_heading(line);
            // `end` is provisional: it gets its real value when the next hunk, a second file
            // section or the end of the text closes this one.
            hunk.start = hunk.end = diff.lines.size();
            hunk.old_start = o;
            hunk.new_start = n;
            diff.hunks.push_back(std::move(hunk));
            hunk_open = true;
            current = diff.hunks.size() - 1;
            diff.lines.push_back(DiffLine{std::string(line), std::nullopt, std::nullopt, current, LineKind::HunkHeader});
            continue;
        }

        // A second file section in one text: a type change is printed as the
        // deletion of the old entry followed by the addition of the new one.
        if (hunk_open && starts_with(line, "diff --git ")) {
            diff.hunks.back().end = diff.lines.size();
            hunk_open = false;
        }

        // Header prefixes are tried only outside hunks. Removing the line "-- note" prints "---
        // note", which inside a hunk must count as a removed line and not as a file header.
        if (!hunk_open) {
            for (std::string_view prefix : kFileHeaderPrefixes) {
                if (!starts_with(line, prefix)) continue;
                if (prefix == "new file") diff.is_new = true;
                else if (prefix == "deleted file") diff.is_deleted = true;
                else if (prefix == "Binary ") diff.is_binary = true;
                diff.lines.push_back(DiffLine{std::string(line), std::nullopt, std::nullopt, current, LineKind::Meta});
                break;
            }
            continue;
        }

        // An empty line is treated as context; the emptiness test below keeps substr(1) from
        // throwing on it. A line with an unknown first character keeps its whole text.
        const char first = line.empty() ? ' ' : line.front();
        if (first == '\\') {
            // "\ No newline at end of file" belongs to the line before it: no numbers.
            diff.lines.push_back(DiffLine{std::string(line), std::nullopt, std::nullopt, current, LineKind::Meta});
        } else if (first == '-') {
            diff.lines.push_back(DiffLine{std::string(line.substr(1)), old_no, std::nullopt, current, LineKind::Removed});
            ++old_no;
        } else if (first == '+') {
            diff.lines.push_back(DiffLine{std::string(line.substr(1)), std::nullopt, new_no, current, LineKind::Added});
            ++new_no;
        } else {
            // Context, or an empty line.
            std::string_view body = first == ' ' && !line.empty() ? line.substr(1) : line;
            diff.lines.push_back(DiffLine{std::string(body), old_no, new_no, current, LineKind::Context});
            ++old_no;
            ++new_no;
        }
    }
    // The last hunk has no following header to close it.
    if (hunk_open) diff.hunks.back().end = diff.lines.size();
    return diff;
}

std::string language_of(std::string_view path) {
    // Cutting to the last component first keeps a dot in a directory name from counting:
    // "a.b/Makefile" gives an empty key, "src/x.tar.GZ" gives "gz".
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path = path.substr(slash + 1);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) {
        // Only ASCII letters change, so bytes of a UTF-8 name stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

}  // namespace git_client
