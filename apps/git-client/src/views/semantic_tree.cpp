/*
 * Turns the application state and the rectangles the painted views stored into the flat list of
 * bindings that assistive tools and id lookups work from. semantic_bindings picks the parts that
 * suit the current screen and overlays, and the add_ helpers append to one shared vector, so the
 * order of the calls is the tree order. build_semantic_tree, semantic_child_bounds and
 * find_semantic_binding each build that list afresh instead of keeping a copy. Rectangles can be
 * older than the state they are paired with, so stored indices are checked against the present
 * lists before use.
 */
#include "views/semantic_tree.hpp"

#include <algorithm>
#include <utility>

#include "app/git_client_app.hpp"
#include "app/history_work.hpp"
#include "repository/utf8.hpp"
#include "views/commit_age.hpp"
#include "views/command_palette.hpp"
#include "views/root_keys.hpp"
#include "views/root_view.hpp"

namespace git_client {
namespace {

namespace a11y = vesk_ui::a11y;
using vesk_ui::widget::SemanticBinding;

// The words go into binding ids as well as being read by people: a staged a.txt gets
// "git.change.open:Staged:a.txt". Rewording one changes the ids that find_semantic_binding is
// asked for.
const char* area_name(ChangeArea area) {
    switch (area) {
        case ChangeArea::Staged: return "Staged";
        case ChangeArea::Unstaged: return "Unstaged";
        case ChangeArea::Untracked: return "Untracked";
    }
    return "";
}

// The result refers into `snapshot` and is valid only as long as that list is left alone. A pane
// target's index counts within the list returned here.
const std::vector<FileEntry>& entries_of(const RepoSnapshot& snapshot, ChangeArea area) {
    switch (area) {
        case ChangeArea::Staged: return snapshot.staged;
        case ChangeArea::Unstaged: return snapshot.unstaged;
        // Leaves the switch for the shared return below, so the function has a list to refer to
        // even for a value outside the enumeration.
        case ChangeArea::Untracked: break;
    }
    return snapshot.untracked;
}

// `rect` is written to the node and to the binding, so the two agree; it replaces whatever bounds
// the node came with, such as those of a node made by a text input.
void add(std::vector<SemanticBinding>& out, std::string id, const Rect& rect, a11y::AccessNode node) {
    node.bounds = rect;
    out.push_back(SemanticBinding{std::move(id), rect, std::move(node)});
}

// Does not test the rectangle, which suits targets recorded in a list. Controls with a fixed slot
// in the caches go through add_button_if_shown.
void add_button(std::vector<SemanticBinding>& out, std::string id, std::string label, const Rect& rect) {
    add(out, std::move(id), rect, a11y::AccessNode(a11y::role::kButton, std::move(label)));
}

// Stored control rectangles count only when they have an area.
void add_button_if_shown(std::vector<SemanticBinding>& out, std::string id, std::string label, const Rect& rect) {
    if (rect.is_present()) add_button(out, std::move(id), std::move(label), rect);
}

// A text input: its own node, or a text field with the fixed label.
void add_input(std::vector<SemanticBinding>& out, std::string id, const vesk_ui::widget::text_input::TextInput& input,
               const Rect& rect, const char* fallback_label) {
    if (!rect.is_present()) return;
    auto node = input.accessibility();
    add(out, std::move(id), rect,
        node ? std::move(*node) : a11y::AccessNode(a11y::role::kTextField, fallback_label));
}

// Numbers follow screen_number; 2 and anything else fall to the branches id. tab_label must keep
// the same cases, since both are called with the same tab's number.
const char* tab_id(int screen) {
    switch (screen) {
        case 0: return "git.screen.changes";
        case 1: return "git.screen.history";
        default: return "git.screen.branches";
    }
}

const char* tab_label(int screen) {
    switch (screen) {
        case 0: return "Changes";
        case 1: return "History";
        default: return "Branches & Remotes";
    }
}

// Pairs each target of the painted pane with the file it stands for now. File targets carry only
// an area and an index, so name, status and label are read from the current snapshot.
void add_pane_bindings(GitClientApp& app, std::vector<SemanticBinding>& out) {
    const auto& caches = app.views;
    const auto& snapshot = app.snapshot;
    for (const auto& target : caches.pane_targets) {
        const std::string area = area_name(target.area);
        switch (target.kind) {
            case PaneTarget::Kind::OpenFile:
            case PaneTarget::Kind::ToggleStage: {
                const auto& list = entries_of(snapshot, target.area);
                // The snapshot may have shrunk since the frame was painted: index 5 in a list that
                // now has 3 files has no entry. The break leaves only the switch, so the remaining
                // targets are still handled.
                if (target.index >= list.size()) break;
                const auto& entry = list[target.index];
                const std::string path = printable_name(entry.path);
                if (target.kind == PaneTarget::Kind::OpenFile) {
                    // Area and index must both match, because index 2 exists in the staged and the
                    // unstaged list alike.
                    const bool selected = app.selection && app.selection->list == target.area &&
                                          app.selection->index == target.index;
                    // The area is part of the id because one path can be staged and unstaged at
                    // once, which gives two rows for the same file.
                    add(out, "git.change.open:" + area + ":" + path, target.rect,
                        a11y::AccessNode(a11y::role::kListItem,
                                         "Open " + path + " diff, " + status_letter(entry.status), {}, {},
                                         selected));
                } else if (entry.status == FileStatus::Conflicted) {
                    // Staging a conflicted file marks it resolved; with markers left the
                    // first press only arms it.
                    const bool armed = app.armed_resolve == entry.path;
                    // The id stays the same when the control is armed and only the label changes,
                    // so the confirming press can find it by the id used for the first.
                    add_button(out, "git.change.Resolve:" + area + ":" + path,
                               armed ? "Stage " + path + " with conflict markers? Press again to stage"
                                     : "Mark " + path + " resolved (stage)",
                               target.rect);
                } else {
                    // Untracked files get "Stage" too. The verb is used in the id and the label,
                    // giving "git.change.Unstage:Staged:a.txt" for a staged file.
                    const std::string verb = target.area == ChangeArea::Staged ? "Unstage" : "Stage";
                    add_button(out, "git.change." + verb + ":" + area + ":" + path, verb + " " + path,
                               target.rect);
                }
                break;
            }
            case PaneTarget::Kind::StageAll:
                add_button(out, "git.changes.stage-all:" + area, "Stage all changes", target.rect);
                break;
            case PaneTarget::Kind::UnstageAll:
                add_button(out, "git.changes.unstage-all:" + area, "Unstage all changes", target.rect);
                break;
            case PaneTarget::Kind::Commit:
                add_button(out, "git.changes.commit", app.amend ? "Amend last commit" : "Commit staged changes",
                           target.rect);
                break;
            case PaneTarget::Kind::AmendToggle:
                // While amending, the commit button carries this same label; the check box role
                // and the id tell the two apart.
                add(out, "git.changes.amend", target.rect,
                    a11y::AccessNode(a11y::role::kCheckBox, "Amend last commit", {}, {}, app.amend));
                break;
            // semantic_bindings adds the message field after this function returns; a binding here
            // would list it twice.
            case PaneTarget::Kind::MessageInput: break;
        }
    }
}

void add_hunk_bindings(GitClientApp& app, std::vector<SemanticBinding>& out) {
    const bool staged = app.selection && app.selection->list == ChangeArea::Staged;
    for (const auto& target : app.views.hunk_targets) {
        // The id names the kind of action, not its direction: hunk 0 is "git.hunk:0:Toggle"
        // whether the label says stage or unstage.
        const char* kind = target.lines ? (target.discard ? "DiscardLines" : "ToggleLines")
                                        : (target.discard ? "Discard" : "Toggle");
        const std::string id = "git.hunk:" + std::to_string(target.hunk) + ":" + kind;
        // Discard is tested before `staged`, so a discard target keeps its wording in either list.
        // Without a selection `staged` is false and the label says "Stage".
        const char* label = target.lines ? (target.discard ? "Discard chosen lines"
                                            : staged      ? "Unstage chosen lines"
                                                          : "Stage chosen lines")
                            : target.discard ? "Discard hunk"
                            : staged         ? "Unstage hunk"
                                             : "Stage hunk";
        add_button(out, id, label, target.rect);
    }
    // Each changed line on screen can be chosen for line staging.
    const FileDiff* diff = app.selected_diff();
    for (const auto& target : app.views.line_targets) {
        // There may be no diff, or a shorter one than was painted; such targets are skipped.
        if (!diff || target.line >= diff->lines.size()) continue;
        const DiffLine& line = diff->lines[target.line];
        // An added line exists only in the new file, so it is numbered there; any other line takes
        // its number in the old file.
        const auto number = line.kind == LineKind::Added ? line.new_line : line.old_line;
        // The limit of 160 counts bytes and can split a multi-byte character, so the cut is made
        // before utf8_lossy and not after it. Shorter text is taken whole. A line without a number
        // gets an empty string in its place.
        const std::string label = std::string(line.kind == LineKind::Added ? "Added" : "Removed") + " line " +
                                  (number ? std::to_string(*number) : std::string()) + ": " + utf8_lossy(std::string_view(line.text).substr(0, 160));
        add(out, "git.line:" + std::to_string(target.line), target.rect,
            a11y::AccessNode(a11y::role::kCheckBox, label, {}, {}, target.chosen));
    }
}

void add_commit_bindings(GitClientApp& app, std::vector<SemanticBinding>& out) {
    const auto& caches = app.views;
    const auto& commits = listed_commits(app);
    // The row count is that of the whole list, not of the rows in view, so commits scrolled away
    // are bound too. It dates from the last painting, while `commits` is current, hence the two
    // limits.
    for (std::size_t i = 0; i < caches.commit_rows.size() && i < commits.size(); ++i) {
        const auto& commit = commits[i];
        auto node = a11y::AccessNode(a11y::role::kListItem,
                                     commit.summary + " by " + commit.author_name + ", " + commit_age(commit.time), {},
                                     {}, i == app.selected_commit);
        // A drawn row names where its summary went, so a reader can tell how much of it shows.
        const Rect summary = caches.commit_rows.summary(i);
        if (summary.is_present()) {
            // The label becomes a child of the row's node and not an entry in `out`, so it does
            // not shift the index of later bindings.
            node.children.push_back(a11y::AccessNode(a11y::role::kLabel, commit.summary, {}, summary));
        }
        // Keyed by commit id and not by row number, so the id stays with its commit when filtering
        // moves it to another row.
        add(out, "git.commit:" + commit.id, caches.commit_rows.row(i), std::move(node));
    }
}

// The selected commit's copy-id control and its changed-file rows.
void add_commit_detail_bindings(GitClientApp& app, std::vector<SemanticBinding>& out) {
    const auto& caches = app.views;
    const auto& listed = listed_commits(app);
    // The selection is an index into the listed commits: with 3 listed, a selection of 5 adds
    // nothing here, and neither does an empty list.
    if (app.selected_commit >= listed.size()) return;
    const CommitRow& commit = listed[app.selected_commit];
    add_button_if_shown(out, "git.commit.copy-id", "Copy commit id", caches.copy_commit_id);
    const CommitChanges* read = commit_changes_for(app, commit.id);
    // The copy control is already added by now, so it is offered even when there are no file
    // changes to list.
    if (!read) return;
    // history_work can be null, in which case no file counts as open.
    const auto open = app.history_work ? app.history_work->open_file : std::nullopt;
    for (std::size_t i = 0; i < caches.commit_file_rows.size() && i < read->files.size(); ++i) {
        const FileEntry& file = read->files[i];
        const std::string path = printable_name(file.path);
        // The open file is matched by its raw path; the printable form serves only for the id and
        // the label.
        add(out, "git.commit-file:" + path, caches.commit_file_rows[i],
            a11y::AccessNode(a11y::role::kListItem,
                             path + ", " + status_letter(file.status) + ", +" + std::to_string(file.added) +
                                 " -" + std::to_string(file.removed),
                             {}, {}, open && *open == file.path));
    }
}

// Branch targets carry their own name or stash index, so unlike the pane's file targets they need
// no lookup in the snapshot.
void add_branch_bindings(GitClientApp& app, std::vector<SemanticBinding>& out) {
    const auto& caches = app.views;
    for (const auto& target : caches.branch_targets) {
        switch (target.kind) {
            case BranchTarget::Kind::Remote:
                switch (target.remote) {
                    case RemoteKind::Fetch: add_button(out, "git.remote.fetch", "Fetch from remote", target.rect); break;
                    case RemoteKind::Pull: add_button(out, "git.remote.pull", "Pull from remote", target.rect); break;
                    case RemoteKind::Push: add_button(out, "git.remote.push", "Push to remote", target.rect); break;
                }
                // The breaks above leave only the inner switch; without this one a remote target
                // would fall through and also add a check-out button.
                break;
            case BranchTarget::Kind::Checkout:
                add_button(out, "git.branch.checkout:" + target.name, "Check out " + target.name, target.rect);
                break;
            case BranchTarget::Kind::Delete:
                // As with conflicted files, arming changes the label and not the id.
                add_button(out, "git.branch.delete:" + target.name,
                           target.armed ? "Delete unmerged " + target.name + "? Press again to delete"
                                        : "Delete " + target.name,
                           target.rect);
                break;
            // The braces give each stash case its own `index`; without them the later case labels
            // would jump past its initialisation, which C++ rejects.
            case BranchTarget::Kind::ApplyStash: {
                const std::string index = std::to_string(target.stash_index);
                add_button(out, "git.stash.apply:" + index, "Apply stash " + index, target.rect);
                break;
            }
            case BranchTarget::Kind::PopStash: {
                const std::string index = std::to_string(target.stash_index);
                add_button(out, "git.stash.pop:" + index, "Pop stash " + index, target.rect);
                break;
            }
            case BranchTarget::Kind::DropStash: {
                const std::string index = std::to_string(target.stash_index);
                add_button(out, "git.stash.drop:" + index,
                           target.armed ? "Drop stash " + index + "? Press again to drop" : "Drop stash " + index,
                           target.rect);
                break;
            }
        }
    }
    add_input(out, "git.new-branch-name", app.branch_input, caches.branch_input, "New branch name");
    add_button_if_shown(out, "git.create-branch", "Create branch", caches.branch_button);
}

}  // namespace

// The order of the additions matters: a binding's position is the path semantic_child_bounds
// takes, and the first of two equal ids is the one found. Controls that are not shown take no
// position, so an index holds only while the state and the stored rectangles stay as they are.
std::vector<SemanticBinding> semantic_bindings(GitClientApp& app) {
    std::vector<SemanticBinding> out;
    const auto& caches = app.views;
    if (app.no_repository) {
        add_input(out, "git.open-path", app.path_input, caches.path_input, "Repository path");
        add_button_if_shown(out, "git.open-repository", "Open repository", caches.open_button);
        for (const auto& [path, rect] : caches.recent_targets) {
            add_button(out, "git.recent:" + path, "Open recent repository " + path, rect);
        }
        // Without a repository the list ends here, so nothing below can offer controls from
        // rectangles left by an earlier screen.
        return out;
    }

    const int screen = screen_number(app);
    const bool nav_open = navigation_open(app);
    const bool overlay = overlay_navigation_open(app);
    // Kept outside the overlay test below, so the pane can be closed again while it covers the
    // content.
    add_button_if_shown(out, "git.navigation-toggle",
                        nav_open ? "Hide repository navigation" : "Show repository navigation",
                        caches.navigation_toggle);
    // An open overlay pane hides the status line, tabs and diff controls, so they are left out.
    if (!overlay) {
        if (caches.status_line.is_present()) {
            auto status = a11y::AccessNode(a11y::role::kStatus, caches.status_text, caches.status_text);
            if (auto cause = app.shown_status_cause()) status = std::move(status).with_description(*cause);
            add(out, "git.status", caches.status_line, std::move(status));
        }
        add_button_if_shown(out, "git.status.dismiss", "Dismiss message", caches.status_dismiss);
        add_button_if_shown(out, "git.merge.abort", app.abort_merge_armed ? "Confirm abort merge" : "Abort merge",
                            caches.abort_merge);
        for (const auto& tab : caches.tabs) {
            add(out, tab_id(tab.screen), tab.rect,
                a11y::AccessNode(a11y::role::kTab, tab_label(tab.screen), {}, {}, tab.screen == screen));
        }
        add_button_if_shown(out, "git.diff-layout", "Diff layout", caches.layout_control);
        add_button_if_shown(out, "git.syntax-highlight", "Syntax highlighting", caches.syntax_toggle);
    }

    if (screen == 0) {
        // The message field's rectangle stands for the whole pane: when it is empty, the pane's
        // targets are skipped along with the field.
        if (caches.commit_input.is_present()) {
            add_pane_bindings(app, out);
            add_input(out, "git.commit-message", app.commit_input, caches.commit_input, "Commit message");
        }
        // Hunk buttons are drawn whether or not the pane is shown.
        if (!overlay) add_hunk_bindings(app, out);
    } else if (screen == 1) {
        // history_work is dereferenced inside without a test of its own, so this relies on the
        // filter being open only when that object exists.
        if (history_filter_open(app)) {
            add_input(out, "git.history-filter", app.history_work->filter.input, caches.history_filter,
                      "Find commits");
        }
        // The list goes by its own painted flag and stays bound under an overlay, whereas the
        // detail beside it is dropped.
        if (caches.commit_list_painted) add_commit_bindings(app, out);
        if (!overlay) add_commit_detail_bindings(app, out);
    } else {
        // Needs no overlay test, as the pane slides over the content on screens 0 and 1 only.
        add_branch_bindings(app, out);
    }

    if (!overlay && screen == 0) {
        add_button_if_shown(out, "git.discard-file", "Discard file changes", caches.discard_file_button);
        add_button_if_shown(out, "git.show-whitespace",
                            app.settings.show_whitespace ? "Hide whitespace" : "Show whitespace",
                            caches.whitespace_toggle);
        add_button_if_shown(out, "git.wrap-lines",
                            app.settings.wrap_lines ? "Stop wrapping long lines" : "Wrap long lines",
                            caches.wrap_toggle);
    }
    if (app.palette.open) {
        add(out, "git.palette.query", caches.palette_card,
            a11y::AccessNode(a11y::role::kTextField, "Command palette", app.palette.query));
        // The entries are filtered now, but the rows were stored at the last painting, so they are
        // matched by key and not by position. A row whose entry has since been filtered out is
        // skipped.
        const auto entries = filtered_palette(app);
        for (const auto& [key, rect] : caches.palette_rows) {
            const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.key == key; });
            if (it == entries.end()) continue;
            const std::string risk = app.palette.armed == key ? "press again to confirm" : risk_text(it->spec.risk_level());
            // `highlighted` is compared with the position among all filtered entries, not among
            // the drawn rows: the fifth entry is 4 even if it is the first row drawn.
            add(out, "git.palette:" + key, rect,
                a11y::AccessNode(a11y::role::kButton, it->label, {}, {}, app.palette.highlighted ==
                                     static_cast<std::size_t>(it - entries.begin()))
                    .with_description(risk));
        }
    }
    if (app.shortcuts_shown) {
        std::string list;
        for (const auto& [keys, what] : shortcut_list()) list += keys + ": " + what + "\n";
        add(out, "git.shortcuts", caches.window, a11y::AccessNode(a11y::role::kLabel, "Keyboard shortcuts", list));
    }
    return out;
}

// Work in progress takes precedence in the description: local work first, then a remote operation,
// and only then whether a repository is open.
vesk_ui::a11y::AccessNode build_semantic_tree(GitClientApp& app) {
    std::string description;
    if (app.local_work_busy()) {
        description = app.local_work_text();
    } else if (app.remote.in_flight()) {
        description = remote_running_text(app);
    } else if (app.no_repository) {
        description = "Open a repository";
    } else {
        description = "Repository changes, history, branches and remotes";
    }
    auto root = a11y::AccessNode(a11y::role::kWindow, "Git Client", {}, app.views.window)
                    .with_description(std::move(description));
    return vesk_ui::widget::semantic_action_bindings(std::move(root), semantic_bindings(app));
}

std::optional<Rect> semantic_child_bounds(GitClientApp& app, const std::vector<std::size_t>& path) {
    // Only direct children of the root have bounds here. An empty path gives none, and so does {3,
    // 0}, even where child 3 is a commit row with a summary label.
    if (path.size() != 1) return std::nullopt;
    auto bindings = semantic_bindings(app);
    if (path[0] >= bindings.size()) return std::nullopt;
    return bindings[path[0]].bounds;
}

std::optional<SemanticBinding> find_semantic_binding(GitClientApp& app, std::string_view id) {
    // The temporary vector lives until the loop ends, so the match can be moved out of it; the
    // caller gets its own binding.
    for (auto& binding : semantic_bindings(app)) {
        if (binding.id == id) return std::move(binding);
    }
    return std::nullopt;
}

}  // namespace git_client
