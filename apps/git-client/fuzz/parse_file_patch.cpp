// Feeds arbitrary bytes to the patch parser and checks the shape of the result:
// no line may be lost after the first hunk header, and hunks must tile the lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "repository/diff_model.hpp"

namespace {
void require(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const git_client::FileDiff diff = git_client::parse_file_patch("fuzz/file.c", "c", text);

    // Count the text lines from the first one that starts with "@@".
    std::size_t after_first_hunk = 0;
    bool in_hunks = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        if (text.substr(pos, 2) == "@@") in_hunks = true;
        if (in_hunks) ++after_first_hunk;
        pos = eol + 1;
    }
    std::size_t hunk_lines = 0;
    std::size_t previous_end = 0;
    for (std::size_t h = 0; h < diff.hunks.size(); ++h) {
        const auto& hunk = diff.hunks[h];
        require(hunk.start < hunk.end && hunk.end <= diff.lines.size());
        require(h == 0 || hunk.start == previous_end);
        require(diff.lines[hunk.start].kind == git_client::LineKind::HunkHeader);
        require(hunk.old_start >= 1 && hunk.new_start >= 1);
        for (std::size_t i = hunk.start; i < hunk.end; ++i) require(diff.lines[i].hunk == h);
        hunk_lines += hunk.end - hunk.start;
        previous_end = hunk.end;
    }
    require(hunk_lines == after_first_hunk);
    require(diff.hunks.empty() || previous_end == diff.lines.size());
    for (const auto& line : diff.lines) {
        using K = git_client::LineKind;
        switch (line.kind) {
            case K::Added: require(!line.old_line && line.new_line); break;
            case K::Removed: require(line.old_line && !line.new_line); break;
            case K::Context: require(line.old_line && line.new_line); break;
            default: require(!line.old_line && !line.new_line); break;
        }
    }
    (void)git_client::language_of(text);
    return 0;
}
