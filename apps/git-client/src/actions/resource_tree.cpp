/*
 * Turns a repository snapshot and the stored view settings into a tree of resources, each carrying
 * the actions that make sense for it. build_resources() makes the root, then one collection per
 * kind of entry, filled by the item helpers. Most offers go through offer(), which encodes the
 * finished operation while the tree is being built; offers that need typed text go through
 * parametrised(), which encodes only when the text arrives. Nothing is executed here: the tree
 * holds encoded requests, and it reflects the snapshot and settings as they were when it was
 * built.
 */
#include "actions/resource_tree.hpp"

#include "actions/git_client_action.hpp"
#include "actions/git_client_operation.hpp"
#include "actions/hex_text.hpp"
#include "repository/utf8.hpp"
#include "settings/view_settings.hpp"

namespace git_client {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionError;
using vesk_actions::ActionResult;
using vesk_actions::ActionSpec;
using vesk_actions::EncodedAction;
using vesk_actions::OperationClass;
using vesk_actions::Resource;
using vesk_actions::RiskLevel;
using Op = GitClientOperation;

// Text made up only of white space gives an empty string, which build_resources() relies on to
// choose its fallback label. Inner spaces stay: " my repo\n" becomes "my repo".
std::string trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(ws);
    return std::string(s.substr(first, last - first + 1));
}

// Values built from the snapshot. Text that is not valid UTF-8 cannot be
// encoded as JSON; such an offer is left out rather than sent garbled.
std::optional<EncodedAction> op_value(const GitClientOperation& op) {
    auto json = encode_operation(op);
    if (!json) return std::nullopt;
    return EncodedAction{std::string(kGitClientOperationKind), std::move(*json)};
}

EncodedAction action_value(const GitClientAction& action) {
    // Setting actions carry only fixed ASCII texts and booleans.
    auto json = encode_action(action);
    // Unlike op_value(), a failure here would not remove the offer but leave it with an empty
    // payload, so new settings with free text should not be sent this way.
    return EncodedAction{std::string(kGitClientActionKind), json ? std::move(*json) : std::string()};
}

// Encodes before building anything, so a failure leaves the resource unchanged. The shape function
// runs after the spec has been created for its class and can therefore adjust what the class set
// up; it must run before the spec is moved into the resource.
void offer(Resource& resource, std::string name, std::string label, const GitClientOperation& op,
           OperationClass cls, void (*shape)(ActionSpec&)) {
    auto value = op_value(op);
    if (!value) return;
    ActionSpec spec = ActionSpec::operation(std::move(name), std::move(label), std::move(*value), cls);
    shape(spec);
    resource.with_action(std::move(spec));
}

// The risk treatments the catalogue uses.
void class_default(ActionSpec&) {}
void no_confirmation(ActionSpec& s) { s.without_confirmation(); }
void low_risk(ActionSpec& s) { s.with_risk(RiskLevel::Low).without_confirmation(); }
void destructive(ActionSpec& s) { s.destructive(); }

// Builds an offer whose operation is incomplete until the user enters a text. Record must have a
// std::string as its first field, because the encoder writes the text there without knowing the
// field's name.
template <typename Record>
ActionSpec parametrised(std::string name, std::string label, vesk_actions::TextParameter parameter,
                        std::string what) {
    // The encoder is called after this function has returned, so it owns its copy of the text used
    // in error messages.
    auto encoder = [what = std::move(what)](const ActionArgs& args) -> ActionResult<EncodedAction> {
        Record record{};
        // For Commit this resolves to the message member, so the text "fix" becomes
        // {"Commit":{"message":"fix"}}. A missing argument becomes an empty string and is still
        // encoded; it is not refused at this point.
        record.*(std::get<0>(Record::fields()).member) = args.text("value").value_or(std::string());
        auto json = encode_operation(GitClientOperation(std::move(record)));
        // The user has already acted by now, so a text that cannot be encoded is reported as an
        // error instead of being dropped quietly as in offer().
        ActionResult<EncodedAction> encoded =
            json ? ActionResult<EncodedAction>(EncodedAction{std::string(kGitClientOperationKind), std::move(*json)})
                 : ActionResult<EncodedAction>(git_client::unexpected(ActionError{
                       "vesk.invalid_arguments", what + " operation could not be serialized: " + json.error()}));
        // The kind checked here is the one the spec below is declared with; the two must change
        // together.
        return vesk_actions::enforce_operation_type(std::move(encoded), kGitClientOperationKind);
    };
    return ActionSpec::parametrised(std::move(name), std::move(label), std::string(kGitClientOperationKind),
                                    OperationClass::Change, std::move(parameter), std::move(encoder));
}

// Each setting offer leads to the opposite of the stored state, with label and payload derived
// from the same flag. With split on, the label reads "Diff layout: unified" and the payload
// carries "unified"; both sides must be flipped together or the label would promise the wrong
// result.
void add_root_offers(Resource& root, durable_store::Document& document) {
    // Read once, so all four offers describe the same state.
    const ViewSettings stored = peek_settings(document);
    using A = GitClientAction;
    root.with_action(ActionSpec::action(
        "diff-layout", stored.split ? "Diff layout: unified" : "Diff layout: side-by-side",
        action_value(A::SetDiffLayout{stored.split ? "unified" : "split"})));
    root.with_action(ActionSpec::action(
        "syntax-highlight", stored.syntax_highlight ? "Turn off syntax highlighting" : "Turn on syntax highlighting",
        action_value(A::SetSyntaxHighlight{!stored.syntax_highlight})));
    root.with_action(ActionSpec::action("show-whitespace",
                                        stored.show_whitespace ? "Hide whitespace" : "Show whitespace",
                                        action_value(A::SetShowWhitespace{!stored.show_whitespace})));
    root.with_action(ActionSpec::action("wrap-lines", stored.wrap_lines ? "Stop wrapping long lines" : "Wrap long lines",
                                        action_value(A::SetWrapLines{!stored.wrap_lines})));

    offer(root, "show-changes", "Show changes", Op::ShowChanges{}, OperationClass::Navigation, no_confirmation);
    offer(root, "show-history", "Show history", Op::ShowHistory{}, OperationClass::Navigation, no_confirmation);
    offer(root, "show-branches", "Show branches and remotes", Op::ShowBranches{}, OperationClass::Navigation,
          no_confirmation);
    offer(root, "stage-all", "Stage all changes", Op::StageAll{}, OperationClass::Change, low_risk);
    offer(root, "unstage-all", "Unstage all changes", Op::UnstageAll{}, OperationClass::Change, low_risk);
    // "value" is the key under which the encoder looks up the entered text, so it has to be the
    // same in every parametrised offer.
    root.with_action(parametrised<Op::Commit>(
        "commit", "Commit staged changes",
        {"value", "Commit message", "summary", "Create a commit from the currently staged changes"}, "git commit"));
    root.with_action(parametrised<Op::CreateBranch>("create-branch", "Create branch",
                                                    {"value", "Branch name", "feature/name", ""}, "git branch"));
    root.with_action(parametrised<Op::SaveStash>("save-stash", "Stash working changes",
                                                 {"value", "Stash message", "work in progress", ""}, "git stash"));
}

// The area is part of the identifier because a path can be both staged and unstaged, and the two
// entries need separate identities. A staged "a.txt" becomes "git_client.diff:staged:612e747874".
Resource change_item(const FileEntry& entry) {
    const bool conflicted = entry.status == FileStatus::Conflicted;
    // A conflicted file is listed with the staged entries and opened from there.
    std::string area(area_name(conflicted ? ChangeArea::Staged : entry.area));
    Resource item("git_client.diff:" + area + ":" + hex_text(entry.path), "git_client.diff",
                  printable_name(entry.path) + " — " + (conflicted ? std::string("conflicted") : area));
    // The operation carries the raw path while the label uses printable_name(). A path that cannot
    // be encoded therefore still appears in the list, but without offers.
    offer(item, "open", "Open diff", Op::OpenChange{area, entry.path}, OperationClass::Navigation, no_confirmation);
    if (conflicted) {
        // Staging records the working file as the resolution; there is nothing
        // to unstage, and discarding is no way out of a conflict (abort the merge).
        offer(item, "stage", "Mark resolved (stage file)", Op::StageFile{entry.path}, OperationClass::Change,
              low_risk);
    } else if (entry.area == ChangeArea::Staged) {
        offer(item, "unstage", "Unstage file", Op::UnstageFile{entry.path}, OperationClass::Change, low_risk);
    } else {
        // Reached for unstaged and untracked entries alike; both can be staged or discarded.
        offer(item, "stage", "Stage file", Op::StageFile{entry.path}, OperationClass::Change, low_risk);
        offer(item, "discard", "Discard file changes", Op::DiscardFile{entry.path}, OperationClass::Change,
              destructive);
    }
    return item;
}

Resource commit_item(const CommitRow& commit) {
    Resource item("git_client.commit:" + commit.id, "git_client.commit", commit.summary);
    offer(item, "open", "Open commit", Op::OpenCommit{commit.id}, OperationClass::Navigation, no_confirmation);
    // The commit id is repeated in the child identifier, since the same path usually occurs in
    // many commits. These children carry no offers and serve only as a listing.
    for (const FileEntry& file : commit.files) {
        item.with_child(Resource("git_client.commit-file:" + commit.id + ":" + hex_text(file.path),
                                 "git_client.commit-file", printable_name(file.path)));
    }
    return item;
}

Resource branch_item(const BranchRow& branch) {
    Resource item("git_client.branch:" + hex_text(branch.name), "git_client.branch", branch.name);
    // The branch already checked out gets no offers: switching to it would change nothing, and Git
    // refuses to delete it.
    if (branch.is_head) return item;
    offer(item, "checkout", "Check out branch", Op::CheckoutBranch{branch.name}, OperationClass::Change,
          no_confirmation);
    // A remote branch can be checked out but is not offered for deletion, which here concerns
    // local branches only.
    if (!branch.is_remote) {
        offer(item, "delete", "Delete branch", Op::DeleteBranch{branch.name}, OperationClass::Change, destructive);
    }
    return item;
}

// Fetch skips confirmation because it does not touch the working files or the remote's branches.
// Pull and push can change those, so they keep the treatment of their class.
Resource remote_item(const RemoteRow& remote) {
    Resource item("git_client.remote:" + hex_text(remote.name), "git_client.remote", remote.name);
    offer(item, "fetch", "Fetch remote", Op::Fetch{remote.name}, OperationClass::Change, no_confirmation);
    offer(item, "pull", "Pull from remote", Op::Pull{remote.name}, OperationClass::Change, class_default);
    offer(item, "push", "Push to remote", Op::Push{remote.name}, OperationClass::Change, class_default);
    return item;
}

Resource collection(std::string id, std::string label) {
    return Resource(std::move(id), "git_client.collection", std::move(label));
}

}  // namespace

// These words appear both in resource identifiers and in the area field of OpenChange, so changing
// one alters identifiers and encoded operations together.
std::string_view area_name(ChangeArea area) {
    switch (area) {
        case ChangeArea::Staged: return "staged";
        case ChangeArea::Unstaged: return "unstaged";
        case ChangeArea::Untracked: return "untracked";
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new area is not handled.
    return "unstaged";
}

Resource build_resources(const RepoSnapshot& snapshot, durable_store::Document& document) {
    std::string label = trim(snapshot.name);
    // The path identifies the repository, and the name stands in only when the path is empty. The
    // identifier uses the untrimmed name; trimming affects the label alone.
    Resource root("git_client.repo:" + hex_text(snapshot.path.empty() ? snapshot.name : snapshot.path),
                  "git_client.repo", label.empty() ? std::string("Repository") : label);
    add_root_offers(root, document);

    Resource changes = collection("git_client.changes", "Changes");
    // The list order fixes the order of the entries: staged, unstaged, then untracked. A file
    // found in two lists appears twice, once for each area.
    for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
        for (const FileEntry& entry : *list) changes.with_child(change_item(entry));
    }
    Resource history = collection("git_client.history", "History");
    for (const CommitRow& commit : snapshot.commits) history.with_child(commit_item(commit));
    Resource branches = collection("git_client.branches", "Branches");
    for (const BranchRow& branch : snapshot.branches) branches.with_child(branch_item(branch));
    Resource tags = collection("git_client.tags", "Tags");
    for (const TagRow& tag : snapshot.tags) {
        tags.with_child(Resource("git_client.tag:" + hex_text(tag.name), "git_client.tag", tag.name));
    }
    Resource stashes = collection("git_client.stashes", "Stashes");
    for (const StashRow& stash : snapshot.stashes) {
        // A stash is identified by its position, so after a pop or drop the same identifier can
        // refer to a different stash. The tree has to be rebuilt from a new snapshot before its
        // offers are used again.
        Resource item("git_client.stash:" + std::to_string(stash.index), "git_client.stash", stash.message);
        offer(item, "apply", "Apply stash", Op::ApplyStash{stash.index}, OperationClass::Change, class_default);
        offer(item, "pop", "Pop stash", Op::PopStash{stash.index}, OperationClass::Change, class_default);
        offer(item, "drop", "Drop stash", Op::DropStash{stash.index}, OperationClass::Change, destructive);
        stashes.with_child(std::move(item));
    }
    Resource remotes = collection("git_client.remotes", "Remotes");
    for (const RemoteRow& remote : snapshot.remotes) remotes.with_child(remote_item(remote));

    // Collections are moved into the root only once filled, as later additions to the local
    // variables would not reach the tree. Empty ones are added too, so the root always has the
    // same six children in the same order.
    root.with_child(std::move(changes))
        .with_child(std::move(history))
        .with_child(std::move(branches))
        .with_child(std::move(tags))
        .with_child(std::move(stashes))
        .with_child(std::move(remotes));
    return root;
}

}  // namespace git_client
