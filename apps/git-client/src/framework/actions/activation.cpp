/*
 * Routes an activation either to a lifecycle-aware operation or to the application's semantic
 * action. Started operations are kept with their token and asked about on each poll until they
 * end, while those that finish at once are reported directly. Every status goes through one
 * reporting step, which logs it and queues it until the caller takes the reports.
 */
#include "framework/actions/activation.hpp"

#include "framework/actions/log.hpp"
#include "framework/application.hpp"

namespace vesk_ui {

namespace {

bool plain_activation(const SemanticAction& action) {
    return !action.has_data() &&
           (action.kind == SemanticActionKind::Activate || action.kind == SemanticActionKind::Press);
}

}  // namespace

bool ActivationRouter::activate(Application& app, const std::string& id, const SemanticAction& action) {
    // Only a bare Activate or Press may stand for an operation; an action with data or of another
    // kind goes straight to the application.
    const std::optional<BoundOperation> bound = plain_activation(action) ? app.activation_operation(id) : std::nullopt;
    if (!bound) return app.perform_semantic_action(id, action);
    const auto token = app_state::LifecycleToken::generate();
    const LifecycleOutcome outcome = app.execute_operation_with_lifecycle(bound->kind, bound->op_class, bound->encoded, token);
    switch (outcome.kind) {
        case LifecycleOutcome::Kind::NotHandled:
            // A declined operation still gets its chance as a semantic action, and nothing is
            // followed or reported for it.
            return app.perform_semantic_action(id, action);
        case LifecycleOutcome::Kind::Started:
            // Recorded before polling, so that the poll below already asks about this token.
            followed_.push_back({id, token});
            // Whatever the application has to say at once (Running, or an early end).
            poll(app);
            return true;
        case LifecycleOutcome::Kind::Completed:
            report(id, app_state::Succeeded{});
            return true;
        case LifecycleOutcome::Kind::Failed:
            report(id, app_state::Failed{"vesk.operation_failed", outcome.message});
            return true;
    }
    return false;
}

void ActivationRouter::poll(Application& app) {
    for (std::size_t i = 0; i < followed_.size();) {
        auto status = app.lifecycle_status(followed_[i].token);
        if (!status) {
            // No status yet: the entry stays and is asked about again at the next poll.
            ++i;
            continue;
        }
        // Worked out before the status is moved into the report.
        const bool ended = !std::holds_alternative<app_state::Running>(*status);
        report(followed_[i].id, std::move(*status));
        if (ended) {
            // The index stays put, because erasing shifts the next entry into this place: with
            // entry 1 of three gone, the old entry 2 is now at 1.
            followed_.erase(followed_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

std::vector<ActivationRouter::Report> ActivationRouter::take_reports() {
    std::vector<Report> out;
    // The swap hands over the queue and leaves it empty, so each report is delivered once.
    out.swap(reports_);
    return out;
}

void ActivationRouter::report(std::string id, app_state::LifecycleStatus status) {
    if (const auto* running = std::get_if<app_state::Running>(&status)) {
        log::write(log::Level::Info, "operation running: " + id, running->message);
    } else if (const auto* failed = std::get_if<app_state::Failed>(&status)) {
        log::write(log::Level::Warning, "operation failed: " + id, failed->message);
    } else {
        log::write(log::Level::Info, "operation succeeded: " + id);
    }
    // Moved only after logging, which reads both the id and the message inside the status.
    reports_.push_back({std::move(id), std::move(status)});
}

}  // namespace vesk_ui
