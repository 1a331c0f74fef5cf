// What the framework asks of the application each frame: synchronisation,
// layout, frame requests, input, painting, the semantic tree and actions,
// and the resource tree.
#include "actions/git_client_operation.hpp"
#include "actions/resource_tree.hpp"
#include "app/git_client_app.hpp"
#include "app/history_work.hpp"
#include "app/root_view_hooks.hpp"
#include "remote/remote_worker.hpp"
#include "settings/recent_repositories.hpp"

namespace git_client {

std::string GitClientApp::app_name() const { return "GitClientApp"; }

// The same kind that execute_operation compares with, so the framework's operations and the app's
// test agree.
std::vector<std::string> GitClientApp::operation_kinds() const { return {std::string(kGitClientOperationKind)}; }

// Finished background work is taken in before the settings and the recent list are handled, so a
// repository that has just changed is recorded in the same pass.
void GitClientApp::sync_with_document(durable_store::Document& document) {
    // Kept without ownership for resource_tree, which runs outside this call; the document has to
    // stay alive until then.
    document_ = &document;
    poll_remote();
    poll_local_work();
    poll_history_work(*this);
    watch_repository();
    poll_reload();
    reconcile_settings(SettingsSyncState{settings, settings_synced, layout_forced}, document);
    // The comparison keeps the document from being written on each pass: a repository is recorded
    // once, when it becomes the current one.
    if (repository_path && !no_repository && *repository_path != remembered_repository) {
        remember_recent_repository(document, *repository_path);
        remembered_repository = *repository_path;
    }
    // Read after the write above, so the list already reflects the current repository.
    recent_repositories = read_recent_repositories(document);
}

// The pane mode depends on the width, so it is judged again with each new box.
void GitClientApp::layout(const vesk_ui::Rect& box) {
    content = box;
    update_pane_mode();
}

bool GitClientApp::needs_more_frames() const {
    // The flap is still moving as long as it has not reached the position that pane_target_open
    // asks for.
    if (!pane.flap.settled(pane_target_open() ? 1.0 : 0.0)) return true;
    if (needs_frames(remote)) return true;
    if (history_work_busy(*this)) return true;
    return commit_input.needs_frames() || branch_input.needs_frames() || path_input.needs_frames();
}

bool GitClientApp::handle_event(const vesk_ui::event::Event& event, double scale) {
    namespace ev = vesk_ui::event;
    // Whatever changed while the window was in the background shows when it comes back.
    if (const auto* focus = std::get_if<ev::FocusChange>(&event); focus && focus->focused) reread_on_focus();
    // Releases and the state without a repository are excluded, as there is nothing to read again.
    if (const auto* key = std::get_if<ev::KeyEvent>(&event); key && key->pressed && !no_repository) {
        const bool ctrl_only = key->modifiers.ctrl && !key->modifiers.alt && !key->modifiers.meta;
        if ((key->key == ev::Key::Other && key->text == "F5") || (ctrl_only && key->key == ev::Key::Character && key->text == "r")) {
            // The key is used up here, so a focused input does not receive it as well.
            reread();
            return true;
        }
    }
    return root_view::handle_event(*this, event, scale);
}

void GitClientApp::paint(vesk_ui::PaintContext& context) { root_view::paint(*this, context); }
bool GitClientApp::prepare_ahead(vesk_ui::PaintContext& context) { return root_view::prepare_ahead(*this, context); }

vesk_ui::a11y::AccessNode GitClientApp::semantic_tree() { return root_view::semantic_tree(*this); }

// Text inputs are served first, because they accept actions with data. Other controls accept only
// plain actions, which are carried out as a press.
bool GitClientApp::perform_semantic_action(const std::string& target_id, const vesk_ui::SemanticAction& action) {
    const bool plain = !action.has_data();
    const int code = action.code();
    FocusedInput input = FocusedInput::None;
    if (target_id == "git.open-path") input = FocusedInput::Path;
    if (target_id == "git.commit-message") input = FocusedInput::Commit;
    if (target_id == "git.new-branch-name") input = FocusedInput::Branch;
    if (input != FocusedInput::None) {
        // These two codes go through set_focus, which also takes the focus from the other inputs;
        // the remaining actions are left to the input itself.
        if (plain && (code == 0 || code == 1)) {
            set_focus(input);
        } else {
            // input_for returns null only for None, which the enclosing test has ruled out.
            input_for(input)->perform_action(action);
        }
        return true;
    }
    if (!plain || (code != 0 && code != 2)) return false;
    if (target_id == "git.open-repository" && no_repository) {
        open_from_path_input();
        return true;
    }
    // A control that is not drawn has no bounds and is refused. Otherwise the press lands on its
    // centre and takes the same route as a pointer press.
    const auto bounds = root_view::find_binding(*this, target_id);
    if (!bounds) return false;
    const vesk_ui::Point centre = bounds->center();
    root_view::press(*this, centre.x, centre.y);
    return true;
}

std::optional<vesk_actions::Resource> GitClientApp::resource_tree() {
    if (no_repository) return std::nullopt;
    if (document_) return build_resources(snapshot, *document_);
    // Before the first synchronisation no document is known: the labels follow the defaults.
    durable_store::Document empty = durable_store::Document::in_memory();
    // The document lives only for this call, so the resources must not keep a reference to it.
    return build_resources(snapshot, empty);
}

}  // namespace git_client
