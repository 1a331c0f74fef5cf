/*
 * Feeds literal patch text to parse_file_patch and paths to language_of, then compares the results
 * with expected values written out by hand; no repository or file is read. The parser turns text
 * into one flat list of lines, and each hunk refers to that list by a half-open index range. The
 * helpers build expected lines, so a change in numbering, kind or hunk index shows up as a
 * mismatch. Several inputs are malformed on purpose and fix the fallback behaviour.
 */
#include <gtest/gtest.h>

#include "repository/diff_model.hpp"

using namespace git_client;

namespace {
using Lines = std::vector<DiffLine>;
// Metadata has no line number on either side, and the expected hunk index is 0 even for a line
// that follows a hunk.
DiffLine meta(std::string t) { return {std::move(t), std::nullopt, std::nullopt, 0, LineKind::Meta}; }
DiffLine header(std::string t, std::size_t h) { return {std::move(t), std::nullopt, std::nullopt, h, LineKind::HunkHeader}; }
// `o` and `n` are the old and new line numbers and `h` is the zero-based hunk index. The text is
// given without its leading space, plus or minus, as the parser strips it.
DiffLine ctx(std::string t, std::uint32_t o, std::uint32_t n, std::size_t h = 0) { return {std::move(t), o, n, h, LineKind::Context}; }
DiffLine add(std::string t, std::uint32_t n, std::size_t h = 0) { return {std::move(t), std::nullopt, n, h, LineKind::Added}; }
DiffLine del(std::string t, std::uint32_t o, std::size_t h = 0) { return {std::move(t), o, std::nullopt, h, LineKind::Removed}; }
}  // namespace

TEST(ParseFilePatch, NewFileNumbersFromOne) {
    FileDiff d = parse_file_patch("a.rs", "rs",
                                  "diff --git a/a.rs b/a.rs\nnew file mode 100644\nindex 0000000..1111111\n"
                                  "--- /dev/null\n+++ b/a.rs\n@@ -0,0 +1,3 @@\n+one\n+two\n+three\n");
    EXPECT_TRUE(d.is_new);
    EXPECT_EQ(d.lines, (Lines{meta("diff --git a/a.rs b/a.rs"), meta("new file mode 100644"),
                              meta("index 0000000..1111111"), meta("--- /dev/null"), meta("+++ b/a.rs"),
                              header("@@ -0,0 +1,3 @@", 0), add("one", 1), add("two", 2), add("three", 3)}));
    ASSERT_EQ(d.hunks.size(), 1u);
    // Five metadata lines put the hunk header at index 5, and three additions make the exclusive
    // end 9. The old start is 1 although the header says `-0,0`.
    EXPECT_EQ(d.hunks[0], (DiffHunk{"", 5, 9, 1, 1}));
}

TEST(ParseFilePatch, HunkHeaderForms) {
    struct Case {
        std::string line;
        std::uint32_t old_start, new_start;
        std::string heading;
    };
    // A start that is missing, not numeric or too big for 32 bits becomes 1. The heading is what
    // follows the first closing `@@`, trimmed: `@@ a @@ b` gives `a @@ b`, and the three-at-sign
    // form leaves a stray `@`.
    const std::vector<Case> cases = {
        {"@@ -120,7 +120,8 @@ fn f(x: i32) -> i32 {", 120, 120, "fn f(x: i32) -> i32 {"},
        {"@@ -5 +5 @@", 5, 5, ""},
        {"@@ -3,2 +9,4 @@   spaced   ", 3, 9, "spaced"},
        {"@@@ -1,2 -1,2 +1,3 @@@", 1, 1, "@"},
        {"@@ -x +99999999999 @@", 1, 1, ""},
        {"@@", 1, 1, ""},
        {"@@ -7,1 +8,1 @@ a @@ b", 7, 8, "a @@ b"},
    };
    for (const auto& c : cases) {
        FileDiff d = parse_file_patch("f", "", c.line + "\n");
        ASSERT_EQ(d.hunks.size(), 1u) << c.line;
        EXPECT_EQ(d.hunks[0].old_start, c.old_start) << c.line;
        EXPECT_EQ(d.hunks[0].new_start, c.new_start) << c.line;
        EXPECT_EQ(d.hunks[0].header, c.heading) << c.line;
    }
}

// Inside a hunk only the first character marks the kind, so `---two dashes` is a removal of `--two
// dashes`, not a file header. Carriage returns are dropped, a wholly empty line counts as empty
// context, and the last line needs no newline.
TEST(ParseFilePatch, ContentLinesAndMarkers) {
    FileDiff d = parse_file_patch("f.txt", "txt",
                                  "diff --git a/f.txt b/f.txt\r\n--- a/f.txt\r\n+++ b/f.txt\r\n"
                                  "@@ -1,3 +1,3 @@\r\n keep\r\n---two dashes\r\n+new\r\n\r\n"
                                  "\\ No newline at end of file\n@@ -10,1 +10,1 @@ next\n-x\n+y");
    // The no-newline marker belongs to the line before it and takes no line number.
    DiffLine marker = meta("\\ No newline at end of file");
    EXPECT_EQ(d.lines, (Lines{meta("diff --git a/f.txt b/f.txt"), meta("--- a/f.txt"), meta("+++ b/f.txt"),
                              header("@@ -1,3 +1,3 @@", 0), ctx("keep", 1, 1), del("--two dashes", 2),
                              add("new", 2), ctx("", 3, 3), marker,
                              header("@@ -10,1 +10,1 @@ next", 1), del("x", 10, 1), add("y", 10, 1)}));
    ASSERT_EQ(d.hunks.size(), 2u);
    // The no-newline marker at index 8 still lies within this hunk, so the next one begins at 9.
    EXPECT_EQ(d.hunks[0], (DiffHunk{"", 3, 9, 1, 1}));
    EXPECT_EQ(d.hunks[1], (DiffHunk{"next", 9, 12, 10, 10}));
}

TEST(ParseFilePatch, NumbersAfterNoNewlineMarkerAndTypeChangeSections) {
    // "a\nb" without a final newline became "a\nc\nd\n".
    FileDiff d = parse_file_patch("f", "", "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,3 @@\n a\n-b\n"
                                           "\\ No newline at end of file\n+c\n+d\n");
    ASSERT_EQ(d.lines.size(), 9u);
    EXPECT_EQ(d.lines[6].kind, LineKind::Meta);
    EXPECT_EQ(d.lines[7], add("c", 2));
    EXPECT_EQ(d.lines[8], add("d", 3));

    // A file replaced by a symbolic link: git prints a deletion, then an addition.
    FileDiff t = parse_file_patch("l", "", "diff --git a/l b/l\ndeleted file mode 100644\n--- a/l\n+++ /dev/null\n"
                                           "@@ -1 +0,0 @@\n-x\ndiff --git a/l b/l\nnew file mode 120000\n"
                                           "--- /dev/null\n+++ b/l\n@@ -0,0 +1 @@\n+target\n"
                                           "\\ No newline at end of file\n");
    ASSERT_EQ(t.hunks.size(), 2u);
    // The second `diff --git` line closes the first hunk, which keeps the following `---
    // /dev/null` from being read as a removal. Hunk indexes run on across both sections, so
    // `target` is in hunk 1.
    EXPECT_EQ(t.hunks[0].end, 6u);
    EXPECT_EQ(t.lines[6], meta("diff --git a/l b/l"));
    EXPECT_EQ(t.lines[7].text, "new file mode 120000");
    EXPECT_EQ(t.lines[11], add("target", 1, 1));
}

TEST(ParseFilePatch, BinaryAndDeletedFiles) {
    FileDiff bin = parse_file_patch("i.png", "png",
                                    "diff --git a/i.png b/i.png\nindex 1..2 100644\nBinary files a/i.png and b/i.png differ\n");
    EXPECT_TRUE(bin.is_binary);
    EXPECT_TRUE(bin.hunks.empty());
    EXPECT_EQ(bin.lines.size(), 3u);
    for (const auto& l : bin.lines) EXPECT_EQ(l.kind, LineKind::Meta);

    FileDiff gone = parse_file_patch("g", "", "diff --git a/g b/g\ndeleted file mode 100644\nrandom noise\n"
                                              "@@ -1,2 +0,0 @@\n-a\n-b\n");
    EXPECT_TRUE(gone.is_deleted);
    EXPECT_EQ(gone.lines.size(), 5u);  // the noise line before the hunk is dropped
    EXPECT_EQ(gone.lines[3], del("a", 1));
    EXPECT_EQ(gone.lines[4], del("b", 2));
}

TEST(ParseFilePatch, EmptyAndHeaderlessInput) {
    EXPECT_TRUE(parse_file_patch("p", "", "").lines.empty());
    // Plus and minus lines count as content only after a hunk header; before one they are dropped.
    EXPECT_TRUE(parse_file_patch("p", "", "+orphan\n-orphan\n").lines.empty());
    // 4294967295 is the largest 32-bit value and is accepted as a start, so the second context
    // line wraps to 0.
    FileDiff d = parse_file_patch("p", "", "@@ -4294967295 +1 @@\n a\n b\n");
    EXPECT_EQ(d.lines[1].old_line, std::optional<std::uint32_t>(4294967295u));
    EXPECT_EQ(d.lines[2].old_line, std::optional<std::uint32_t>(0u));  // counters wrap
}

// Only the last dot in the file name counts: dots in directories, a sole leading dot and a
// trailing dot give no language. Lowercasing is limited to ASCII, so `ÄB` becomes `Äb`.
TEST(LanguageOf, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"src/Main.RS", "rs"}, {".gitignore", ""},     {"Makefile", ""},      {"a/b.c/d", ""},
        {"a/b/.env.local", "local"}, {"x.tar.GZ", "gz"}, {"dir.d/file.", ""}, {"Ünïcode.ÄB", "Äb"},
    };
    for (const auto& [path, lang] : cases) EXPECT_EQ(language_of(path), lang) << path;
}
