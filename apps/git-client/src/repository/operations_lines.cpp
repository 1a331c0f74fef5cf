// Line-level staging works on file content, not on patches: the side of the
// hunk the change is made to (the index for staging and unstaging, the
// working file for discarding) is read, checked against the hunk line for
// line, and rewritten with only the chosen changes applied. Names therefore
// never need quoting, and the bytes written are the bytes seen.
#include "repository/operations_lines.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>

#include "repository/hunk_guard.hpp"
#include "repository/open_repository.hpp"
#include "repository/operations.hpp"
#include "repository/operations_common.hpp"
#include "repository/rename_source.hpp"
#include "repository/repo_paths.hpp"

namespace git_client {
namespace {

struct PatchLine {
    char origin = ' ';     // ' ', '+', '-', or one of libgit2's end-of-file notes
    std::string content;   // with its line feed when it has one
};

bool is_note(char origin) {
    return origin == GIT_DIFF_LINE_CONTEXT_EOFNL || origin == GIT_DIFF_LINE_ADD_EOFNL ||
           origin == GIT_DIFF_LINE_DEL_EOFNL;
}

// Splits content into lines that keep their line feeds; the last may lack one.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, stop - at));
        at = stop;
    }
    return out;
}

struct HunkRead {
    std::vector<PatchLine> lines;  // one per line after the header, notes included
    int old_start = 0, old_lines = 0, new_start = 0, new_lines = 0;
};

Expected<HunkRead, OperationError> read_hunk(git_diff* diff, const std::string& path, std::size_t index) {
    const std::size_t deltas = git_diff_num_deltas(diff);
    for (std::size_t d = 0; d < deltas; ++d) {
        const git_diff_delta* delta = git_diff_get_delta(diff, d);
        const char* p = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
        if (p == nullptr || path != p) continue;
        GitPtr<git_patch> patch;
        if (int rc = git_patch_from_diff(out_ptr(patch), diff, d); rc < 0 || !patch) {
            return unexpected(git_failure("diff " + path, rc));
        }
        if (index >= git_patch_num_hunks(patch.get())) break;
        const git_diff_hunk* hunk = nullptr;
        std::size_t count = 0;
        if (int rc = git_patch_get_hunk(&hunk, &count, patch.get(), index); rc < 0) {
            return unexpected(git_failure("diff " + path, rc));
        }
        HunkRead read{{}, hunk->old_start, hunk->old_lines, hunk->new_start, hunk->new_lines};
        for (std::size_t l = 0; l < count; ++l) {
            const git_diff_line* line = nullptr;
            if (int rc = git_patch_get_line_in_hunk(&line, patch.get(), index, l); rc < 0) {
                return unexpected(git_failure("diff " + path, rc));
            }
            read.lines.push_back({line->origin, std::string(line->content, line->content_len)});
        }
        return read;
    }
    return unexpected(plain_error(hunk_not_found(index, path)));
}

// The content with the chosen changes of the hunk applied, forwards (the
// old side becomes the new) or backwards; absent when the content no longer
// holds the hunk's side where the hunk says.
std::optional<std::string> apply_chosen(const std::string& content, const HunkRead& hunk,
                                        const std::set<std::size_t>& chosen, bool backwards) {
    const char kept = backwards ? '+' : '-';     // the side's own changed lines
    const char brought = backwards ? '-' : '+';  // the other side's
    std::vector<std::string> side, result;
    for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
        const PatchLine& line = hunk.lines[i];
        if (is_note(line.origin)) continue;
        const bool pick = chosen.contains(i);
        if (line.origin == ' ') {
            side.push_back(line.content);
            result.push_back(line.content);
        } else if (line.origin == kept) {
            side.push_back(line.content);
            if (!pick) result.push_back(line.content);
        } else if (line.origin == brought && pick) {
            result.push_back(line.content);
        }
    }
    const int start = backwards ? hunk.new_start : hunk.old_start;
    const int count = backwards ? hunk.new_lines : hunk.old_lines;
    const std::vector<std::string> base = split_lines(content);
    // A hunk that adds to an empty side names the line after which it adds.
    const std::size_t from = count == 0 ? static_cast<std::size_t>(std::max(start, 0))
                                        : static_cast<std::size_t>(std::max(start - 1, 0));
    if (side.size() != static_cast<std::size_t>(count) || from + side.size() > base.size()) return std::nullopt;
    if (!std::equal(side.begin(), side.end(), base.begin() + static_cast<std::ptrdiff_t>(from))) return std::nullopt;

    std::vector<std::string> lines(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(from));
    lines.insert(lines.end(), result.begin(), result.end());
    lines.insert(lines.end(), base.begin() + static_cast<std::ptrdiff_t>(from + side.size()), base.end());
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        // A last line without a line feed that no longer ends the file gets one.
        if (i + 1 < lines.size() && !lines[i].ends_with('\n')) out += '\n';
    }
    return out;
}

Expected<std::string, OperationError> index_content(git_repository* repo, git_index* index, const std::string& path) {
    const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
    if (entry == nullptr) return unexpected(plain_error(path + " is not in the index"));
    GitPtr<git_blob> blob;
    if (int rc = git_blob_lookup(out_ptr(blob), repo, &entry->id); rc < 0) {
        return unexpected(git_failure("read " + path + " from the index", rc));
    }
    return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                       static_cast<std::size_t>(git_blob_rawsize(blob.get())));
}

// Runs the file's filters (line endings, say) in one direction.
Expected<std::string, OperationError> filtered(git_repository* repo, const std::string& path, const std::string& data,
                                               git_filter_mode_t mode) {
    GitPtr<git_filter_list> filters;
    if (int rc = git_filter_list_load(out_ptr(filters), repo, nullptr, path.c_str(), mode, GIT_FILTER_DEFAULT);
        rc < 0) {
        return unexpected(git_failure("load the filters of " + path, rc));
    }
    if (!filters) return data;
    GitBuf out;
    if (int rc = git_filter_list_apply_to_buffer(&out.buf, filters.get(), data.data(), data.size()); rc < 0) {
        return unexpected(git_failure("filter " + path, rc));
    }
    return std::string(out.buf.ptr, out.buf.size);
}

Expected<std::string, OperationError> read_whole(const std::filesystem::path& file) {
    // Reading a directory throws from the stream.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return unexpected(plain_error(file.string() + " is not a regular file"));
    std::ifstream in(file, std::ios::binary);
    if (!in) return unexpected(plain_error("cannot read " + file.string()));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file through a new file beside it, keeping its mode, so a
// failed write never leaves it half written.
OpResult replace_file(const std::filesystem::path& file, const std::string& data) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return unexpected(plain_error(file.string() + " is not a regular file"));
    }
    const std::filesystem::path temporary = file.string() + ".git-client-new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return unexpected(plain_error("cannot write " + file.string()));
        }
    }
    ::chmod(temporary.c_str(), info.st_mode & 07777);
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return unexpected(plain_error("cannot replace " + file.string() + ": " + ec.message()));
    }
    return {};
}

// The kind of the file's change when it adds or deletes the whole file.
std::optional<git_delta_t> whole_file_change(git_diff* diff, const std::string& path) {
    for (std::size_t d = 0; d < git_diff_num_deltas(diff); ++d) {
        const git_diff_delta* delta = git_diff_get_delta(diff, d);
        const char* p = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
        if (p == nullptr || path != p) continue;
        if (delta->status == GIT_DELTA_ADDED || delta->status == GIT_DELTA_DELETED) return delta->status;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

OpResult apply_lines(const std::string& repo_path, const std::string& path, std::size_t hunk_index,
                     const std::vector<std::size_t>& lines, LineAction action, const FileDiff& seen) {
    if (lines.empty()) return unexpected(plain_error("no lines chosen"));
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
    if (has_conflict(index.get(), path)) {
        return unexpected(plain_error("cannot change lines of " + path + ": it has merge conflicts"));
    }

    OnePath spec(path);
    git_diff_options options = one_file_options(spec, 0);
    GitPtr<git_diff> shown;
    if (action == LineAction::Unstage) {
        GitPtr<git_tree> tree = head_tree(r);
        if (int rc = staged_file_diff(shown, r, tree.get(), index.get(), path); rc < 0) {
            return unexpected(git_failure("diff HEAD..index", rc));
        }
    } else {
        if (git_index_get_bypath(index.get(), path.c_str(), 0) == nullptr) {
            return unexpected(plain_error(path + " is not tracked yet: stage the whole file first"));
        }
        if (int rc = git_diff_index_to_workdir(out_ptr(shown), r, index.get(), &options); rc < 0) {
            return unexpected(git_failure("diff index..workdir", rc));
        }
    }
    if (auto refused = type_change_refusal(shown.get(), path, "change lines of")) return unexpected(std::move(*refused));
    if (auto refused = check_seen_hunk(shown.get(), path, hunk_index, seen)) return unexpected(std::move(*refused));
    auto hunk = read_hunk(shown.get(), path, hunk_index);
    if (!hunk) return unexpected(std::move(hunk.error()));

    // The seen hunk's lines after its header are the patch's lines, notes included.
    const DiffHunk& seen_hunk = seen.hunks[hunk_index];
    if (seen_hunk.end - seen_hunk.start - 1 != hunk->lines.size()) {
        return unexpected(plain_error(hunk_changed(hunk_index, path)));
    }
    std::set<std::size_t> chosen;
    for (const std::size_t line : lines) {
        const bool inside = line > seen_hunk.start && line < seen_hunk.end;
        const char origin = inside ? hunk->lines[line - seen_hunk.start - 1].origin : ' ';
        if (origin != '+' && origin != '-') {
            return unexpected(plain_error("line " + std::to_string(line) + " is not a change of hunk " +
                                          std::to_string(hunk_index) + " of " + path));
        }
        chosen.insert(line - seen_hunk.start - 1);
    }

    // A deleted file (and, unstaging, a file added in the index): choosing
    // every change of its hunk chooses the deletion or addition itself, as
    // staging the hunk records it, not a file left empty. Where the file is
    // gone there are no lines to keep some of.
    if (const auto whole = whole_file_change(shown.get(), path);
        whole && (*whole == GIT_DELTA_DELETED || action == LineAction::Unstage)) {
        std::size_t changes = 0;
        for (const PatchLine& line : hunk->lines) changes += line.origin == '+' || line.origin == '-' ? 1 : 0;
        // A staged rename's hunk comes here from apply_hunk: never back.
        if (chosen.size() == changes && !(action == LineAction::Unstage && staged_rename_source(r, path))) {
            return action == LineAction::Discard
                       ? discard_hunk(repo_path, path, hunk_index, seen)
                       : apply_hunk(repo_path, path, hunk_index, action == LineAction::Unstage, seen);
        }
        if (*whole == GIT_DELTA_DELETED && action == LineAction::Discard) {
            return unexpected(plain_error("cannot bring back only some lines of " + path +
                                          ": the file is deleted; discard the whole hunk"));
        }
        if (*whole == GIT_DELTA_DELETED && action == LineAction::Unstage) {
            return unexpected(plain_error("cannot unstage only some lines of " + path +
                                          ": its deletion is staged; unstage the whole hunk"));
        }
    }

    if (action == LineAction::Discard) {
        if (auto refused = link_refusal(r, index.get(), path, "discard lines of")) {
            return unexpected(std::move(*refused));
        }
        auto file = workdir_file(r, path);
        if (!file) return unexpected(plain_error("cannot discard lines of " + path + ": no such file"));
        auto raw = read_whole(*file);
        if (!raw) return unexpected(std::move(raw.error()));
        auto clean = filtered(r, path, *raw, GIT_FILTER_TO_ODB);
        if (!clean) return unexpected(std::move(clean.error()));
        auto changed = apply_chosen(*clean, *hunk, chosen, true);
        if (!changed) return unexpected(plain_error(hunk_changed(hunk_index, path)));
        auto smudged = filtered(r, path, *changed, GIT_FILTER_TO_WORKTREE);
        if (!smudged) return unexpected(std::move(smudged.error()));
        return replace_file(*file, *smudged);
    }

    auto content = index_content(r, index.get(), path);
    if (!content) return unexpected(std::move(content.error()));
    auto changed = apply_chosen(*content, *hunk, chosen, action == LineAction::Unstage);
    if (!changed) return unexpected(plain_error(hunk_changed(hunk_index, path)));
    git_index_entry entry = *git_index_get_bypath(index.get(), path.c_str(), 0);
    // The entry no longer matches the working file's stamps: git must look at its content again.
    entry.ctime = {};
    entry.mtime = {};
    entry.dev = entry.ino = entry.uid = entry.gid = 0;
    // Content staged for a file added with `git add -N` makes it a real entry,
    // as `git apply --cached` leaves it; kept, the mark would hide it from commits.
    entry.flags_extended &= static_cast<std::uint16_t>(~GIT_INDEX_ENTRY_INTENT_TO_ADD);
    if (int rc = git_index_add_from_buffer(index.get(), &entry, changed->data(), changed->size()); rc < 0) {
        return unexpected(git_failure("write " + path + " to the index", rc));
    }
    return write_index(index.get());
}

}  // namespace git_client
