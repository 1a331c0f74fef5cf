// Intra-line highlights: which words of paired lines are marked as changed.
#include <gtest/gtest.h>

#include <string>

#include "views/word_diff.hpp"

using namespace git_client;

namespace {

// The marked text of a line, each span in brackets.
std::string marked(std::string_view line, const std::vector<ChangedSpan>& spans) {
    std::string out;
    // `at` is the byte offset just past the last text copied. Spans must come in ascending order
    // without overlap: a span starting before `at` would make `span.from - at` wrap around, as
    // both are unsigned, and text would be copied twice.
    std::size_t at = 0;
    for (const auto& span : spans) {
        out.append(line.substr(at, span.from - at));
        out += "[" + std::string(line.substr(span.from, span.to - span.from)) + "]";
        at = span.to;
    }
    // Copies what follows the last span. With no spans this is the whole line, so an unmarked line
    // comes back unchanged.
    out.append(line.substr(at));
    return out;
}

// One removed/added pair and the bracketed form expected for each side; a side expected without
// brackets must yield no spans.
struct WordCase {
    const char* name;
    std::string removed, added;
    std::string removed_marked, added_marked;
};

}  // namespace

TEST(WordDiff, MarksOnlyTheChangedWords) {
    // A single 3000-letter word makes the line long while leaving it few words, so `c` and `e` are
    // still expected to be marked.
    const std::string long_a(3000, 'a');
    const std::vector<WordCase> cases = {
        {"one word", "let total = count + 1;", "let total = count + 2;", "let total = count + [1];",
         "let total = count + [2];"},
        {"renamed identifier", "fn read_file(path: &str)", "fn read_bytes(path: &str)", "fn [read_file](path: &str)",
         "fn [read_bytes](path: &str)"},
        {"inserted words join across a blank", "call(a, b)", "call(a, extra value, b)", "call(a, b)",
         "call(a, [extra value, ]b)"},
        {"non-ASCII words stay whole", "naïve café", "naïve crème", "naïve [café]", "naïve [crème]"},
        {"trailing blanks", "x = 1;", "x = 1;   ", "x = 1;", "x = 1;[   ]"},
        {"unrelated lines are not marked", "return the_answer;", "}", "return the_answer;", "}"},
        {"identical lines", "same", "same", "same", "same"},
        {"too long to compare", long_a + " b c d", long_a + " b e d", long_a + " b [c] d", long_a + " b [e] d"},
    };
    for (const auto& c : cases) {
        const WordChanges changes = word_changes(c.removed, c.added);
        EXPECT_EQ(marked(c.removed, changes.removed), c.removed_marked) << c.name;
        EXPECT_EQ(marked(c.added, changes.added), c.added_marked) << c.name;
    }
}

TEST(WordDiff, ManyTokensAreNotCompared) {
    std::string a, b;
    // Gives each side 2000 words, `w0 w1 ...` against `v0 v1 ...`, with no word in common.
    for (int i = 0; i < 2000; ++i) {
        a += "w" + std::to_string(i) + " ";
        b += "v" + std::to_string(i) + " ";
    }
    const WordChanges changes = word_changes(a, b);
    EXPECT_TRUE(changes.removed.empty());
    EXPECT_TRUE(changes.added.empty());
}

TEST(WordDiff, PairsRemovalsWithTheAdditionsAfterThem) {
    // Two removals meet one addition, with the no-newline marker between them, so the marker must
    // not keep "old one" from pairing with "new one".
    const FileDiff diff = parse_file_patch("f.txt", "text",
                                           "@@ -1,5 +1,5 @@\n"
                                           " keep\n"
                                           "-old one\n"
                                           "-old two\n"
                                           "\\ No newline at end of file\n"
                                           "+new one\n"
                                           " keep\n"
                                           "+only added\n"
                                           "-only removed\n");
    // `partner` runs parallel to `diff.lines`: each entry is the index of the paired line, or
    // `kNoPartner`.
    const auto partner = pair_changed_lines(diff);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < diff.lines.size(); ++i) {
        // Taking only removed lines puts the old text first and counts a pair once, even if its
        // added line points back.
        if (partner[i] != kNoPartner && diff.lines[i].kind == LineKind::Removed) {
            pairs.emplace_back(diff.lines[i].text, diff.lines[partner[i]].text);
        }
    }
    // The second removal has no partner; an addition before a removal pairs with nothing.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"old one", "new one"}));

    WordDiffCache cache;
    for (std::size_t i = 0; i < diff.lines.size(); ++i) {
        // Lines are found by their text, so the test does not depend on which index the parser
        // gives them.
        if (diff.lines[i].text == "new one") {
            EXPECT_EQ(marked("new one", cache.spans(diff, i)), "[new] one");
        }
        if (diff.lines[i].text == "old two") {
            EXPECT_TRUE(cache.spans(diff, i).empty());
        }
    }
}
