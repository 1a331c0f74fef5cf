// Opening another repository while one is open, and the recent list.
#include "app/git_client_app.hpp"

namespace git_client {

void GitClientApp::choose_another_repository() {
    if (no_repository) {
        set_focus(FocusedInput::Path);
        return;
    }
    choosing_repository = true;
    no_repository = true;
    status_message.reset();
    path_input.set_text(repository_path.value_or(""));
    set_focus(FocusedInput::Path);
}

void GitClientApp::cancel_choosing_repository() {
    if (!choosing_repository) return;
    // A repository still being read for the path input is not shown.
    ++open_request_;
    choosing_repository = false;
    no_repository = false;
    status_message.reset();
    set_focus(FocusedInput::None);
}

void GitClientApp::open_recent_repository(const std::string& path) {
    path_input.set_text(path);
    open_from_path_input();
}

}  // namespace git_client
