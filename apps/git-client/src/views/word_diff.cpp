/*
 * Finds the words that differ between a removed line and its added partner, as byte ranges for
 * highlighting. Both lines are cut into tokens, their common ends are skipped, and a longest
 * common subsequence over the middle decides which tokens changed; those are then merged into
 * spans. Pairing runs once over a whole diff, while the cache compares a pair only when one of its
 * lines is first asked for. Tokens are views into the line's text, and span offsets are computed
 * from their addresses.
 */
#include "views/word_diff.hpp"

#include <algorithm>
#include <cstdint>

namespace git_client {
namespace {

// Lines longer than this are compared as wholes: the table below is quadratic.
constexpr std::size_t kMaxTokens = 600;
// Share of the longer line that must stay the same for highlights to show.
constexpr double kMinCommonShare = 0.35;

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 character is never split between
// tokens.
bool word_byte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool space_byte(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Words (letters, digits, underscores and whole non-ASCII characters), runs
// of blanks, and single punctuation characters.
std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // Each pass takes at least one byte and leaves no gap: `x = f(1)` gives `x`, blank, `=`,
    // blank, `f`, `(`, `1`, `)`. Later steps rely on tokens being non-empty and touching.
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        std::size_t end = at + 1;
        if (word_byte(c)) {
            while (end < text.size() && word_byte(static_cast<unsigned char>(text[end]))) ++end;
        } else if (space_byte(c)) {
            while (end < text.size() && space_byte(static_cast<unsigned char>(text[end]))) ++end;
        }
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Marks the tokens of a and b that are not part of a longest common subsequence.
void mark_changed(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                  std::vector<bool>& a_changed, std::vector<bool>& b_changed) {
    const std::size_t n = a.size(), m = b.size();
    // lengths[i][j]: the LCS of a[i..] and b[j..].
    std::vector<std::uint16_t> lengths((n + 1) * (m + 1), 0);
    // Sixteen bits hold each length because the caller refuses more than kMaxTokens tokens a side;
    // at 600 by 600 the table takes about 700 KB.
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return lengths[i * (m + 1) + j]; };
    // Filled from the end backwards, since a cell reads the row below and the column to its right.
    // The extra last row and column stay zero and stand for an exhausted side.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = a[i] == b[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                    : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0, j = 0;
    // Follows the table from the front; on a tie the token of a is marked first. For a = `x y` and
    // b = `y x`, ignoring blanks, x of a is marked, y matches, and the remaining x of b is marked
    // after the loop.
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            a_changed[i++] = true;
        } else {
            b_changed[j++] = true;
        }
    }
    while (i < n) a_changed[i++] = true;
    while (j < m) b_changed[j++] = true;
}

// Adjacent changed tokens become one span; a blank between two changed
// tokens joins them, so a changed phrase reads as one.
std::vector<ChangedSpan> spans_of(const std::vector<std::string_view>& tokens, const std::vector<bool>& changed,
                                  std::string_view line, std::size_t& unchanged_bytes) {
    std::vector<ChangedSpan> out;
    unchanged_bytes = 0;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        // Holds only while the tokens are views into this very `line`; a copy of the text would
        // make the subtraction meaningless.
        const std::size_t from = static_cast<std::size_t>(tokens[t].data() - line.data());
        const std::size_t to = from + tokens[t].size();
        if (!changed[t]) {
            // For `foo bar` against `baz qux` the blank matches but sits between changed words, so
            // each side gets the single span [0, 7). A bridged blank is not counted as unchanged.
            const bool bridge = space_byte(static_cast<unsigned char>(tokens[t][0])) && t > 0 && changed[t - 1] &&
                                t + 1 < tokens.size() && changed[t + 1];
            if (!bridge) {
                unchanged_bytes += tokens[t].size();
                continue;
            }
        }
        if (!out.empty() && out.back().to == from) {
            out.back().to = to;
        } else {
            out.push_back({from, to});
        }
    }
    return out;
}

}  // namespace

WordChanges word_changes(std::string_view removed, std::string_view added) {
    if (removed == added) return {};
    const auto a = tokens_of(removed);
    const auto b = tokens_of(added);
    // The common ends are cheap to skip and usually most of a line.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    std::size_t tail = 0;
    // The bounds subtract head so that no token is counted at both ends. With `a a` against `a`,
    // the head takes the only token of the second line and the tail stays 0.
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const std::vector<std::string_view> a_mid(a.begin() + head, a.end() - tail);
    const std::vector<std::string_view> b_mid(b.begin() + head, b.end() - tail);
    std::vector<bool> a_changed(a.size(), false), b_changed(b.size(), false);
    if (a_mid.size() > kMaxTokens || b_mid.size() > kMaxTokens) return {};
    std::vector<bool> a_mid_changed(a_mid.size(), false), b_mid_changed(b_mid.size(), false);
    mark_changed(a_mid, b_mid, a_mid_changed, b_mid_changed);
    // Flags of the middle move back by head to line up with the full token lists; the skipped ends
    // stay unchanged.
    std::copy(a_mid_changed.begin(), a_mid_changed.end(), a_changed.begin() + static_cast<std::ptrdiff_t>(head));
    std::copy(b_mid_changed.begin(), b_mid_changed.end(), b_changed.begin() + static_cast<std::ptrdiff_t>(head));

    WordChanges out;
    std::size_t a_same = 0, b_same = 0;
    out.removed = spans_of(a, a_changed, removed, a_same);
    out.added = spans_of(b, b_changed, added, b_same);
    const std::size_t longer = std::max(removed.size(), added.size());
    // The two counts can differ, as a blank may be bridged on one side only, so the smaller one
    // decides. With 20 bytes on each side and 6 the same, 6 is below 0.35 * 20 = 7 and nothing is
    // highlighted.
    const std::size_t same = std::min(a_same, b_same);
    if (longer == 0 || double(same) < kMinCommonShare * double(longer)) return {};
    return out;
}

std::vector<std::size_t> pair_changed_lines(const FileDiff& diff) {
    const auto& lines = diff.lines;
    std::vector<std::size_t> partner(lines.size(), kNoPartner);
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].kind != LineKind::Removed) {
            ++i;
            continue;
        }
        // A run of removals (a "\ No newline" note may sit inside), then the additions after it.
        std::vector<std::size_t> removed, added;
        while (i < lines.size() && (lines[i].kind == LineKind::Removed || lines[i].kind == LineKind::Meta)) {
            if (lines[i].kind == LineKind::Removed) removed.push_back(i);
            ++i;
        }
        while (i < lines.size() && (lines[i].kind == LineKind::Added || lines[i].kind == LineKind::Meta)) {
            if (lines[i].kind == LineKind::Added) added.push_back(i);
            ++i;
        }
        // Pairs go by position, not likeness: removals at 3, 4 and 5 followed by additions at 6
        // and 7 give 3-6 and 4-7, while 5 keeps kNoPartner.
        for (std::size_t k = 0; k < removed.size() && k < added.size(); ++k) {
            partner[removed[k]] = added[k];
            partner[added[k]] = removed[k];
        }
    }
    return partner;
}

void WordDiffCache::adopt(const FileDiff& diff) {
    const DiffLine* first = diff.lines.empty() ? nullptr : diff.lines.data();
    // The diff is recognised by its address, first line and line count, without reading its text,
    // which keeps this check cheap enough for each lookup.
    if (diff_ == &diff && first_line_ == first && line_count_ == diff.lines.size()) return;
    diff_ = &diff;
    first_line_ = first;
    line_count_ = diff.lines.size();
    partner_ = pair_changed_lines(diff);
    done_.assign(line_count_, false);
    spans_.assign(line_count_, {});
}

// The returned reference points into spans_ or at the shared empty list, and stays usable until a
// different diff is adopted.
const std::vector<ChangedSpan>& WordDiffCache::spans(const FileDiff& diff, std::size_t index) {
    static const std::vector<ChangedSpan> none;
    adopt(diff);
    if (index >= line_count_ || partner_[index] == kNoPartner) return none;
    if (!done_[index]) {
        // Partners point at each other, so one comparison fills both lines. Both are marked done
        // even when the result is empty, which keeps a pair with too little in common from being
        // compared again.
        const std::size_t other = partner_[index];
        const bool removed = diff.lines[index].kind == LineKind::Removed;
        const std::size_t r = removed ? index : other, a = removed ? other : index;
        WordChanges changes = word_changes(diff.lines[r].text, diff.lines[a].text);
        spans_[r] = std::move(changes.removed);
        spans_[a] = std::move(changes.added);
        done_[r] = done_[a] = true;
    }
    return spans_[index];
}

}  // namespace git_client
