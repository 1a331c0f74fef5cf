// The history read through the commit-graph must list exactly what
// `git log --date-order` lists, with the graph whole, split into a chain,
// stale, or damaged (then the graph is not used and the order still holds).
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <random>

#include "repo_test_util.hpp"
#include "repository/commit_graph_file.hpp"
#include "repository/commit_headers.hpp"
#include "repository/history_rewrites.hpp"
#include "repository/date_order_walk.hpp"
#include "repository/git_handles.hpp"
#include "repository/oid_text.hpp"
#include "support/corpus.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// A tangled history written with fast-import: `count` commits over six
// branches with merges (some octopus), commit times that tie and run
// backwards, and remote-tracking branches. HEAD is main.
void add_history(const fs::path& repo, int count, unsigned seed, int first_mark = 0) {
    std::mt19937 rng(seed);
    constexpr int kBranches = 6;
    // Each branch's tip: a mark, a commit id from an earlier import, or empty.
    std::vector<std::string> tips(kBranches);
    std::vector<std::string> refs(kBranches);
    for (int b = 0; b < kBranches; ++b) {
        refs[b] = "refs/heads/b" + std::to_string(b);
        auto r = git_result(repo, {"rev-parse", "-q", "--verify", refs[b]});
        if (r.exit_code == 0) tips[b] = r.out.substr(0, 40);
    }
    std::string stream;
    std::int64_t time = 1700000000 + std::int64_t(first_mark) * 60;
    for (int i = 1; i <= count; ++i) {
        const int mark = first_mark + i;
        const int b = static_cast<int>(rng() % kBranches);
        const int step = static_cast<int>(rng() % 10);
        time += step < 3 ? 0 : step < 4 ? -3600 : 60;  // ties and clock skew
        stream += "commit " + refs[b] + "\nmark :" + std::to_string(mark) + "\ncommitter C <c@example.com> " +
                  std::to_string(time) + " +0000\ndata 3\nc" + std::to_string(mark % 10) + "\n";
        std::vector<std::string> parents;
        if (!tips[b].empty()) parents.push_back(tips[b]);
        if (rng() % 4 == 0) {
            const std::size_t want = rng() % 5 == 0 ? 3 : 2;  // now and then an octopus
            for (int other = 1; other < kBranches && parents.size() < want; ++other) {
                const std::string& tip = tips[(b + other) % kBranches];
                if (!tip.empty() && std::find(parents.begin(), parents.end(), tip) == parents.end()) {
                    parents.push_back(tip);
                }
            }
        }
        for (std::size_t p = 0; p < parents.size(); ++p) stream += (p == 0 ? "from " : "merge ") + parents[p] + "\n";
        stream += "\n";
        tips[b] = ":" + std::to_string(mark);
    }
    git(repo, {"fast-import", "--quiet"}, stream);
    git(repo, {"symbolic-ref", "HEAD", "refs/heads/b0"});
    for (int b = 0; b < kBranches; b += 2) {
        auto r = git_result(repo, {"rev-parse", "-q", "--verify", refs[b] + "~1"});
        if (r.exit_code == 0) git(repo, {"update-ref", "refs/remotes/origin/b" + std::to_string(b), r.out.substr(0, 40)});
    }
}

std::vector<std::string> git_order(const fs::path& repo, std::size_t limit, bool use_graph = true) {
    std::vector<std::string> args;
    if (!use_graph) args = {"-c", "core.commitGraph=false"};
    args.insert(args.end(), {"log", "--date-order", "--format=%H", "-n", std::to_string(limit)});
    if (git_result(repo, {"rev-parse", "-q", "--verify", "HEAD"}).exit_code == 0) args.push_back("HEAD");
    args.insert(args.end(), {"--branches", "--remotes"});
    return repo_test::split_lines(git(repo, args));
}

std::vector<git_oid> tips_of(git_repository* repo) {
    // HEAD, then branches and remote-tracking branches by name, as git takes them.
    std::vector<git_oid> tips;
    const fs::path dir = git_repository_path(repo);
    auto head = git_result(dir, {"rev-parse", "-q", "--verify", "HEAD"});
    auto refs = repo_test::split_lines(
        git(dir, {"for-each-ref", "--format=%(objectname)", "refs/heads", "refs/remotes"}));
    if (head.exit_code == 0) refs.insert(refs.begin(), head.out.substr(0, 40));
    for (const auto& hex : refs) {
        git_oid id;
        if (git_oid_fromstr(&id, hex.c_str()) == 0) tips.push_back(id);
    }
    return tips;
}

// The walk's ids through the graph, or nothing when the graph is not usable
// or the walk through it gave up.
std::optional<std::vector<std::string>> walk_ids(const fs::path& path, std::size_t limit) {
    GitPtr<git_repository> repo;
    if (git_repository_open(out_ptr(repo), path.c_str()) < 0) throw std::runtime_error("open failed");
    auto graph = usable_commit_graph(repo.get(), read_history_rewrites(repo.get()));
    if (!graph) return std::nullopt;
    auto walked = date_order_walk(repo.get(), tips_of(repo.get()), limit, &*graph);
    if (!walked) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& c : *walked) ids.push_back(oid_hex(c.id));
    return ids;
}

std::vector<std::string> snapshot_ids(const fs::path& path) {
    std::vector<std::string> ids;
    for (const auto& c : repo_test::must_load(path).commits) ids.push_back(c.id);
    return ids;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Recomputes the trailing SHA-1, so that a damaged entry gets past the checksum.
void reseal(std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size() - 20, digest, &length, EVP_sha1(), nullptr);
    bytes.replace(bytes.size() - 20, 20, reinterpret_cast<const char*>(digest), 20);
}

std::uint32_t get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) b[at + i] = static_cast<char>(v & 0xff);
}

// Offset of a chunk's data, found through the chunk table.
std::size_t chunk(const std::string& b, const char* id) {
    const std::size_t chunks = static_cast<unsigned char>(b[6]);
    for (std::size_t i = 0; i < chunks; ++i) {
        if (b.compare(8 + 12 * i, 4, id) == 0) return get32(b, 8 + 12 * i + 8);
    }
    throw std::runtime_error(std::string("no chunk ") + id);
}

struct Shape {
    const char* name;
    std::function<void(const fs::path& repo)> make;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> table = {
        {"one file",
         [](const fs::path& r) {
             add_history(r, 300, 1);
             git(r, {"commit-graph", "write", "--reachable"});
         }},
        {"split chain",
         [](const fs::path& r) {
             add_history(r, 150, 2);
             git(r, {"commit-graph", "write", "--reachable", "--split=no-merge"});
             add_history(r, 80, 3, 150);
             git(r, {"commit-graph", "write", "--reachable", "--split=no-merge"});
             add_history(r, 80, 4, 230);
             git(r, {"commit-graph", "write", "--reachable", "--split=no-merge"});
             if (!fs::exists(r / "objects/info/commit-graphs/commit-graph-chain")) throw std::runtime_error("no chain");
             if (repo_test::split_lines(read_bytes(r / "objects/info/commit-graphs/commit-graph-chain")).size() < 3) {
                 throw std::runtime_error("chain too short");
             }
         }},
        {"stale graph",
         [](const fs::path& r) {
             add_history(r, 200, 5);
             git(r, {"commit-graph", "write", "--reachable"});
             add_history(r, 120, 6, 200);
         }},
        {"stale chain, detached HEAD",
         [](const fs::path& r) {
             add_history(r, 150, 7);
             git(r, {"commit-graph", "write", "--reachable", "--split=no-merge"});
             add_history(r, 60, 8, 150);
             git(r, {"commit-graph", "write", "--reachable", "--split=no-merge"});
             add_history(r, 60, 9, 210);
             git(r, {"update-ref", "--no-deref", "HEAD", "refs/heads/b3~2"});
         }},
    };
    return table;
}

class DateOrderWalk : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DateOrderWalk, MatchesGitDateOrder) {
    const Shape& shape = shapes()[GetParam()];
    TempDir dir;
    const fs::path repo = dir / "r.git";
    git_init(repo, /*bare=*/true);
    shape.make(repo);
    for (std::size_t limit : {1u, 17u, 120u, 1000u}) {
        auto ours = walk_ids(repo, limit);
        ASSERT_TRUE(ours.has_value()) << shape.name << ": the graph was not used";
        EXPECT_EQ(*ours, git_order(repo, limit)) << shape.name << ", first " << limit;
        // The full sort without the graph gives the same list.
        EXPECT_EQ(*ours, git_order(repo, limit, false)) << shape.name << ", first " << limit;
    }
    EXPECT_EQ(snapshot_ids(repo), git_order(repo, 400)) << shape.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, DateOrderWalk, ::testing::Range<std::size_t>(0, 4));

// Each damage makes the file unusable; the history is still git's, read
// without the graph.
struct Damage {
    const char* name;
    std::function<void(std::string& bytes)> apply;
};

TEST(DateOrderWalk, DamagedGraphIsNotUsed) {
    const std::vector<Damage> damages = {
        {"truncated", [](std::string& b) { b.resize(b.size() / 2); }},
        {"empty", [](std::string& b) { b.clear(); }},
        {"bad signature", [](std::string& b) { b[0] = 'X'; reseal(b); }},
        {"unknown version", [](std::string& b) { b[4] = 2; reseal(b); }},
        {"flipped byte, checksum kept", [](std::string& b) { b[b.size() / 2] ^= 0x10; }},
        {"chunk past the end", [](std::string& b) { put32(b, 8 + 8, 0x7fffffff); reseal(b); }},
        {"fanout not ascending", [](std::string& b) { put32(b, chunk(b, "OIDF") + 4 * 10, 0xffff); reseal(b); }},
        {"parent out of range",
         [](std::string& b) {
             // The first commit's first parent slot points past every commit.
             put32(b, chunk(b, "CDAT") + 20, 0x00ffffff);
             reseal(b);
         }},
        {"generation zero",
         [](std::string& b) {
             const std::size_t at = chunk(b, "CDAT") + 20 + 8;
             put32(b, at, get32(b, at) & 3);
             reseal(b);
         }},
        {"parent generation above its child",
         [](std::string& b) {
             // Every commit at the same level: parents are no longer older.
             const std::size_t data = chunk(b, "CDAT");
             const std::size_t count = get32(b, chunk(b, "OIDF") + 4 * 255);
             for (std::size_t i = 0; i < count; ++i) {
                 const std::size_t at = data + 36 * i + 28;
                 put32(b, at, (5u << 2) | (get32(b, at) & 3));
             }
             reseal(b);
         }},
    };
    TempDir dir;
    const fs::path pristine = dir / "pristine.git";
    git_init(pristine, /*bare=*/true);
    add_history(pristine, 120, 11);
    git(pristine, {"commit-graph", "write", "--reachable"});
    const std::string good = read_bytes(pristine / "objects/info/commit-graph");
    ASSERT_TRUE(CommitGraphFile::parse(good).has_value());
    const auto expected = git_order(pristine, 400, false);
    for (const Damage& damage : damages) {
        std::string bytes = good;
        damage.apply(bytes);
        write_bytes(pristine / "objects/info/commit-graph", bytes);
        auto ours = walk_ids(pristine, 400);
        EXPECT_FALSE(ours.has_value()) << damage.name;
        EXPECT_EQ(snapshot_ids(pristine), expected) << damage.name;
    }
}

TEST(DateOrderWalk, BrokenChainIsNotUsed) {
    TempDir dir;
    const fs::path repo = dir / "r.git";
    git_init(repo, /*bare=*/true);
    add_history(repo, 80, 12);
    git(repo, {"commit-graph", "write", "--reachable", "--split=no-merge"});
    add_history(repo, 40, 13, 80);
    git(repo, {"commit-graph", "write", "--reachable", "--split=no-merge"});
    const fs::path chain = repo / "objects/info/commit-graphs/commit-graph-chain";
    const auto layers = repo_test::split_lines(read_bytes(chain));
    ASSERT_EQ(layers.size(), 2u);
    const auto expected = git_order(repo, 400, false);
    ASSERT_TRUE(walk_ids(repo, 400).has_value());

    // The layers listed in the wrong order: each names its base by checksum.
    write_bytes(chain, layers[1] + "\n" + layers[0] + "\n");
    EXPECT_FALSE(walk_ids(repo, 400).has_value());
    EXPECT_EQ(snapshot_ids(repo), expected);
    // A missing layer file.
    write_bytes(chain, layers[0] + "\n" + layers[1] + "\n");
    fs::rename(repo / ("objects/info/commit-graphs/graph-" + layers[1] + ".graph"), repo / "moved");
    EXPECT_FALSE(walk_ids(repo, 400).has_value());
    EXPECT_EQ(snapshot_ids(repo), expected);
    // A file renamed to another layer's name.
    fs::rename(repo / "moved", repo / ("objects/info/commit-graphs/graph-" + layers[1] + ".graph"));
    write_bytes(chain, "not a hash\n");
    EXPECT_FALSE(walk_ids(repo, 400).has_value());
    EXPECT_EQ(snapshot_ids(repo), expected);
}

// Every reachable commit's parents and committer time, as `git log` prints
// them: "<id> <time> <parents>", sorted.
std::vector<std::string> git_headers(const fs::path& repo) {
    auto lines = repo_test::split_lines(
        git(repo, {"log", "--format=%H %ct %P", "HEAD", "--branches", "--remotes"}));
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> read_ahead_headers(const fs::path& path) {
    GitPtr<git_repository> repo;
    if (git_repository_open(out_ptr(repo), path.c_str()) < 0) throw std::runtime_error("open failed");
    GitPtr<git_odb> odb;
    if (git_repository_odb(out_ptr(odb), repo.get()) < 0) throw std::runtime_error("no odb");
    std::vector<std::string> lines;
    for (const auto& [id, header] : read_reachable_headers(repo.get(), odb.get(), tips_of(repo.get()))) {
        if (!header) continue;  // could not be read
        std::string line = oid_hex(id) + " " + std::to_string(header->time) + " ";
        for (std::size_t i = 0; i < header->parents.size(); ++i) line += (i ? " " : "") + oid_hex(header->parents[i]);
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Without a graph every reachable header is read ahead on two threads: all of
// them, each once, as git reads them. A commit that cannot be read is left
// out with what lies only behind it, and the history is still read.
TEST(DateOrderWalk, HeadersReadAheadAreGitsWholeHistory) {
    TempDir dir;
    const fs::path repo = dir / "r.git";
    git_init(repo, /*bare=*/true);
    add_history(repo, 400, 21);
    const auto expected = git_headers(repo);
    ASSERT_GT(expected.size(), 300u);
    EXPECT_EQ(read_ahead_headers(repo), expected);
    EXPECT_EQ(snapshot_ids(repo), git_order(repo, 400, false));

    // A branch whose tip commit is gone: the rest is read, the walk falls back.
    std::ofstream(repo / "refs/heads/zz-broken") << "0123456789abcdef0123456789abcdef01234567\n";
    EXPECT_EQ(read_ahead_headers(repo), expected);
    EXPECT_EQ(snapshot_ids(repo).size(), 400u);
}

}  // namespace

namespace {

// The cargo history (23,000 commits, thousands of merges) with a graph file,
// then with a chain whose newest layer misses the last commits.
TEST(DateOrderWalk, RealHistoryWithCommitGraphs) {
    if (built_with_sanitizers()) GTEST_SKIP() << "real-history check runs in the normal build only";
    auto cargo = cargo_clone();
    if (!cargo) GTEST_SKIP() << "no corpus bundle";
    // A clone sharing the objects: the graph files go to its own object directory.
    TempDir dir;
    const fs::path w = dir / "cargo";
    git(dir.path(), {"clone", "-q", "--shared", "--no-checkout", cargo->string(), w.string()});
    git(w, {"commit-graph", "write", "--reachable"});
    auto ours = walk_ids(w, 400);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(*ours, git_order(w, 400));
    EXPECT_EQ(snapshot_ids(w), git_order(w, 400));

    fs::remove(w / ".git/objects/info/commit-graph");
    const std::string base = git_line(w, {"rev-parse", "HEAD~300"});
    git(w, {"commit-graph", "write", "--stdin-commits", "--split=no-merge"}, base + "\n");
    ours = walk_ids(w, 400);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(*ours, git_order(w, 400));
    EXPECT_EQ(*ours, git_order(w, 400, false));

    // No graph at all: every header is read ahead, on two threads.
    fs::remove_all(w / ".git/objects/info/commit-graphs");
    ASSERT_FALSE(walk_ids(w, 400).has_value());
    EXPECT_EQ(read_ahead_headers(w), git_headers(w));
    EXPECT_EQ(snapshot_ids(w), git_order(w, 400, false));
}

}  // namespace
