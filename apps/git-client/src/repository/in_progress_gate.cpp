#include "repository/in_progress_gate.hpp"

#include "repository/repo_state.hpp"

namespace git_client {
namespace {

std::string state_refusal(InProgress kind) {
    switch (kind) {
        case InProgress::Merging: return "A merge is in progress; commit or abort it first";
        case InProgress::Rebasing:
            return "A rebase is in progress; finish or abort it with git first (git rebase --continue or --abort)";
        case InProgress::CherryPicking:
            return "A cherry-pick is in progress; commit the resolution or abort it with git first "
                   "(git cherry-pick --abort)";
        case InProgress::Reverting:
            return "A revert is in progress; commit the resolution or abort it with git first (git revert --abort)";
        case InProgress::Applying:
            return "Patches are being applied (git am); finish or abort it with git first (git am --continue or "
                   "--abort)";
        case InProgress::Bisecting:
        case InProgress::None: break;
    }
    return {};
}

}  // namespace

std::optional<std::string> refusal_while_in_progress(git_repository* repo, GatedOperation operation) {
    const InProgress kind = read_state(repo).kind;
    // A bisection only moves HEAD between commits: switching and stashing are fine.
    if (kind == InProgress::None || kind == InProgress::Bisecting) return std::nullopt;
    switch (operation) {
        case GatedOperation::SwitchBranch:
        case GatedOperation::SaveStash:
            // The switch would leave the operation's state behind on another branch;
            // a stash cannot hold the state, which a reset to HEAD would drop.
            return state_refusal(kind);
        case GatedOperation::ApplyStash:
            // Outside a rebase or a patch series, applying is checked like git's
            // (conflicted files refuse it); within one it would mix into its commits.
            if (kind == InProgress::Rebasing || kind == InProgress::Applying) return state_refusal(kind);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace git_client
