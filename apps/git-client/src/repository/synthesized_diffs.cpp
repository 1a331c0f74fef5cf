/*
 * Builds diffs that libgit2's repository diff does not supply in the wanted form, by writing patch
 * text in git's layout and handing it to parse_file_patch. For untracked and for conflicted paths,
 * the working file is read as git would store it, compared in memory with nothing or with our
 * side's blob, and printed below a hand-written header. The parsed result goes into the snapshot's
 * diffs under path and staged flag, and its line counts go to the matching list entry.
 * Intent-to-add paths need no new text: their existing diffs are dropped or marked in place. The
 * snapshot's file lists must be filled beforehand, since they decide which paths are visited.
 */
#include "repository/synthesized_diffs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "repository/git_handles.hpp"
#include "repository/utf8.hpp"

namespace git_client {
namespace {

// The hunks of a patch as text, without libgit2's file header: the callers
// write the header git would print for the case.
int on_patch_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
    auto* text = static_cast<std::string*>(payload);
    // libgit2 keeps the leading sign in `origin`, apart from the content, so it is put back here.
    // Hunk headers and the missing-newline notes already carry their full text and pass through
    // the default case unchanged.
    switch (line->origin) {
        case GIT_DIFF_LINE_FILE_HDR: return 0;
        case GIT_DIFF_LINE_ADDITION: text->push_back('+'); break;
        case GIT_DIFF_LINE_DELETION: text->push_back('-'); break;
        case GIT_DIFF_LINE_CONTEXT: text->push_back(' '); break;
        default: break;
    }
    // The content is not NUL-terminated, so its length has to come from content_len.
    text->append(utf8_lossy(std::string_view(line->content, line->content_len)));
    return 0;
}

std::string patch_body(git_patch* patch) {
    std::string text;
    if (patch != nullptr) git_patch_print(patch, on_patch_line, &text);
    return text;
}

// The base options for both kinds of synthesized diff; three context lines is also git's default.
git_diff_options patch_options() {
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 3;
    return options;
}

// A working-tree file as git stores it: a symbolic link is its target.
struct WorkFile {
    // Stays false for a missing path, a folder, a socket or other special file, and a link that
    // cannot be read.
    bool exists = false;
    // When set, `content` is empty and only `size` tells about the file.
    bool too_large = false;
    // Points at string literals only, so copies of the struct can share it.
    const char* mode = "100644";
    std::string content;
    std::uint64_t size = 0;
};

WorkFile read_work_file(const std::string& full, std::size_t limit) {
    WorkFile file;
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as an existing
    // file.
    if (lstat(full.c_str(), &st) != 0) return file;
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(full.c_str(), target.data(), target.size());
        if (n < 0) return file;
        // readlink writes no terminator and returns the length. A target of 5 bytes gets a buffer
        // of 6 and is cut back to 5, so no NUL byte ends up in the diff.
        target.resize(static_cast<std::size_t>(n));
        file.exists = true;
        file.mode = "120000";
        file.content = std::move(target);
        file.size = file.content.size();
        return file;
    }
    if (!S_ISREG(st.st_mode)) return file;
    file.exists = true;
    // Git records only whether the owner may execute: 0744 becomes 100755, while 0654 becomes
    // 100644.
    file.mode = (st.st_mode & S_IXUSR) != 0 ? "100755" : "100644";
    file.size = static_cast<std::uint64_t>(st.st_size);
    // Checked before opening, so an oversized file costs no read. A file of exactly `limit` bytes
    // is still read.
    if (file.size > limit) {
        file.too_large = true;
        return file;
    }
    std::ifstream in(full, std::ios::binary);
    file.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return file;
}

// What the path's diff attribute says of its content, as git reads it: unset
// (`-diff`, `binary`) or a driver whose diff.<driver>.binary is on makes it
// binary; set makes it text whatever its bytes. libgit2 reads attributes only
// for diffs of a repository, not of buffers.
std::uint32_t attribute_flags(git_repository* repo, git_config* config, const std::string& path) {
    const char* value = nullptr;
    // Returning 0 adds no flag, which leaves libgit2 to judge binary or text from the bytes.
    if (git_attr_get(&value, repo, GIT_ATTR_CHECK_FILE_THEN_INDEX, path.c_str(), "diff") < 0) return 0;
    switch (git_attr_value(value)) {
        case GIT_ATTR_VALUE_FALSE: return GIT_DIFF_FORCE_BINARY;
        case GIT_ATTR_VALUE_TRUE: return GIT_DIFF_FORCE_TEXT;
        case GIT_ATTR_VALUE_STRING: {
            int binary = 0;
            // With `diff=png` the key is "diff.png.binary". A missing key, or one that is off,
            // falls back to judging by content.
            const std::string key = std::string("diff.") + value + ".binary";
            if (config != nullptr && git_config_get_bool(&binary, config, key.c_str()) == 0 && binary != 0) {
                return GIT_DIFF_FORCE_BINARY;
            }
            return 0;
        }
        default: return 0;
    }
}

// A side's name in a file header as git and libgit2 write it: in C-style
// quotes when it holds a control character, a quote, a backslash or a byte
// outside ASCII, so that a line feed in a name cannot split the header.
std::string header_name(const char* side, const std::string& path) {
    // The side prefix is part of the quoted text, so the opening quote comes before "a/" or "b/".
    const std::string name = side + path;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x7f && c != '"' && c != '\\';
    });
    if (plain) return name;
    std::string out = "\"";
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // `continue` moves on to the next character of the name, past the octal step below; only
        // `break` reaches it.
        switch (c) {
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\v': out += "\\v"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            // Three octal digits, always padded: byte 0xC3 (195) gives 3, 0 and 3, written \303.
            // The unsigned cast above keeps such bytes from turning negative.
            out += '\\';
            out += static_cast<char>('0' + (b >> 6));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
        }
    }
    return out + "\"";
}

std::string git_header(const std::string& path) {
    return "diff --git " + header_name("a/", path) + " " + header_name("b/", path) + "\n";
}

void store(RepoSnapshot& snapshot, std::vector<FileEntry>& list, const std::string& path, bool staged,
           const std::string& text) {
    // Lines are counted from the parsed diff, so this must come before the diff is moved into the
    // map below.
    FileDiff diff = parse_file_patch(path, language_of(path), text);
    std::uint32_t added = 0, removed = 0;
    for (const DiffLine& line : diff.lines) {
        if (line.kind == LineKind::Added) ++added;
        else if (line.kind == LineKind::Removed) ++removed;
    }
    // `path` may refer to a string inside this very list, and callers loop over the list while
    // calling. Only the counts are changed here, so both stay valid.
    for (FileEntry& entry : list) {
        if (entry.path != path) continue;
        entry.added = added;
        entry.removed = removed;
        break;
    }
    // Replaces a diff already held for the same path and side.
    snapshot.diffs.insert_or_assign(DiffKey{path, staged}, std::move(diff));
}

}  // namespace

std::unordered_set<std::string> intent_to_add_paths(git_repository* repo) {
    std::unordered_set<std::string> paths;
    GitPtr<git_index> index;
    if (git_repository_index(out_ptr(index), repo) < 0) return paths;
    const std::size_t count = git_index_entrycount(index.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index.get(), i);
        // The set holds its own copies, because the entry's path belongs to the index that is
        // released on return.
        if (entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0) paths.insert(entry->path);
    }
    return paths;
}

void add_untracked_diffs(git_repository* repo, RepoSnapshot& snapshot) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return;
    const git_diff_options untracked_options = patch_options();
    GitPtr<git_config> config;
    // One snapshot serves all files. If it cannot be taken, `config` is null and attribute_flags
    // ignores driver settings.
    if (!snapshot.untracked.empty() && git_repository_config_snapshot(out_ptr(config), repo) < 0) config.reset();
    // Shared by all untracked files in list order.
    std::size_t budget = kUntrackedDiffTotalLimit;
    for (const FileEntry& entry : snapshot.untracked) {
        // A directory entry is a nested repository: git shows no lines for it.
        if (entry.path.empty() || entry.path.back() == '/') continue;
        // With 300 bytes left, a regular file of 400 is only noted by its size. It takes nothing
        // from the budget, so a later one of 200 still gets its lines.
        WorkFile file = read_work_file(workdir + entry.path, std::min(kUntrackedDiffFileLimit, budget));
        if (!file.exists) continue;
        std::string text = git_header(entry.path) + "new file mode " + file.mode + "\n";
        if (file.too_large) {
            text += "Large file not shown (" + std::to_string(file.size) + " bytes)\n";
        } else {
            budget -= file.content.size();
            git_diff_options options = untracked_options;
            // Set on a per-file copy, so one file's forced binary or text does not carry over to
            // the next.
            options.flags |= attribute_flags(repo, config.get(), entry.path);
            GitPtr<git_patch> patch;
            // A null old side makes every line of the file an addition.
            if (git_patch_from_buffers(out_ptr(patch), nullptr, 0, entry.path.c_str(), file.content.data(),
                                       file.content.size(), entry.path.c_str(), &options) == 0) {
                const std::string body = patch_body(patch.get());
                // Only a patch with hunks gets the two name lines. An empty file has no hunk, and
                // a binary one prints a notice instead.
                if (body.rfind("@@", 0) == 0) text += "--- /dev/null\n+++ " + header_name("b/", entry.path) + "\n";
                text += body;
            }
        }
        store(snapshot, snapshot.untracked, entry.path, false, text);
        // `at` finds the key because store has just written it.
        snapshot.diffs.at(DiffKey{entry.path, false}).is_new = true;
    }
}

void fix_intent_to_add_diffs(git_repository* repo, RepoSnapshot& snapshot) {
    for (const std::string& path : intent_to_add_paths(repo)) {
        // An intent-to-add entry records a path without its content, so there is nothing staged to
        // show; the working-tree diff carries the whole file and is marked as new.
        snapshot.diffs.erase(DiffKey{path, true});
        if (auto it = snapshot.diffs.find(DiffKey{path, false}); it != snapshot.diffs.end()) it->second.is_new = true;
    }
}

void add_conflict_diffs(git_repository* repo, RepoSnapshot& snapshot) {
    const char* workdir = git_repository_workdir(repo);
    GitPtr<git_index> index;
    if (workdir == nullptr || git_repository_index(out_ptr(index), repo) < 0) return;
    const git_diff_options options = patch_options();
    for (const FileEntry& entry : snapshot.staged) {
        // Conflicted paths are looked for in the staged list, and their diffs are stored as staged
        // too.
        if (entry.status != FileStatus::Conflicted) continue;
        const git_index_entry* ancestor = nullptr;
        const git_index_entry* ours = nullptr;
        const git_index_entry* theirs = nullptr;
        // The three entries point into `index`, which must stay alive and unchanged while they are
        // used. A null one means that side lacks the file.
        if (git_index_conflict_get(&ancestor, &ours, &theirs, index.get(), entry.path.c_str()) < 0) continue;
        GitPtr<git_blob> our_blob;
        if (ours != nullptr && git_blob_lookup(out_ptr(our_blob), repo, &ours->id) < 0) continue;
        const WorkFile file = read_work_file(workdir + entry.path, kUntrackedDiffFileLimit);

        std::string text = git_header(entry.path);
        // No blob on our side, as when we deleted the file and they changed it, makes the working
        // file read as new.
        if (our_blob == nullptr && file.exists) text += std::string("new file mode ") + file.mode + "\n";
        if (our_blob != nullptr && !file.exists) text += "deleted file mode 100644\n";
        if (file.too_large) {
            text += "Large file not shown (" + std::to_string(file.size) + " bytes)\n";
        } else {
            GitPtr<git_patch> patch;
            // A null blob stands for an empty old side, and the null new blob in the other call
            // turns every line of ours into a deletion.
            const int rc = file.exists ? git_patch_from_blob_and_buffer(out_ptr(patch), our_blob.get(),
                                                                         entry.path.c_str(), file.content.data(),
                                                                         file.content.size(), entry.path.c_str(),
                                                                         &options)
                                       : git_patch_from_blobs(out_ptr(patch), our_blob.get(), entry.path.c_str(),
                                                              nullptr, entry.path.c_str(), &options);
            if (rc == 0) {
                const std::string body = patch_body(patch.get());
                if (body.rfind("@@", 0) == 0) {
                    text += "--- " + (our_blob != nullptr ? header_name("a/", entry.path) : std::string("/dev/null")) + "\n";
                    text += "+++ " + (file.exists ? header_name("b/", entry.path) : std::string("/dev/null")) + "\n";
                }
                text += body;
            }
        }
        store(snapshot, snapshot.staged, entry.path, true, text);
    }
}

}  // namespace git_client
