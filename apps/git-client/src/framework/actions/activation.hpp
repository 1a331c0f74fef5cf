#pragma once
// Activations of controls by id, as scripts and assistive tools send them.
// A control that stands for an operation (the application names it) runs
// that operation through lifecycle-aware dispatch with a fresh token, and the
// router follows the token to its end, reporting Running, then Succeeded or
// Failed; any other control gets the application's semantic action.
#include <optional>
#include <string>
#include <vector>

#include "framework/actions/action_offer.hpp"
#include "framework/actions/lifecycle.hpp"
#include "framework/events.hpp"

namespace vesk_ui {

class Application;

// The operation a control stands for.
struct BoundOperation {
    std::string kind;
    vesk_actions::OperationClass op_class = vesk_actions::OperationClass::Change;
    std::string encoded;
};

class ActivationRouter {
public:
    struct Report {
        std::string id;  // the control that was activated
        app_state::LifecycleStatus status;
    };

    // Runs the activation; answers whether anything handled it.
    bool activate(Application& app, const std::string& id, const SemanticAction& action);
    // Once per frame, after the application has synchronised: asks about
    // every operation still followed.
    void poll(Application& app);
    // The reports since the last call, oldest first (each is logged as well).
    std::vector<Report> take_reports();
    // An operation was started and has not ended yet.
    bool following() const { return !followed_.empty(); }

private:
    struct Followed {
        std::string id;
        app_state::LifecycleToken token;
    };
    void report(std::string id, app_state::LifecycleStatus status);

    std::vector<Followed> followed_;
    std::vector<Report> reports_;
};

}  // namespace vesk_ui
