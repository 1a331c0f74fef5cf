#pragma once
// Branches & Remotes screen: top bar with HEAD, tracking state, branch
// creation and the remote buttons; four cards for branches, tags, stashes and
// remotes. Each card scrolls its own rows (wheel and scrollbar).
#include <string>

#include "repository/snapshot.hpp"
#include "views/view_context.hpp"

namespace git_client {

// Geometry of the top bar that the semantic tree and tests share.
inline constexpr double kBranchesTopBarHeight = 56.0;

// Rectangles of the branch name input and the Branch button for a content
// area; both empty when the input would be narrower than 60 or when no live
// repository is open.
struct BranchCreationRects {
    Rect input;
    Rect button;
};
BranchCreationRects branch_creation_rects(Rect content, bool live_repository);

// The top bar's tracking line: "{upstream}  ↑{ahead} ↓{behind}" for the HEAD
// branch ("no upstream" without one, "{upstream}  gone" when it no longer
// exists), "detached" when no branch is HEAD.
std::string branch_tracking_text(const RepoSnapshot& snapshot);

// What of a branch row's right-hand side fits beside its name in `available`
// width: the name keeps its full width (up to 120) before the ahead/behind
// counts are shown, and before the short id.
struct BranchRowFit {
    bool id = false;
    bool counts = false;
    double name_width = 0.0;
};
BranchRowFit fit_branch_row(double name_full, double available, double id_width, double counts_width);

}  // namespace git_client
