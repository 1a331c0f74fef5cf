// Tracked files too large to show: their diffs say so with the size, without
// reading the contents, on both the working-tree and the staged side.
#include <gtest/gtest.h>

#include <algorithm>

#include "repo_test_util.hpp"
#include "repository/diff_collect.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Returns exactly the given number of bytes as lines of 80. For 1000 it appends 13 lines (1040
// bytes), cuts back to 1000 and makes the last byte a line feed, so the last line has 40 bytes.
// The size must be at least 1, because back() needs a character.
std::string text_of(std::size_t bytes, char fill) {
    std::string line(79, fill);
    line += '\n';
    std::string out;
    // The loop overshoots by less than one line, so this reserve covers the longest state.
    out.reserve(bytes + line.size());
    while (out.size() < bytes) out += line;
    out.resize(bytes);
    out.back() = '\n';
    return out;
}

// Compares whole line texts, so a note with another size or extra words does not count.
bool shows_note(const FileDiff& diff, const std::string& note) {
    return std::any_of(diff.lines.begin(), diff.lines.end(), [&](const DiffLine& l) { return l.text == note; });
}

TEST(LargeDiff, TrackedFilesAboveTheLimitAreNotRead) {
    TempDir dir;
    const fs::path w = dir / "w";
    git_init(w);
    const std::size_t big = kTrackedDiffFileLimit + 4096;
    write_file(w / "big.txt", text_of(1000, 'a'));
    write_file(w / "grown.txt", text_of(big, 'b'));
    write_file(w / "small.txt", text_of(2000, 'c'));
    write_file(w / "staged.txt", text_of(1000, 'd'));
    git(w, {"add", "."});
    git(w, {"commit", "-qm", "base"});
    write_file(w / "big.txt", text_of(big, 'e'));             // grows past the limit
    write_file(w / "grown.txt", text_of(1000, 'f'));          // the old side is the large one
    write_file(w / "small.txt", text_of(2000, 'c') + "x\n");  // an ordinary change
    // One byte more than the others, so the staged note cannot be mistaken for one with the size
    // of big.txt.
    write_file(w / "staged.txt", text_of(big + 1, 'g'));
    git(w, {"add", "staged.txt"});

    const RepoSnapshot s = repo_test::must_load(w);
    const std::string note = "Large file not shown (" + std::to_string(big) + " bytes)";
    EXPECT_TRUE(shows_note(s.diffs.at(DiffKey{"big.txt", false}), note));
    // The size named is that of the large side: grown.txt has just 1000 bytes on disk by now.
    EXPECT_TRUE(shows_note(s.diffs.at(DiffKey{"grown.txt", false}), note));
    EXPECT_TRUE(shows_note(s.diffs.at(DiffKey{"staged.txt", true}),
                           "Large file not shown (" + std::to_string(big + 1) + " bytes)"));
    for (const auto* key : {"big.txt", "grown.txt"}) {
        const FileDiff& d = s.diffs.at(DiffKey{key, false});
        EXPECT_TRUE(d.hunks.empty()) << key;
        // The 1000-byte side alone has 13 lines, so printing even that side would break this
        // bound.
        EXPECT_LT(d.lines.size(), 8u) << key;
    }
    // Under the limit nothing changes: the line counts are git's.
    const FileDiff& small = s.diffs.at(DiffKey{"small.txt", false});
    // 2000 bytes are exactly 25 full lines, so the added "x" is a pure addition: one hunk, 1
    // added, 0 removed.
    EXPECT_EQ(small.hunks.size(), 1u);
    auto entry = std::find_if(s.unstaged.begin(), s.unstaged.end(), [](const FileEntry& e) { return e.path == "small.txt"; });
    ASSERT_NE(entry, s.unstaged.end());
    EXPECT_EQ(std::to_string(entry->added) + "\t" + std::to_string(entry->removed) + "\tsmall.txt",
              git_line(w, {"diff", "--numstat", "--", "small.txt"}));
}

}  // namespace
