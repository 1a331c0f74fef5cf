// What the repository watcher makes of inotify events, fed as the kernel
// writes them, including the queue overflow that drops events.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cstring>
#include <string>

#include "repository/watch_events.hpp"

using namespace git_client;

namespace {

// Watch descriptors picked by hand; they only need to differ from one another and from the 99 used
// as an unknown one.
constexpr int kTop = 1, kSrc = 2, kGitDir = 3, kRefsHeads = 4;

// Work tree folders are stored relative to the top with a trailing slash, so prefix plus event
// name gives the path: "src/" and "a.txt" make "src/a.txt". The top's prefix is empty. Repository
// folders hold absolute paths.
WatchTable table() {
    WatchTable t;
    t.tree[kTop] = "";
    t.tree[kSrc] = "src/";
    t.repository[kGitDir] = "/r/.git/";
    t.repository[kRefsHeads] = "/r/.git/refs/heads/";
    return t;
}

// Events laid out as read(2) returns them: each header followed by its name,
// padded with NULs.
class Events {
public:
    Events& add(int wd, std::uint32_t mask, const std::string& name = "") {
        inotify_event event{};
        event.wd = wd;
        event.mask = mask;
        // Rounds the name and at least one NUL up to a multiple of 16: "a.txt" needs 6 bytes and
        // gets 16, while a 16-character name needs 17 and gets 32. Events about the watched folder
        // itself carry no name and a length of 0.
        event.len = name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 1 + 15) / 16 * 16);
        const std::size_t at = bytes_.size();
        // Growing the buffer may move it, so the data pointer is taken only afterwards.
        bytes_.resize(at + sizeof event + event.len, '\0');
        std::memcpy(bytes_.data() + at, &event, sizeof event);
        std::memcpy(bytes_.data() + at + sizeof event, name.data(), name.size());
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

struct Read {
    bool changed = false;
    WatchedChanges changes;
    NewFolders folders;
};

// The table is passed by reference because reading can remove watches from it.
Read read(const Events& events, WatchTable& t) {
    Read r;
    r.changed = read_watch_events(events.bytes().data(), events.bytes().size(), t, r.changes, r.folders);
    return r;
}

}  // namespace

// A new folder shows up twice, as a changed path and, with a slash, as a folder still to be
// watched. The deletion of src itself is reported as "src", and the top-level .git adds nothing.
TEST(WatchEvents, WorkTreeEventsNameTheirPathsAndNewFolders) {
    WatchTable t = table();
    const Read r = read(Events()
                            .add(kSrc, IN_CLOSE_WRITE, "a.txt")
                            .add(kTop, IN_CREATE | IN_ISDIR, "fresh")
                            .add(kTop, IN_DELETE, "old.txt")
                            .add(kTop, IN_CREATE, ".git")  // the repository's own folder
                            .add(kSrc, IN_DELETE_SELF),
                        t);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.changes.everything);
    EXPECT_EQ(r.changes.paths, (std::set<std::string>{"src/a.txt", "fresh", "old.txt", "src"}));
    EXPECT_EQ(r.folders.tree, (std::vector<std::string>{"fresh/"}));
}

// Below the top, .git may be a folder or a plain file, and its coming or going changes how git
// sees the folder around it. That folder is what gets reported.
TEST(WatchEvents, ARepositoryMadeOrRemovedInAFolderRereadsTheFolderAndWalksItAgain) {
    for (const std::uint32_t mask : {IN_CREATE | IN_ISDIR, IN_CREATE, IN_DELETE | IN_ISDIR, IN_DELETE}) {
        WatchTable t = table();
        const Read r = read(Events().add(kSrc, mask, ".git"), t);
        EXPECT_TRUE(r.changed) << mask;
        EXPECT_EQ(r.changes.paths, std::set<std::string>{"src"}) << mask;
        EXPECT_EQ(r.folders.tree, std::vector<std::string>{"src/"}) << "not its .git folder";
    }
}

// An overflow belongs to no watch, hence the descriptor -1. Once everything is asked for, paths
// seen before or after it are not kept.
TEST(WatchEvents, QueueOverflowAsksForEverythingEvenAmongPaths) {
    WatchTable t = table();
    const Read r = read(Events()
                            .add(kSrc, IN_CLOSE_WRITE, "a.txt")
                            .add(-1, IN_Q_OVERFLOW)
                            .add(kTop, IN_CLOSE_WRITE, "b.txt"),
                        t);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.changes.everything);
    EXPECT_TRUE(r.changes.paths.empty());

    // An overflow alone, and one merged into changes gathered before it.
    WatchedChanges before;
    before.add_path("x.txt");
    const Read alone = read(Events().add(-1, IN_Q_OVERFLOW), t);
    EXPECT_TRUE(alone.changed);
    // Merging must also discard the path already gathered.
    before.add(alone.changes);
    EXPECT_TRUE(before.everything);
    EXPECT_TRUE(before.paths.empty());
}

TEST(WatchEvents, RepositoryFilesAskForEverythingButLockFilesDoNot) {
    WatchTable t = table();
    const Read locks = read(Events().add(kGitDir, IN_CREATE, "index.lock").add(kGitDir, IN_DELETE, "HEAD.lock"), t);
    EXPECT_FALSE(locks.changed);
    EXPECT_TRUE(locks.changes.empty());

    // Git writes index.lock and renames it to index, so a finished update arrives as a move and
    // the lock's own events can be ignored.
    const Read index = read(Events().add(kGitDir, IN_MOVED_TO, "index"), t);
    EXPECT_TRUE(index.changed);
    EXPECT_TRUE(index.changes.everything);

    const Read branch = read(Events().add(kRefsHeads, IN_CREATE | IN_ISDIR, "feature"), t);
    EXPECT_TRUE(branch.changes.everything);
    // A branch name with a slash creates a folder under refs/heads, which needs its own watch
    // because inotify does not descend into subfolders.
    EXPECT_EQ(branch.folders.refs, (std::vector<std::string>{"/r/.git/refs/heads/feature/"}));
}

TEST(WatchEvents, ChangesThatAlterOtherPathsAskForEverything) {
    for (const char* name : {".gitignore", ".gitattributes", ".gitmodules"}) {
        WatchTable t = table();
        const Read r = read(Events().add(kSrc, IN_CLOSE_WRITE, "a.txt").add(kSrc, IN_CLOSE_WRITE, name), t);
        EXPECT_TRUE(r.changes.everything) << name;
    }
    // The working tree's top itself went away.
    WatchTable t = table();
    EXPECT_TRUE(read(Events().add(kTop, IN_MOVE_SELF), t).changes.everything);

    // Past the limit of paths a limited re-read is worth.
    WatchedChanges many;
    // The loop runs to the limit inclusive, adding one path too many; the names must differ, since
    // the paths are a set.
    for (std::size_t i = 0; i <= WatchedChanges::kMaxPaths; ++i) many.add_path("f" + std::to_string(i));
    EXPECT_TRUE(many.everything);
    EXPECT_TRUE(many.paths.empty());
}

// IN_IGNORED takes src out of the table, so the later event with the same descriptor is as unknown
// as 99, and neither counts as a change.
TEST(WatchEvents, DroppedWatchesAreForgottenAndUnknownOnesIgnored) {
    WatchTable t = table();
    const Read r = read(Events().add(kSrc, IN_IGNORED).add(kSrc, IN_CLOSE_WRITE, "late.txt").add(99, IN_CREATE, "x"), t);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(t.tree.count(kSrc), 0u);
    EXPECT_EQ(t.tree.count(kTop), 1u);
}
