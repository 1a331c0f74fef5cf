#include "repository/diff_collect.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "repository/utf8.hpp"

namespace git_client {
// Falls back to the old path when the new one is null. Patch grouping and the delta flags in
// collect_diffs both take their key from here, so their lookups agree.
std::string_view delta_path(const git_diff_delta* delta) {
    const char* p = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    return p != nullptr ? std::string_view(p) : std::string_view();
}

namespace {

// Per-file patch texts in first-seen order, with a cache for the file being printed.
// A type change comes as a deletion and an addition of one path, which libgit2
// prints in delta order; rename detection may reorder the deltas, so the
// deletion's text is kept apart and put first, as git prints them and as a
// diff of that path alone gives them (hunks are named by their index in it).
struct PatchTexts {
    std::vector<std::pair<std::string, std::string>> files;  // (path, text)
    std::vector<std::vector<std::uint64_t>> digests;         // per file, per hunk
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> deletions;  // per file: text, digests
    std::unordered_map<std::string, std::size_t> index;
    const git_diff_delta* last_delta = nullptr;
    std::string* last_text = nullptr;
    std::vector<std::uint64_t>* last_digests = nullptr;

    std::string* text_for(const git_diff_delta* delta) {
        if (delta == last_delta) return last_text;
        last_delta = delta;
        // Keyed by the name's real bytes, like the status lists.
        std::string key(delta_path(delta));
        if (key.empty()) {
            last_text = nullptr;
            return nullptr;
        }
        auto [it, inserted] = index.try_emplace(key, files.size());
        if (inserted) {
            files.emplace_back(std::move(key), std::string());
            digests.emplace_back();
            deletions.emplace_back();
        }
        if (delta->status == GIT_DELTA_DELETED) {
            last_text = &deletions[it->second].first;
            last_digests = &deletions[it->second].second;
        } else {
            last_text = &files[it->second].second;
            last_digests = &digests[it->second];
        }
        return last_text;
    }

    // Each file's text with its deletion first.
    void join() {
        for (std::size_t f = 0; f < files.size(); ++f) {
            auto& [text, hunks] = deletions[f];
            if (text.empty()) continue;
            files[f].second.insert(0, text);
            digests[f].insert(digests[f].begin(), hunks.begin(), hunks.end());
        }
    }
};

// FNV-1a over the origin and raw content of every line of a hunk.
void mix_digest(std::vector<std::uint64_t>& digests, const git_diff_line& line) {
    constexpr std::uint64_t kBasis = 14695981039346656037ull, kPrime = 1099511628211ull;
    // A hunk header starts a new digest and is then hashed itself, so the same content at other
    // line numbers gives another digest. File header lines before the first hunk find no digest
    // and are skipped.
    if (line.origin == GIT_DIFF_LINE_HUNK_HDR) digests.push_back(kBasis);
    if (digests.empty()) return;
    std::uint64_t h = digests.back();
    h = (h ^ static_cast<unsigned char>(line.origin)) * kPrime;
    for (std::size_t i = 0; i < line.content_len; ++i) h = (h ^ static_cast<unsigned char>(line.content[i])) * kPrime;
    digests.back() = h;
}

// Returning 0 tells libgit2 to go on printing, also for a delta without a path, whose lines are
// dropped.
int on_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line, void* payload) {
    auto* texts = static_cast<PatchTexts*>(payload);
    std::string* text = texts->text_for(delta);
    if (text == nullptr) return 0;
    // libgit2 marks a side above the size limit binary and never reads it.
    if (line->origin == GIT_DIFF_LINE_BINARY && (delta->flags & GIT_DIFF_FLAG_BINARY) != 0) {
        const std::uint64_t size = std::max(delta->old_file.size, delta->new_file.size);
        // Both sides count, so a file shrunk from 5 MiB to 1 KiB still gets the note. The note's
        // opening words are among the parser's header prefixes, which is how it survives as a Meta
        // line.
        if (size > kTrackedDiffFileLimit) {
            text->append("Large file not shown (" + std::to_string(size) + " bytes)\n");
            return 0;
        }
    }
    // Hashed before the UTF-8 replacement below, so two invalid bytes that look alike in the text
    // still give different digests.
    mix_digest(*texts->last_digests, *line);
    // libgit2 passes these three kinds without their prefix character; the parser relies on it to
    // tell them apart. Headers and other lines go in as they come.
    switch (line->origin) {
        case GIT_DIFF_LINE_ADDITION: text->push_back('+'); break;
        case GIT_DIFF_LINE_DELETION: text->push_back('-'); break;
        case GIT_DIFF_LINE_CONTEXT: text->push_back(' '); break;
        default: break;
    }
    // Content that is not UTF-8 keeps its line, with replacement characters.
    std::string_view content(line->content, line->content_len);
    if (is_valid_utf8(content)) text->append(content);
    else text->append(utf8_lossy(content));
    return 0;
}

// First entry of `list` for each path.
std::unordered_map<std::string_view, FileEntry*> first_by_path(std::vector<FileEntry>& list) {
    std::unordered_map<std::string_view, FileEntry*> map;
    map.reserve(list.size() * 2);
    for (FileEntry& entry : list) map.try_emplace(entry.path, &entry);
    return map;
}

}  // namespace

git_diff_options bounded_diff_options() {
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 3;
    options.max_size = static_cast<git_off_t>(kTrackedDiffFileLimit);
    return options;
}

std::vector<std::pair<std::string, std::string>> patch_texts(git_diff* diff,
                                                             std::vector<std::vector<std::uint64_t>>* hunk_digests) {
    PatchTexts texts;
    // A printing failure ends the collection; what was gathered is still used.
    git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, on_line, &texts);
    texts.join();
    if (hunk_digests != nullptr) *hunk_digests = std::move(texts.digests);
    return std::move(texts.files);
}

void collect_diffs(git_diff* diff, RepoSnapshot& snapshot, bool staged) {
    std::vector<std::vector<std::uint64_t>> digests;
    auto files = patch_texts(diff, &digests);

    // A type change (a file replaced by a symbolic link) comes as a deletion
    // and an addition of the same path, printed one after the other as git does.
    struct Deltas {
        bool added = false;
        bool deleted = false;
    };
    std::unordered_map<std::string, Deltas> kinds;
    const std::size_t deltas = git_diff_num_deltas(diff);
    kinds.reserve(deltas * 2);
    for (std::size_t i = 0; i < deltas; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff, i);
        // Flags add up over all deltas of a path, so a deletion plus an addition leaves both set.
        Deltas& d = kinds[std::string(delta_path(delta))];
        if (delta->status == GIT_DELTA_ADDED || delta->status == GIT_DELTA_UNTRACKED) d.added = true;
        if (delta->status == GIT_DELTA_DELETED) d.deleted = true;
    }

    auto staged_entries = first_by_path(snapshot.staged);
    auto unstaged_entries = first_by_path(snapshot.unstaged);
    auto untracked_entries = first_by_path(snapshot.untracked);

    for (std::size_t f = 0; f < files.size(); ++f) {
        auto& [path, text] = files[f];
        FileDiff file = parse_file_patch(path, language_of(path), text);
        // Bounded by both counts; a hunk without a digest keeps 0.
        for (std::size_t h = 0; h < file.hunks.size() && h < digests[f].size(); ++h) file.hunks[h].digest = digests[f][h];
        if (auto it = kinds.find(path); it != kinds.end()) {
            // The parser sees both "deleted file" and "new file" in a type change and sets both
            // flags. Here both are cleared, so the file counts as modified.
            const bool type_change = it->second.added && it->second.deleted;
            file.is_new = !type_change && (file.is_new || it->second.added);
            file.is_deleted = !type_change && (file.is_deleted || it->second.deleted);
        }
        std::uint32_t added = 0, removed = 0;
        for (const DiffLine& line : file.lines) {
            if (line.kind == LineKind::Added) ++added;
            else if (line.kind == LineKind::Removed) ++removed;
        }
        FileEntry* entry = nullptr;
        // A path can be in both the staged and unstaged lists with different counts, so `staged`
        // picks the list. For the working tree, an unstaged entry wins over an untracked one.
        if (staged) {
            if (auto it = staged_entries.find(path); it != staged_entries.end()) entry = it->second;
        } else if (auto it = unstaged_entries.find(path); it != unstaged_entries.end()) {
            entry = it->second;
        } else if (auto it2 = untracked_entries.find(path); it2 != untracked_entries.end()) {
            entry = it2->second;
        }
        if (entry != nullptr) {
            entry->added = added;
            entry->removed = removed;
        }
        DiffKey key{path, staged};
        // Collecting again for the same path and side replaces the earlier diff.
        snapshot.diffs.insert_or_assign(std::move(key), std::move(file));
    }
}

}  // namespace git_client
