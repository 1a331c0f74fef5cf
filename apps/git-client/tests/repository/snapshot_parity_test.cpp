// One table of repository states made with the git command line; in each the
// snapshot must say what git says (see git_parity.cpp for the fields).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <functional>

#include "git_parity.hpp"
#include "repo_test_util.hpp"
#include "repository/snapshot.hpp"
#include "support/git_sandbox.hpp"
#include "support/repo_fixtures.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string numbered(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

// A repository with one commit holding a.txt (20 lines), g.txt and run.sh.
fs::path base(const fs::path& root) {
    // The repository sits one level below root, so a state can put clones, linked worktrees or
    // extra config files beside it without them showing up as untracked files.
    const fs::path w = root / "w";
    git_init(w);
    write_file(w / "a.txt", numbered(1, 20));
    write_file(w / "g.txt", "target\n");
    write_file(w / "run.sh", "echo hi\n");
    git(w, {"add", "."});
    git(w, {"commit", "-qm", "base"});
    return w;
}

// Commits with the message taken byte for byte from a file, which lets callers pass carriage
// returns, control characters and non-UTF-8 bytes. The file lies inside .git so that it does not
// appear as untracked; .git must therefore be a real directory. --allow-empty permits commits that
// change no file. What git does to the message afterwards depends on any --cleanup option in
// extra. Returns the full id of the new commit.
std::string commit_raw(const fs::path& w, const std::string& message_file_text, std::vector<std::string> extra) {
    write_file(w / ".git" / "MSG", message_file_text);
    std::vector<std::string> args{"commit", "-q", "--allow-empty", "-F", ".git/MSG"};
    args.insert(args.end(), extra.begin(), extra.end());
    git(w, args);
    return git_line(w, {"rev-parse", "HEAD"});
}

// One row of the table. The name labels failures; make builds everything below the given root and
// returns the directory to load, which need not be root/w: a clone or a linked worktree is
// returned instead where that is the subject.
struct State {
    const char* name;
    std::function<fs::path(const fs::path& root)> make;  // returns the path to load
};

// The table is built once, on the first call, and handed out by reference. The repositories
// themselves are only made when a row's make runs.
const std::vector<State>& states() {
    static const std::vector<State> table = {
        {"rename with edit, staged",
         [](const fs::path& r) {
             // 19 of the 20 lines survive, far above git's default 50% similarity threshold, so
             // the deletion and the addition are paired as a rename that also carries an edit.
             auto w = base(r);
             git(w, {"mv", "a.txt", "b.txt"});
             write_file(w / "b.txt", numbered(1, 19) + "changed\n");
             git(w, {"add", "b.txt"});
             return w;
         }},
        {"pure rename",
         [](const fs::path& r) {
             auto w = base(r);
             git(w, {"mv", "a.txt", "b.txt"});
             return w;
         }},
        {"rename with edit, staged, status.renames off",
         [](const fs::path& r) {
             // With detection off for status, the same index as in the first state has to read as
             // a deleted a.txt and an added b.txt.
             auto w = base(r);
             git(w, {"config", "status.renames", "false"});
             git(w, {"mv", "a.txt", "b.txt"});
             write_file(w / "b.txt", numbered(1, 19) + "changed\n");
             git(w, {"add", "b.txt"});
             return w;
         }},
        {"pure rename, diff.renames off",
         [](const fs::path& r) {
             // status.renames is left unset here, and git then falls back to diff.renames, so this
             // setting also turns off rename detection in status.
             auto w = base(r);
             git(w, {"config", "diff.renames", "false"});
             git(w, {"mv", "a.txt", "b.txt"});
             return w;
         }},
        {"pure rename, status.renames copies over diff.renames off",
         [](const fs::path& r) {
             // The reverse of the fallback: when both are set, status.renames wins for status, so
             // the move is detected although diff.renames is false.
             auto w = base(r);
             git(w, {"config", "diff.renames", "false"});
             git(w, {"config", "status.renames", "copies"});
             git(w, {"mv", "a.txt", "b.txt"});
             return w;
         }},
        {"rewritten file whose old content is staged under a new name",
         [](const fs::path& r) {
             auto w = base(r);
             fs::copy_file(w / "a.txt", w / "copy.txt");
             write_file(w / "a.txt", numbered(100, 130));
             git(w, {"add", "."});
             return w;
         }},
        {"move not staged",
         [](const fs::path& r) {
             auto w = base(r);
             // A plain file system move leaves the index alone: it still lists a.txt, now missing
             // on disk, and knows nothing of b.txt, which is untracked.
             fs::rename(w / "a.txt", w / "b.txt");
             return w;
         }},
        {"file replaced by a symlink",
         [](const fs::path& r) {
             auto w = base(r);
             // The file must go first, because create_symlink fails on an existing path. For a
             // link, git's content is the target text "g.txt", not the content of the file it
             // points to, so this is a change of type and not just of lines.
             fs::remove(w / "a.txt");
             fs::create_symlink("g.txt", w / "a.txt");
             return w;
         }},
        {"file replaced by a symlink, staged",
         [](const fs::path& r) {
             auto w = base(r);
             fs::remove(w / "a.txt");
             fs::create_symlink("g.txt", w / "a.txt");
             git(w, {"add", "a.txt"});
             return w;
         }},
        {"file replaced by a symlink, staged beside a rename",
         [](const fs::path& r) {
             auto w = base(r);
             // The rename and the type change land in the same index, so rename detection has to
             // run without disturbing the entry for g.txt.
             git(w, {"mv", "a.txt", "moved.txt"});
             fs::remove(w / "g.txt");
             fs::create_symlink("run.sh", w / "g.txt");
             git(w, {"add", "g.txt"});
             return w;
         }},
        {"file staged as a symlink beside a new file holding its old content",
         [](const fs::path& r) {
             auto w = base(r);
             // copy.txt holds all 20 old lines of a.txt plus one. A reader that splits the type
             // change of a.txt into a deletion and an addition could pair that deletion with
             // copy.txt as a rename; the comparison with git settles which reading is right.
             write_file(w / "copy.txt", numbered(1, 20) + "extra\n");
             fs::remove(w / "a.txt");
             fs::create_symlink("g.txt", w / "a.txt");
             git(w, {"add", "."});
             return w;
         }},
        {"mode change",
         [](const fs::path& r) {
             auto w = base(r);
             // Only the executable bit changes and it is not staged, so the entry must show as
             // modified with no changed lines.
             chmod((w / "run.sh").c_str(), 0755);
             return w;
         }},
        {"untracked files",
         [](const fs::path& r) {
             auto w = base(r);
             write_file(w / "new" / "hundred.txt", numbered(1, 100));
             // The last line has no terminator, yet it still counts as one added line.
             write_file(w / "partial.txt", "no final newline");
             // The explicit length is needed: without it the string would end at the leading NUL
             // and be empty. It counts three control bytes plus the six letters of "binary", 9 in
             // all.
             write_file(w / "blob.bin", std::string("\0\1\2binary", 9));
             write_file(w / "empty.txt", "");
             return w;
         }},
        {"untracked files under diff attributes",
         [](const fs::path& r) {
             auto w = base(r);
             // Four ways to decide between text and binary: the binary macro, diff unset, a named
             // driver, and diff set, which forces text. The file is committed first so that it is
             // not itself a change in the snapshot.
             write_file(w / ".gitattributes", "*.dat binary\n*.nd -diff\n*.drv diff=opaque\n*.txt diff\n");
             git(w, {"add", ".gitattributes"});
             git(w, {"commit", "-qm", "attributes"});
             // The attribute only names the driver "opaque"; this setting is what makes files
             // under that driver binary.
             git(w, {"config", "diff.opaque.binary", "true"});
             write_file(w / "marked.dat", "text, marked binary\n");
             write_file(w / "hidden.nd", "text without a diff\n");
             write_file(w / "driven.drv", "text of a binary driver\n");
             // 16 bytes: "text", one NUL, then 11 more with the newline. The NUL would normally
             // mark the file as binary, but the set diff attribute for *.txt overrides that.
             write_file(w / "forced.txt", std::string("text\0with a NUL\n", 16));
             return w;
         }},
        {"intent to add",
         [](const fs::path& r) {
             auto w = base(r);
             write_file(w / "n.txt", "one\ntwo\n");
             // -N records the path without its content, so the file is tracked while both of its
             // lines still count as unstaged additions.
             git(w, {"add", "-N", "n.txt"});
             return w;
         }},
        {"empty file's deletion staged beside an intent-to-add file",
         [](const fs::path& r) {
             auto w = base(r);
             // An intent-to-add entry carries the id of the empty blob, the same content as the
             // deleted empty.txt. A reader that ignores the flag would see identical content leave
             // one path and arrive at another, and report a rename.
             commit_file(w, "empty.txt", "", "empty");
             git(w, {"rm", "-q", "empty.txt"});
             write_file(w / "later.txt", "added later\n");
             git(w, {"add", "-N", "later.txt"});
             return w;
         }},
        {"no newline at end",
         [](const fs::path& r) {
             auto w = base(r);
             // The unterminated "b" is replaced by "c" and "d", which makes one line deleted and
             // two added.
             write_file(w / "nl.txt", "a\nb");
             git(w, {"add", "nl.txt"});
             git(w, {"commit", "-qm", "no newline"});
             write_file(w / "nl.txt", "a\nc\nd\n");
             // A 21st line without a newline is appended, so the 20 committed lines stay unchanged
             // and one is added.
             write_file(w / "a.txt", numbered(1, 20) + "tail");
             return w;
         }},
        {"conflicted merge",
         [](const fs::path& r) {
             auto w = base(r);
             git(w, {"checkout", "-qb", "other"});
             write_file(w / "a.txt", "theirs\n" + numbered(2, 20));
             git(w, {"commit", "-qam", "theirs"});
             git(w, {"checkout", "-q", "main"});
             write_file(w / "a.txt", "ours\n" + numbered(2, 20));
             git(w, {"commit", "-qam", "ours"});
             // A merge that conflicts exits with a non-zero code, which is the wanted outcome
             // here, so git_result is called and its result is left unread.
             git_result(w, {"merge", "other"});
             return w;
         }},
        {"conflicted submodule",
         [](const fs::path& r) {
             const fs::path src = r / "subsrc";
             fs::create_directories(src);
             git_init(src);
             commit_file(src, "s.txt", "one\n", "one");
             commit_file(src, "s.txt", "two\n", "two");
             // alt starts from the first commit, so it and the tip of main are siblings. Were one
             // an ancestor of the other, git could settle the submodule merge by fast-forward and
             // no conflict would arise.
             git(src, {"checkout", "-qb", "alt", "HEAD~1"});
             commit_file(src, "s.txt", "alt\n", "alt");
             git(src, {"checkout", "-q", "main"});
             auto w = base(r);
             // Current git refuses the file transport for submodules by default; -c lifts that for
             // this one command and leaves no setting in the repository.
             git(w, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", src.string(), "sub"});
             // Pins the submodule at "one" as the merge base. The other branch then records "two"
             // and main records "alt", giving the three differing ids that a conflict needs.
             git(w / "sub", {"checkout", "-q", "main~1"});
             git(w, {"commit", "-qam", "submodule"});
             git(w, {"checkout", "-qb", "other"});
             git(w / "sub", {"checkout", "-q", "main"});
             git(w, {"commit", "-qam", "theirs"});
             git(w, {"checkout", "-q", "main"});
             git(w / "sub", {"checkout", "-q", "alt"});
             git(w, {"commit", "-qam", "ours"});
             git_result(w, {"merge", "other"});
             return w;
         }},
        {"commit in ISO-8859-1, signed annotated tag",
         [](const fs::path& r) {
             auto w = base(r);
             // Git writes this encoding into the commit's header and keeps the bytes as given, so
             // author and message are stored as Latin-1, where \xfc is one character but invalid
             // UTF-8.
             git(w, {"config", "i18n.commitEncoding", "ISO-8859-1"});
             commit_raw(w, "J\xfcrgen \xe9t\xe9\n\nd\xe9j\xe0 vu\n", {"--author=J\xfcrgen <j@example.com>"});
             // Unset again so that the commit's own encoding header is the only hint for decoding
             // it, and the tags below are made without the setting.
             git(w, {"config", "--unset", "i18n.commitEncoding"});
             // The signature block is ordinary text in the message file, so no key is needed. It
             // stands where git puts a tag's signature, at the end of the message, which tests the
             // split between notes and signature.
             write_file(w / ".git" / "TAGMSG", "Release 2\n\nNotes here.\n-----BEGIN PGP SIGNATURE-----\n\nabc\n"
                                                 "-----END PGP SIGNATURE-----\n");
             git(w, {"tag", "-a", "v2", "-F", ".git/TAGMSG"});
             git(w, {"tag", "-a", "v1", "-m", "First", "HEAD~1"});
             return w;
         }},
        {"odd file names",
         [](const fs::path& r) {
             auto w = base(r);
             // The byte 0xff cannot occur in UTF-8, so this name cannot be passed on as valid text
             // unchanged.
             write_file(w / "bad\xff.txt", "x\n");
             // The three escaped bytes are U+202E, the right-to-left override. Displayed raw, the
             // tail "txt.exe" appears reversed, as "exe.txt", hiding the real extension.
             write_file(w / "invoice\xe2\x80\xaetxt.exe", "y\n");
             git(w, {"add", "invoice\xe2\x80\xaetxt.exe"});
             write_file(w / "tab\there.txt", "z\n");
             return w;
         }},
        {"shallow clone",
         [](const fs::path& r) {
             auto w = base(r);
             // Together with the base commit this makes seven commits; depth 3 keeps c5, c4 and
             // c3.
             for (int i = 0; i < 6; ++i) commit_file(w, "c.txt", std::to_string(i) + "\n", "c" + std::to_string(i));
             git(r, {"clone", "-q", "--depth", "3", "file://" + w.string(), "shallow"});
             return r / "shallow";
         }},
        {"shallow clone with a remote's tag as a remote-tracking reference",
         [](const fs::path& r) {
             auto w = base(r);
             // The side branch is deleted after tagging, so its commit can be reached only through
             // the annotated tag v1.
             git(w, {"checkout", "-q", "-b", "side"});
             commit_file(w, "s.txt", "s\n", "side");
             git(w, {"tag", "-a", "v1", "-m", "v1"});
             git(w, {"checkout", "-q", "main"});
             git(w, {"branch", "-q", "-D", "side"});
             commit_file(w, "c.txt", "c\n", "main");
             // --no-tags keeps v1 out of refs/tags, so the fetch below is its only way into the
             // clone.
             git(r, {"clone", "-q", "--depth", "1", "--no-tags", "file://" + w.string(), "shallow"});
             // The refspec stores the remote's tag under refs/remotes, so a remote-tracking
             // reference points to a tag object and not directly to a commit. Its depth of 1 adds
             // a second shallow boundary, on the side commit.
             git(r / "shallow", {"fetch", "-q", "--depth", "1", "origin", "refs/tags/v1:refs/remotes/origin/tags/v1"});
             return r / "shallow";
         }},
        {"rich fixture",
         [](const fs::path& r) { return make_rich_repo(r).work; }},
        {"unborn",
         [](const fs::path& r) {
             make_unborn_repo(r / "u");
             return r / "u";
         }},
        {"bare",
         [](const fs::path& r) {
             auto w = base(r);
             make_bare_clone(w, r / "bare.git");
             return r / "bare.git";
         }},
        {"detached",
         [](const fs::path& r) {
             auto w = base(r);
             commit_file(w, "c.txt", "1\n", "second");
             // HEAD~1 is the base commit, so HEAD is on no branch while main stays one commit
             // ahead.
             git(w, {"checkout", "-q", "--detach", "HEAD~1"});
             write_file(w / "a.txt", "edited\n");
             return w;
         }},
        {"odd messages",
         [](const fs::path& r) {
             auto w = base(r);
             // Without --cleanup=verbatim git would strip trailing whitespace and surrounding
             // blank lines, and the odd forms below would not reach the commit.
             commit_raw(w, "subject line\r\nsecond\r\n\r\nbody\r\n", {"--cleanup=verbatim"});
             commit_raw(w, "   \n\n  after blank lines  \nnext\t\n\nbody\n", {"--cleanup=verbatim"});
             // A message of newlines only counts as empty, and git rejects it without
             // --allow-empty-message.
             commit_raw(w, "\n\n", {"--cleanup=verbatim", "--allow-empty-message"});
             commit_raw(w, "tab\tand\vform\ffeed \v\n", {"--cleanup=verbatim"});
             commit_raw(w, std::string(5000, 'x') + "\n", {});
             return w;
         }},
        {"mailmap",
         [](const fs::path& r) {
             auto w = base(r);
             commit_raw(w, "by old\n", {"--author=Old Name <old@example.com>"});
             commit_raw(w, "by nick\n", {"--author=nick <Nick@Example.com>"});
             commit_raw(w, "by pat\n", {"--author=pat <shared@example.com>"});
             // Shares pat's address. The mailmap entry for that address also names PAT, and names
             // and addresses match without regard to case, so it maps pat but must leave Sam
             // alone.
             commit_raw(w, "by sam\n", {"--author=Sam <shared@example.com>"});
             commit_raw(w, "by bot\n", {"--author=Bot <bot@example.com>"});
             write_file(w / ".mailmap",
                        "# people\n"
                        "New Name <new@example.com> <old@example.com>\n"
                        "Nicholas <nick@example.com>\n"
                        "Patricia <pat@example.com> PAT <shared@example.com>\n");
             git(w, {"add", ".mailmap"});
             git(w, {"commit", "-qm", "mailmap"});
             // The second map lies outside the work tree, so it adds no untracked file. Its entry
             // gives no name, so Bot keeps his name and only the address changes.
             write_file(r / "more.mailmap", "<robot@example.com> <bot@example.com>\n");
             git(w, {"config", "mailmap.file", (r / "more.mailmap").string()});
             return w;
         }},
        {"mailmap, log.mailmap off",
         [](const fs::path& r) {
             auto w = base(r);
             commit_raw(w, "by old\n", {"--author=Old Name <old@example.com>"});
             write_file(w / ".mailmap", "New Name <new@example.com> <old@example.com>\n");
             // The .mailmap has a matching entry, but with this off git log prints the author as
             // recorded.
             git(w, {"config", "log.mailmap", "false"});
             return w;
         }},
        {"replaced and grafted commits",
         [](const fs::path& r) {
             auto w = base(r);
             const std::string second = commit_raw(w, "second\n", {});
             const std::string third = commit_raw(w, "third\n", {});
             commit_raw(w, "fourth\n", {});
             // "third" now sits on "base", with a message of its own, skipping "second".
             const std::string root = git_line(w, {"rev-parse", "HEAD~3"});
             // The ids for root and tree are read before the replacement exists. Afterwards the
             // chain is fourth, third, base, so HEAD~3 would no longer resolve.
             const std::string tree = git_line(w, {"rev-parse", third + "^{tree}"});
             git(w, {"replace", third, git_line(w, {"commit-tree", "-p", root, "-m", "third, replaced", tree})});
             // A side line whose root is grafted onto "second".
             git(w, {"checkout", "-q", "--orphan", "side"});
             // An orphan branch has no parent, so this commit is a true root until the graft gives
             // it one.
             const std::string side = commit_raw(w, "side root\n", {});
             commit_raw(w, "side tip\n", {});
             // A graft line is a commit id followed by the ids of its parents. It makes "second"
             // reachable again through side, although the replaced "third" skips it on main.
             write_file(w / ".git" / "info" / "grafts", side + " " + second + "\n");
             git(w, {"checkout", "-q", "main"});
             return w;
         }},
        {"remote-tracking references to tags",
         [](const fs::path& r) {
             auto w = base(r);
             git(w, {"checkout", "-q", "-b", "side"});
             commit_raw(w, "side\n", {});
             git(w, {"tag", "-a", "v1", "-m", "v1"});
             git(w, {"checkout", "-q", "main"});
             git(w, {"branch", "-q", "-D", "side"});
             // Commits of one second on several lines: their order is git's tie-break.
             for (const char* b : {"b1", "b2", "b3"}) {
                 // Each branch starts from main, which has not moved yet, so the three commits are
                 // siblings.
                 git(w, {"checkout", "-q", "-b", b, "main"});
                 commit_raw(w, std::string(b) + "\n", {});
             }
             git(w, {"checkout", "-q", "main"});
             commit_raw(w, "main\n", {});
             // A remote's tags fetched as remote-tracking references, and one to a tree.
             git(w, {"update-ref", "refs/remotes/origin/tags/v1", git_line(w, {"rev-parse", "v1"})});
             // This reference leads to no commit at all, so a history walk has nothing to start
             // from there.
             git(w, {"update-ref", "refs/remotes/origin/tree", git_line(w, {"rev-parse", "HEAD^{tree}"})});
             // The tag object's id had to be read before this. From here on, the remote-tracking
             // reference alone keeps the tag and its side commit reachable.
             git(w, {"tag", "-d", "v1"});
             return w;
         }},
        {"loose and packed references",
         [](const fs::path& r) {
             auto w = base(r);
             for (const char* name : {"m-branch", "b-branch"}) git(w, {"branch", name});
             git(w, {"tag", "m-tag"});
             git(w, {"update-ref", "refs/remotes/origin/m", "HEAD"});
             // References made so far move into packed-refs; those made below stay loose. By name
             // they interleave, as a-branch (loose), b-branch and m-branch (packed), z-branch
             // (loose), so listing one store after the other gives the wrong order.
             git(w, {"pack-refs", "--all"});
             for (const char* name : {"z-branch", "a-branch"}) git(w, {"branch", name});
             for (const char* name : {"z-tag", "a-tag"}) git(w, {"tag", name});
             git(w, {"update-ref", "refs/remotes/origin/a", "HEAD"});
             return w;
         }},
        {"upstreams: diverged, gone, local",
         [](const fs::path& r) {
             auto w = base(r);
             commit_raw(w, "second\n", {});
             git(r, {"clone", "-q", "--bare", w.string(), "origin.git"});
             git(w, {"remote", "add", "origin", (r / "origin.git").string()});
             git(w, {"push", "-q", "origin", "main:gone"});
             // The fetch creates origin/main and origin/gone, which must exist before the next
             // commands can set them as upstreams.
             git(w, {"fetch", "-q", "origin"});
             git(w, {"branch", "-q", "-u", "origin/main", "main"});
             git(w, {"branch", "-q", "-t", "gone", "origin/gone"});
             git(w, {"branch", "-q", "-t", "local", "main"});
             // Deleting and pruning removes origin/gone, but the branch "gone" keeps its
             // configured upstream, so the setting names a reference that does not exist.
             git(w, {"push", "-q", "origin", "--delete", "gone"});
             git(w, {"fetch", "-q", "--prune", "origin"});
             // Main drops "second", which origin/main still has, and then gains "ahead": one ahead
             // and one behind. The branch "local" stays on "second" and tracks main, so it too is
             // one ahead and one behind.
             git(w, {"reset", "-q", "--hard", "HEAD~1"});
             commit_raw(w, "ahead\n", {});
             return w;
         }},
        {"linked worktree",
         [](const fs::path& r) {
             auto w = base(r);
             // In a linked worktree .git is a file that points back to the main repository. The
             // edits below are made only there, so reading the main work tree by mistake would
             // show none of them.
             git(w, {"worktree", "add", "-q", "-b", "side", (r / "linked").string()});
             write_file(r / "linked" / "a.txt", numbered(1, 10));
             write_file(r / "linked" / "side.txt", "s\n");
             return r / "linked";
         }},
        {"separate git directory",
         [](const fs::path& r) {
             // w/.git becomes a file naming store.git, so the work tree cannot be found by taking
             // the parent of the git directory.
             git(r, {"init", "-q", "--separate-git-dir", (r / "store.git").string(), (r / "w").string()});
             const fs::path w = r / "w";
             commit_file(w, "a.txt", "a\n", "base");
             write_file(w / "a.txt", "edited\n");
             write_file(w / "n.txt", "n\n");
             git(w, {"add", "n.txt"});
             // Lies next to store.git; it would show up as untracked only if the parent of the git
             // directory were taken for the work tree.
             write_file(r / "beside.txt", "not in the work tree\n");
             return w;
         }},
        {"sparse checkout",
         [](const fs::path& r) {
             auto w = base(r);
             commit_file(w, "out/b.txt", "b\n", "outside");
             commit_file(w, "in/a.txt", "a\n", "inside");
             // Git removes out/b.txt from disk and flags its index entry, so the missing file must
             // not be reported as deleted.
             git(w, {"sparse-checkout", "set", "in"});
             write_file(w / "in" / "a.txt", "edited\n");
             write_file(w / "in" / "new.txt", "new\n");
             return w;
         }},
        {"skip-worktree entries, edited and removed",
         [](const fs::path& r) {
             auto w = base(r);
             // Git treats flagged entries as unchanged whatever is on disk, so the edit of a.txt
             // and the removal of g.txt stay hidden, while run.sh, which has no flag, shows as
             // modified.
             git(w, {"update-index", "--skip-worktree", "a.txt", "g.txt"});
             write_file(w / "a.txt", "local only\n");
             fs::remove(w / "g.txt");
             write_file(w / "run.sh", "echo changed\n");
             return w;
         }},
        {"submodule gitlink",
         [](const fs::path& r) {
             auto w = base(r);
             const fs::path sub = r / "sub";
             git_init(sub);
             const std::string id = commit_file(sub, "s.txt", "s\n", "sub");
             // 160000 is the index mode of a gitlink, an entry that holds a commit id instead of a
             // blob. Writing it directly gives a submodule without a .gitmodules entry or a
             // checkout at lib.
             git(w, {"update-index", "--add", "--cacheinfo", "160000," + id + ",lib"});
             git(w, {"commit", "-qm", "add gitlink"});
             return w;
         }},
        {"CRLF with autocrlf",
         [](const fs::path& r) {
             auto w = base(r);
             // Set after the base commit, so a.txt is already stored with plain newlines.
             git(w, {"config", "core.autocrlf", "true"});
             // After conversion the first line equals the committed one, so the change is 19 lines
             // deleted and one added. Comparing raw bytes would report all 20 as deleted.
             write_file(w / "a.txt", "line 1\r\nline 2 crlf\r\n");
             write_file(w / "win.txt", "x\r\ny\r\n");
             git(w, {"add", "win.txt"});
             return w;
         }},
    };
    return table;
}

}  // namespace

// Builds, loads and compares each state in its own temporary directory, so rows can reuse names
// such as w and shallow. Failures are recorded without stopping, so one run lists the mismatches
// of the whole table.
TEST(SnapshotParity, EveryStateReadsAsGitShowsIt) {
    for (const State& state : states()) {
        TempDir dir;
        const fs::path path = state.make(dir.path());
        auto snapshot = load_snapshot(path.string());
        if (!snapshot) {
            ADD_FAILURE() << state.name << ": no snapshot";
            continue;
        }
        for (const auto& m : repo_test::compare_with_git(path, *snapshot)) {
            ADD_FAILURE() << state.name << ": " << m.field << "\n  ours: " << m.ours << "\n  git:  " << m.git;
        }
    }
}

TEST(SnapshotParity, GitDirectoryOfAWorkTreeIsNoWorkTree) {
    TempDir dir;
    const fs::path w = base(dir.path());
    // git refuses: "this operation must be run in a work tree".
    EXPECT_NE(git_result(w / ".git", {"status"}).exit_code, 0);
    // Checked for .git itself and for a directory below it, because a search that walks upwards
    // would find the repository from either.
    EXPECT_FALSE(load_snapshot((w / ".git").string()).has_value());
    EXPECT_FALSE(load_snapshot((w / ".git" / "refs").string()).has_value());
    // The same repository loads from its work tree, which shows that the path caused the refusals
    // above and not a broken repository.
    EXPECT_TRUE(load_snapshot(w.string()).has_value());
    // A bare repository is still read from its own directory.
    make_bare_clone(w, dir / "bare.git");
    EXPECT_TRUE(load_snapshot((dir / "bare.git").string()).has_value());
}

TEST(SnapshotParity, MissingParentKeepsEveryReadableCommitAndMarksTheCut) {
    TempDir dir;
    const fs::path w = base(dir.path());
    // The history is base, lost, kept, tip. Removing "lost" also cuts off base, which can be
    // reached only through it.
    const std::string lost = commit_file(w, "c.txt", "1\n", "lost");
    const std::string kept = commit_file(w, "c.txt", "2\n", "kept");
    const std::string tip = commit_file(w, "c.txt", "3\n", "tip");
    // Loose objects only, then remove the middle commit object.
    const fs::path object = w / ".git" / "objects" / lost.substr(0, 2) / lost.substr(2);
    // A loose object's path is the first two digits of its id as directory and the rest as file
    // name. Had git packed the object, the test would stop here and not go on with an intact
    // history.
    ASSERT_TRUE(fs::exists(object));
    fs::remove(object);
#if defined(__SANITIZE_ADDRESS__)
    // libgit2 1.5.1 leaks a 16-byte walk node when its walk meets a missing
    // object, the error path this test takes on purpose. The history is read
    // on the loader's own thread, which the leak check cannot be paused for;
    // the normal build runs this test.
    GTEST_SKIP() << "libgit2 leaks a walk node on this error path";
#endif
    RepoSnapshot s = repo_test::must_load(w);
    ASSERT_EQ(s.commits.size(), 2u);
    EXPECT_EQ(s.commits[0].id, tip);
    EXPECT_FALSE(s.commits[0].boundary);
    EXPECT_EQ(s.commits[1].id, kept);
    EXPECT_TRUE(s.commits[1].boundary);
    // The boundary commit still names its missing parent, unlike the boundary of a shallow clone,
    // whose parent list is empty.
    EXPECT_EQ(s.commits[1].parents, std::vector<std::string>{lost});
}

TEST(SnapshotParity, ShallowCloneMarksItsBoundary) {
    TempDir dir;
    const fs::path w = base(dir.path());
    // Five commits exist with the base one, and depth 2 keeps c3 and c2, newest first in the
    // snapshot.
    for (int i = 0; i < 4; ++i) commit_file(w, "c.txt", std::to_string(i) + "\n", "c" + std::to_string(i));
    git(dir.path(), {"clone", "-q", "--depth", "2", "file://" + w.string(), "shallow"});
    RepoSnapshot s = repo_test::must_load(dir / "shallow");
    ASSERT_EQ(s.commits.size(), 2u);
    EXPECT_FALSE(s.commits[0].boundary);
    EXPECT_TRUE(s.commits[1].boundary);
    EXPECT_TRUE(s.commits[1].parents.empty());
}

// A real public history (23,000 commits, thousands of merges, tags and
// branches) with changes of every kind on top. Too slow for the sanitizer build.
TEST(SnapshotParity, RealHistoryWithScriptedChanges) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "real-history check runs in the normal build only";
#else
    const char* env = std::getenv("GIT_CLIENT_CORPUS_BUNDLE");
    const fs::path bundle = env != nullptr ? fs::path(env) : fs::path("/work/shared/corpus/cargo-history.bundle");
    // A machine without the bundle skips the test and does not fail it.
    if (!fs::exists(bundle)) GTEST_SKIP() << "no corpus bundle at " << bundle;
    TempDir dir;
    const fs::path w = dir / "cargo";
    git(dir.path(), {"clone", "-q", "--branch", "master", bundle.string(), w.string()});
    // Files to change, picked from the tree rather than named.
    auto files = repo_test::split_lines(git(w, {"ls-files", "*.rs"}));
    // Guards the fixed indices below, which reach up to 5. Each picked file gets a different kind
    // of change, so none hides another.
    ASSERT_GE(files.size(), 8u);
    git(w, {"mv", files[0], files[0] + ".moved"});
    // Staged with one content and then written again, so the same path has both a staged and an
    // unstaged change.
    write_file(w / files[1], "// rewritten\n");
    git(w, {"add", files[1]});
    write_file(w / files[1], "// rewritten twice\nfn main() {}\n");
    fs::remove(w / files[2]);
    fs::rename(w / files[3], w / (files[3] + ".away"));
    chmod((w / files[4]).c_str(), 0755);
    fs::remove(w / files[5]);
    // The target does not exist, so the link dangles; reading it must use the link itself and not
    // follow it.
    fs::create_symlink("elsewhere", w / files[5]);
    write_file(w / "notes" / "todo.md", "one\ntwo\nthree\n");
    write_file(w / "intent.rs", "fn intent() {}\n");
    git(w, {"add", "-N", "intent.rs"});
    git(w, {"stash", "list"});
    RepoSnapshot s = repo_test::must_load(w);
    for (const auto& m : repo_test::compare_with_git(w, s)) {
        ADD_FAILURE() << "cargo: " << m.field << "\n  ours: " << m.ours << "\n  git:  " << m.git;
    }
    // The history is far longer than this, so the exact number pins the point at which the loader
    // stops reading commits.
    EXPECT_EQ(s.commits.size(), 400u);
#endif
}
