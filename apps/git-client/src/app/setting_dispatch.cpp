/*
 * Carries view settings from the user's toggle to the stored document. Each flip changes the
 * setting in memory first, then sends the new value as an encoded action through a transport
 * queued on the outbox, and the outcome is reported. The registered handler is the receiving end:
 * it decodes the payload and applies it to the document. Sender and handler meet through the same
 * kind string.
 */
#include "app/setting_dispatch.hpp"

#include "app/git_client_app.hpp"
#include "framework/actions/dispatch.hpp"


namespace git_client {

void register_setting_handler(vesk_actions::ActionRegistry& registry) {
    registry.register_durable(std::string(kGitClientActionKind),
                              vesk_actions::typed_handler(
                                  [](const std::string& payload) { return decode_action(payload); },
                                  [](const GitClientAction& action, durable_store::Document& document) {
                                      return apply_setting_action(action, document);
                                  }));
}

void GitClientApp::dispatch_setting_action(const GitClientAction& action) {
    auto payload = encode_action(action);
    if (!payload) return;  // the four setting variants always encode
    vesk_actions::TypedAction typed = vesk_actions::typed_action_before(std::string(kGitClientActionKind), *payload);
    // Keeps the title already given to the typed action but names this application as the one
    // acting.
    const vesk_actions::ActionContext context{kActingAppId, kActingAppName, typed.context.title};
    const auto result = vesk_actions::dispatch_by_with_context(vesk_actions::LocalTransport::queued(outbox), typed,
                                                               context);
    vesk_actions::report_typed_action(typed, result);
}

void GitClientApp::flip_diff_layout() {
    // The user's own choice replaces a layout forced at start, and is stored.
    layout_forced = false;
    // Flipped before sending, so the action carries the new state: false becomes true and "split"
    // is sent.
    settings.split = !settings.split;
    diff_scroll = 0.0;
    diff_hscroll = 0.0;
    dispatch_setting_action(GitClientAction::SetDiffLayout{settings.split ? "split" : "unified"});
}

void GitClientApp::flip_syntax_highlight() {
    settings.syntax_highlight = !settings.syntax_highlight;
    dispatch_setting_action(GitClientAction::SetSyntaxHighlight{settings.syntax_highlight});
}

void GitClientApp::flip_show_whitespace() {
    settings.show_whitespace = !settings.show_whitespace;
    dispatch_setting_action(GitClientAction::SetShowWhitespace{settings.show_whitespace});
}

void GitClientApp::flip_wrap_lines() {
    settings.wrap_lines = !settings.wrap_lines;
    // Only the sideways offset is reset; unlike a layout change, the vertical position stays.
    diff_hscroll = 0.0;
    dispatch_setting_action(GitClientAction::SetWrapLines{settings.wrap_lines});
}

}  // namespace git_client
