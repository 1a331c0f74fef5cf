/*
 * Checks the tree of resources and offered actions that build_resources derives from a repository
 * snapshot and a settings document. Some snapshots are filled in by hand, which lets a test pin
 * exact ids, labels and payloads for unusual input, and one is loaded from a repository made on
 * disk. The tests look up resources by id and compare action names and child ids as ordered lists,
 * so a changed order fails as well as a missing entry. Operation payloads are mostly decoded back
 * and compared as values, while setting payloads and parameter encodings are compared as literal
 * JSON text.
 */
#include <gtest/gtest.h>

#include "actions/git_client_action.hpp"
#include "actions/git_client_operation.hpp"
#include "actions/hex_text.hpp"
#include "actions/resource_tree.hpp"
#include "framework/persist/document.hpp"
#include "support/repo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace git_client;
using vesk_actions::ActionArgs;
using vesk_actions::ActionSpec;
using vesk_actions::OperationClass;
using vesk_actions::Resource;
using vesk_actions::RiskLevel;
using durable_store::Document;
using Op = GitClientOperation;

// Keeps the order of the offers, so comparing the result with a list fails on an extra, missing or
// moved action alike.
std::vector<std::string> action_names(const Resource& r) {
    std::vector<std::string> out;
    for (const auto& a : r.actions) out.push_back(a.name);
    return out;
}

// Goes one level deep: for the root it gives the collections, not the items inside them.
std::vector<std::string> child_ids(const Resource& r) {
    std::vector<std::string> out;
    for (const auto& c : r.children) out.push_back(c.id);
    return out;
}

// A payload that does not decode is recorded as a failure and replaced by ShowChanges. The caller
// can then go on comparing instead of dereferencing an empty result, and the test has already
// failed even if ShowChanges happens to match.
GitClientOperation operation_of(const ActionSpec& spec) {
    EXPECT_EQ(spec.kind(), "git_client.operation");
    auto op = decode_operation(spec.value.payload);
    EXPECT_TRUE(op) << spec.value.payload;
    return op ? *op : GitClientOperation(Op::ShowChanges{});
}

// Class, risk level and confirmation of one offer.
void expect_risk(const ActionSpec& spec, std::optional<OperationClass> cls, RiskLevel level, bool confirm,
                 bool destructive = false) {
    // Adds the action's name to failure messages, since the reported locations lie in this helper
    // and would not tell which offer was wrong. Callers that leave out the last argument still
    // check that the offer is not destructive.
    SCOPED_TRACE(spec.name);
    EXPECT_EQ(spec.operation_class, cls);
    EXPECT_EQ(spec.risk_level(), level);
    EXPECT_EQ(spec.requires_confirmation(), confirm);
    EXPECT_EQ(spec.is_destructive, destructive);
}

// Area and status are set independently, so a test can build combinations such as a conflicted
// file whose area is Unstaged. Fields not set here keep their defaults.
FileEntry entry(std::string path, ChangeArea area, FileStatus status) {
    FileEntry e;
    e.path = std::move(path);
    e.area = area;
    e.status = status;
    return e;
}

// The lookup reaches below the direct children: tests pass the root and get items that sit inside
// its collections. An unknown id is recorded as a failure and yields an empty resource, which is
// static so that the returned reference stays valid after the call.
const Resource& child(const Resource& r, const std::string& id) {
    const Resource* found = r.find(id);
    EXPECT_NE(found, nullptr) << id;
    static const Resource none;
    return found ? *found : none;
}

TEST(ActionsResourceTree, RootOffersEverySettingAndOperationInOrder) {
    RepoSnapshot snapshot;
    // The spaces around the name and the slash at the end of the path tell two rules apart: the
    // label is the trimmed name, while the id is the hex of the path exactly as given.
    snapshot.name = " demo ";
    snapshot.path = "/tmp/demo/";
    Document doc = Document::in_memory();
    Resource root = build_resources(snapshot, doc);

    EXPECT_EQ(root.id, "git_client.repo:" + hex_text("/tmp/demo/"));
    EXPECT_EQ(root.kind, "git_client.repo");
    EXPECT_EQ(root.label, "demo");
    // The four settings come first, then the operations; callers see this order, so adding an
    // action means placing it here too.
    EXPECT_EQ(action_names(root),
              (std::vector<std::string>{"diff-layout", "syntax-highlight", "show-whitespace", "wrap-lines",
                                        "show-changes", "show-history", "show-branches", "stage-all", "unstage-all",
                                        "commit", "create-branch", "save-stash"}));
    // All six collections exist although this snapshot is empty. Their order matters to the tests
    // here, which reach some by position: 0 is changes, 1 is history and 4 is stashes.
    EXPECT_EQ(child_ids(root),
              (std::vector<std::string>{"git_client.changes", "git_client.history", "git_client.branches",
                                        "git_client.tags", "git_client.stashes", "git_client.remotes"}));
    for (const Resource& c : root.children) EXPECT_EQ(c.kind, "git_client.collection");
    EXPECT_EQ(root.children[4].label, "Stashes");

    // Default settings: the setting actions offer the opposite of the defaults.
    EXPECT_EQ(root.action("diff-layout")->label, "Diff layout: side-by-side");
    // The label says side-by-side, but the stored word for that layout is split. The payload names
    // the value to set rather than asking for a toggle.
    EXPECT_EQ(root.action("diff-layout")->value.payload, R"({"SetDiffLayout":{"layout":"split"}})");
    EXPECT_EQ(root.action("diff-layout")->kind(), "git_client.action");
    EXPECT_EQ(root.action("syntax-highlight")->label, "Turn off syntax highlighting");
    EXPECT_EQ(root.action("syntax-highlight")->value.payload, R"({"SetSyntaxHighlight":{"on":false}})");
    EXPECT_EQ(root.action("show-whitespace")->label, "Show whitespace");
    EXPECT_EQ(root.action("wrap-lines")->label, "Wrap long lines");
    // A setting has no operation class at all, which is why nullopt is expected here, while the
    // operations checked below are Navigation or Change.
    expect_risk(*root.action("diff-layout"), std::nullopt, RiskLevel::None, false);

    expect_risk(*root.action("show-branches"), OperationClass::Navigation, RiskLevel::None, false);
    EXPECT_EQ(root.action("show-branches")->label, "Show branches and remotes");
    EXPECT_EQ(operation_of(*root.action("show-history")), GitClientOperation(Op::ShowHistory{}));
    expect_risk(*root.action("stage-all"), OperationClass::Change, RiskLevel::Low, false);
    expect_risk(*root.action("unstage-all"), OperationClass::Change, RiskLevel::Low, false);
    expect_risk(*root.action("commit"), OperationClass::Change, RiskLevel::Moderate, true);
    expect_risk(*root.action("save-stash"), OperationClass::Change, RiskLevel::Moderate, true);
    // The document has no settings map, so the defaults above come from missing keys, and reading
    // them must not add that map.
    EXPECT_TRUE(doc.root().keys().empty()) << "building the tree creates nothing in the document";
}

TEST(ActionsResourceTree, ParametrisedOperationsEncodeTheirValueUntrimmed) {
    RepoSnapshot snapshot;
    Document doc = Document::in_memory();
    Resource root = build_resources(snapshot, doc);
    struct Case {
        const char* name;
        const char* label;
        const char* placeholder;
        const char* description;
        const char* json_key;
        const char* what;
    };
    // Each json_key is the start of the expected payload, up to where the value begins. The loop
    // appends the quoted value and the closing braces, so commit with "  x  " gives
    // {"Commit":{"message":"  x  "}}.
    const Case cases[] = {
        {"commit", "Commit message", "summary", "Create a commit from the currently staged changes",
         R"({"Commit":{"message":)", "git commit operation could not be serialized: "},
        {"create-branch", "Branch name", "feature/name", "", R"({"CreateBranch":{"name":)",
         "git branch operation could not be serialized: "},
        {"save-stash", "Stash message", "work in progress", "", R"({"SaveStash":{"message":)",
         "git stash operation could not be serialized: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ActionSpec* spec = root.action(c.name);
        // The pointer is dereferenced right after this, so a missing action has to end the test,
        // not just record a failure.
        ASSERT_NE(spec, nullptr);
        ASSERT_TRUE(spec->parameter);
        EXPECT_EQ(spec->parameter->name, "value");
        EXPECT_EQ(spec->parameter->label, c.label);
        EXPECT_EQ(spec->parameter->placeholder, c.placeholder);
        EXPECT_EQ(spec->parameter->description, c.description);

        // Leaving the argument out is not an error at this stage: it encodes as an empty string.
        auto absent = spec->encode(ActionArgs{});
        ASSERT_TRUE(absent);
        EXPECT_EQ(absent->kind, "git_client.operation");
        EXPECT_EQ(absent->payload, std::string(c.json_key) + R"(""}})");
        // The spaces must come through unchanged, so encoding is not the place where a message or
        // name gets trimmed.
        auto given = spec->encode(ActionArgs().set_text("value", "  x  "));
        ASSERT_TRUE(given);
        EXPECT_EQ(given->payload, std::string(c.json_key) + R"("  x  "}})");

        // The byte 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue one, so the text
        // is invalid UTF-8 and has no JSON form. Encoding must report that as an error value.
        auto bad = spec->encode(ActionArgs().set_text("value", "\xc3("));
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().code, "vesk.invalid_arguments");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The size check after it requires some detail to follow the fixed prefix.
        EXPECT_EQ(bad.error().message.rfind(c.what, 0), 0u) << bad.error().message;
        EXPECT_GT(bad.error().message.size(), std::string(c.what).size());
    }
}

TEST(ActionsResourceTree, SettingLabelsFollowTheDocumentNotMemory) {
    RepoSnapshot snapshot;
    Document doc = Document::in_memory();
    // Every value stored here is the opposite of its default, so each label and payload below is
    // the reverse of what an empty document gives. The keys use underscores where the action names
    // use hyphens.
    auto settings = doc.root().put_map("settings");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->put_text("diff_layout", "split"));
    ASSERT_TRUE(settings->put_bool("syntax_highlight", false));
    ASSERT_TRUE(settings->put_bool("show_whitespace", true));
    ASSERT_TRUE(settings->put_bool("wrap_lines", true));
    Resource root = build_resources(snapshot, doc);
    EXPECT_EQ(root.action("diff-layout")->label, "Diff layout: unified");
    EXPECT_EQ(root.action("diff-layout")->value.payload, R"({"SetDiffLayout":{"layout":"unified"}})");
    EXPECT_EQ(root.action("syntax-highlight")->label, "Turn on syntax highlighting");
    EXPECT_EQ(root.action("syntax-highlight")->value.payload, R"({"SetSyntaxHighlight":{"on":true}})");
    EXPECT_EQ(root.action("show-whitespace")->label, "Hide whitespace");
    EXPECT_EQ(root.action("show-whitespace")->value.payload, R"({"SetShowWhitespace":{"on":false}})");
    EXPECT_EQ(root.action("wrap-lines")->label, "Stop wrapping long lines");
    EXPECT_EQ(root.action("wrap-lines")->value.payload, R"({"SetWrapLines":{"on":false}})");
}

TEST(ActionsResourceTree, ItemsOfASyntheticSnapshot) {
    RepoSnapshot s;
    // A blank name together with an empty path exercises both fallbacks: the id uses the hex of
    // the untrimmed name, three spaces of 0x20 giving 202020, and the label becomes "Repository"
    // because nothing is left after trimming.
    s.name = "   ";
    s.path = "";
    s.staged = {entry("abc", ChangeArea::Staged, FileStatus::Modified),
                entry("both", ChangeArea::Unstaged, FileStatus::Conflicted)};
    s.untracked = {entry("new", ChangeArea::Untracked, FileStatus::Untracked)};
    s.remotes = {RemoteRow{"", "file:///x"}};
    CommitRow commit;
    commit.id = "0a1b2c3";
    commit.summary = "Add pipeline";
    commit.files = {entry("src/p.rs", ChangeArea::Staged, FileStatus::Added)};
    s.commits = {commit};
    s.stashes = {StashRow{"WIP on main: x", "main", 0, {}}, StashRow{"On main: y", "main", 1, {}}};
    Document doc = Document::in_memory();
    Resource root = build_resources(s, doc);

    EXPECT_EQ(root.id, "git_client.repo:202020") << "hex of the name when the path is empty";
    EXPECT_EQ(root.label, "Repository");

    // The hex is written out here, 61 62 63 for "abc", so the id format is pinned without relying
    // on hex_text for the expected value.
    const Resource& staged = child(root, "git_client.diff:staged:616263");
    EXPECT_EQ(staged.kind, "git_client.diff");
    EXPECT_EQ(staged.label, "abc — staged");
    EXPECT_EQ(action_names(staged), (std::vector<std::string>{"open", "unstage"}));
    EXPECT_EQ(operation_of(*staged.action("open")), GitClientOperation(Op::OpenChange{"staged", "abc"}));
    EXPECT_EQ(operation_of(*staged.action("unstage")), GitClientOperation(Op::UnstageFile{"abc"}));
    expect_risk(*staged.action("open"), OperationClass::Navigation, RiskLevel::None, false);
    expect_risk(*staged.action("unstage"), OperationClass::Change, RiskLevel::Low, false);

    // A conflicted file is listed with the staged entries and opened from there; staging marks it
    // resolved, and neither unstage nor discard is offered.
    const Resource& conflicted = child(root, "git_client.diff:staged:" + hex_text("both"));
    EXPECT_EQ(conflicted.label, "both — conflicted");
    EXPECT_EQ(action_names(conflicted), (std::vector<std::string>{"open", "stage"}));
    EXPECT_EQ(operation_of(*conflicted.action("open")), GitClientOperation(Op::OpenChange{"staged", "both"}));
    EXPECT_EQ(conflicted.action("stage")->label, "Mark resolved (stage file)");
    EXPECT_EQ(operation_of(*conflicted.action("stage")), GitClientOperation(Op::StageFile{"both"}));

    const Resource& untracked = child(root, "git_client.diff:untracked:" + hex_text("new"));
    EXPECT_EQ(untracked.label, "new — untracked");
    EXPECT_EQ(action_names(untracked), (std::vector<std::string>{"open", "stage", "discard"}));
    EXPECT_EQ(untracked.action("discard")->label, "Discard file changes");
    EXPECT_EQ(operation_of(*untracked.action("discard")), GitClientOperation(Op::DiscardFile{"new"}));
    expect_risk(*untracked.action("discard"), OperationClass::Change, RiskLevel::High, true, true);
    expect_risk(*untracked.action("stage"), OperationClass::Change, RiskLevel::Low, false);
    // One item for each of abc, both and new: the conflicted file appears once, not under two
    // areas.
    EXPECT_EQ(child_ids(root.children[0]).size(), 3u);

    const Resource& commit_item = child(root, "git_client.commit:0a1b2c3");
    EXPECT_EQ(commit_item.label, "Add pipeline");
    ASSERT_EQ(commit_item.children.size(), 1u);
    // The id joins the commit's id and the hex of the path, so the same path in two commits still
    // gets two different ids.
    EXPECT_EQ(commit_item.children[0].id, "git_client.commit-file:0a1b2c3:" + hex_text("src/p.rs"));
    EXPECT_EQ(commit_item.children[0].kind, "git_client.commit-file");
    EXPECT_EQ(commit_item.children[0].label, "src/p.rs");
    EXPECT_TRUE(commit_item.children[0].actions.empty());

    // A remote without a name is still listed with its operations; its id is the bare prefix, and
    // the pull operation carries the empty name.
    const Resource& remote = child(root, "git_client.remote:");
    EXPECT_EQ(action_names(remote), (std::vector<std::string>{"fetch", "pull", "push"}));
    EXPECT_EQ(operation_of(*remote.action("pull")), GitClientOperation(Op::Pull{""}));

    EXPECT_EQ(child_ids(root.children[4]), (std::vector<std::string>{"git_client.stash:0", "git_client.stash:1"}));
    const Resource& stash = child(root, "git_client.stash:1");
    EXPECT_EQ(stash.label, "On main: y");
    EXPECT_EQ(operation_of(*stash.action("apply")), GitClientOperation(Op::ApplyStash{1}));
    expect_risk(*stash.action("apply"), OperationClass::Change, RiskLevel::Moderate, true);
    EXPECT_EQ(action_names(stash), (std::vector<std::string>{"apply", "pop", "drop"}));
    EXPECT_EQ(operation_of(*stash.action("pop")), GitClientOperation(Op::PopStash{1}));
    // Pop needs confirmation but is not marked destructive, while drop is destructive and rated
    // High.
    expect_risk(*stash.action("pop"), OperationClass::Change, RiskLevel::Moderate, true);
    EXPECT_EQ(operation_of(*stash.action("drop")), GitClientOperation(Op::DropStash{1}));
    expect_risk(*stash.action("drop"), OperationClass::Change, RiskLevel::High, true, true);
}

TEST(ActionsResourceTree, TreeOfARealRepository) {
    test_support::TempDir dir("gc-tree");
    test_support::RichRepo repo = test_support::make_rich_repo(dir.path());
    auto snapshot = load_snapshot(repo.work.string());
    ASSERT_TRUE(snapshot);
    Document doc = Document::in_memory();
    Resource root = build_resources(*snapshot, doc);

    // Compared with the path held by the snapshot, not the fixture's, so the check holds even if
    // loading writes the path differently.
    EXPECT_EQ(root.id, "git_client.repo:" + hex_text(snapshot->path));
    EXPECT_EQ(root.label, snapshot->name);

    // Changes: staged, then unstaged, then untracked entries, in snapshot order.
    std::vector<std::string> expected_changes;
    for (const auto* list : {&snapshot->staged, &snapshot->unstaged, &snapshot->untracked}) {
        for (const FileEntry& e : *list) {
            // Only the area in the id changes for a conflicted file; its place in the sequence
            // still comes from the list it is in. Thus conflict.txt is expected under staged
            // whatever its own area says.
            const ChangeArea listed = e.status == FileStatus::Conflicted ? ChangeArea::Staged : e.area;
            expected_changes.push_back("git_client.diff:" + std::string(area_name(listed)) + ":" + hex_text(e.path));
        }
    }
    // Without this, an empty snapshot would match an empty collection and the comparison below
    // would pass without checking anything.
    ASSERT_FALSE(expected_changes.empty());
    EXPECT_EQ(child_ids(root.children[0]), expected_changes);
    const Resource& todo = child(root, "git_client.diff:untracked:" + hex_text("notes/todo.txt"));
    EXPECT_EQ(action_names(todo), (std::vector<std::string>{"open", "stage", "discard"}));
    const Resource& app = child(root, "git_client.diff:staged:" + hex_text("src/app.txt"));
    EXPECT_EQ(action_names(app), (std::vector<std::string>{"open", "unstage"}));
    const Resource& conflict = child(root, "git_client.diff:staged:" + hex_text("conflict.txt"));
    EXPECT_EQ(action_names(conflict), (std::vector<std::string>{"open", "stage"}));

    // History: one item per commit, with its files as children.
    ASSERT_EQ(root.children[1].children.size(), snapshot->commits.size());
    // Looked up by commit id, so the check does not depend on where the commit stands in the
    // history.
    const Resource& initial = child(root, "git_client.commit:" + repo.initial);
    EXPECT_EQ(initial.label, "Initial commit");
    EXPECT_EQ(operation_of(*initial.action("open")), GitClientOperation(Op::OpenCommit{repo.initial}));
    EXPECT_TRUE(initial.children.empty()) << "a snapshot read from disk lists no files per commit";

    // Branches: the current one offers nothing, remote-tracking ones only checkout.
    const Resource& main_branch = child(root, "git_client.branch:" + hex_text("main"));
    EXPECT_TRUE(main_branch.actions.empty());
    const Resource& feature = child(root, "git_client.branch:" + hex_text("feature"));
    EXPECT_EQ(action_names(feature), (std::vector<std::string>{"checkout", "delete"}));
    // Checkout is Moderate yet needs no confirmation, whereas commit has the same level and does.
    // Level and confirmation are separate properties, so both are checked.
    expect_risk(*feature.action("checkout"), OperationClass::Change, RiskLevel::Moderate, false);
    expect_risk(*feature.action("delete"), OperationClass::Change, RiskLevel::High, true, true);
    EXPECT_EQ(operation_of(*feature.action("delete")), GitClientOperation(Op::DeleteBranch{"feature"}));
    const Resource& tracking = child(root, "git_client.branch:" + hex_text("origin/main"));
    EXPECT_EQ(action_names(tracking), (std::vector<std::string>{"checkout"}));

    const Resource& tag = child(root, "git_client.tag:" + hex_text("v1.0"));
    EXPECT_EQ(tag.kind, "git_client.tag");
    EXPECT_TRUE(tag.actions.empty());

    EXPECT_EQ(child_ids(root.children[4]), (std::vector<std::string>{"git_client.stash:0", "git_client.stash:1"}));

    const Resource& origin = child(root, "git_client.remote:" + hex_text("origin"));
    EXPECT_EQ(action_names(origin), (std::vector<std::string>{"fetch", "pull", "push"}));
    EXPECT_EQ(origin.action("fetch")->label, "Fetch remote");
    expect_risk(*origin.action("fetch"), OperationClass::Change, RiskLevel::Moderate, false);
    expect_risk(*origin.action("push"), OperationClass::Change, RiskLevel::Moderate, true);
    // The operation carries the plain remote name, while the resource id holds its hex form.
    EXPECT_EQ(operation_of(*origin.action("push")), GitClientOperation(Op::Push{"origin"}));
}

}  // namespace
