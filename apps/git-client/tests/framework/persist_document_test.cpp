/*
 * Checks a JSON document that is kept in memory, read and changed through typed map handles, and
 * written to disk only on a flush or on release. Most tests write through one Document, then read
 * the result back through a second Document or the strict parser, so they judge what reached the
 * file and not what is still in memory. Tests that go through open first point XDG_CONFIG_HOME or
 * HOME at a temporary folder, because the location is worked out from the environment. The rest
 * name a file directly, use no file, or call the parser alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "framework/persist/document.hpp"
#include "framework/persist/strict_json.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using vesk_ui::persist::Document;
using vesk_ui::persist::ReadFailure;
namespace fs = std::filesystem;

// Becomes the folder name below the configuration directory, so it has to stay a single path
// component; a name like "a/b" is refused by document_path.
constexpr const char* kApp = "org.example.persist-test";

// Tells whether a file was replaced or left alone, which comparing contents could not show. If
// stat fails, the test is marked failed but continues, and the zeroed struct yields 0.
ino_t inode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

// Looks at direct entries only, and the folder must exist or the iterator throws. rfind with
// position 0 matches at the start of the name alone, so ".document.json" does not pick up
// "document.json" itself.
std::vector<fs::path> files_starting(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    }
    return out;
}

TEST(PersistDocument, RoundTripThroughFileWithTypedReads) {
    TempDir config("gc-persist");
    // Must be set before open is called. Declared after the folder, so it is destroyed first and
    // the folder outlives it.
    ScopedEnv xdg("XDG_CONFIG_HOME", config.str());
    const fs::path file = config.path() / kApp / "document.json";
    {
        Document doc = vesk_ui::persist::open(kApp);
        EXPECT_EQ(doc.file(), file);
        EXPECT_FALSE(doc.dirty());
        auto root = doc.root();
        // The non-ASCII letter and the embedded quotes make the text depend on correct escaping
        // and encoding in both directions.
        ASSERT_TRUE(root.put_text("name", "välue \"quoted\""));
        ASSERT_TRUE(root.put_bool("flag", true));
        auto inner = root.put_map("inner");
        ASSERT_TRUE(inner);
        ASSERT_TRUE(inner->put_bool("off", false));
        ASSERT_TRUE(inner->put_map("deeper"));
        EXPECT_TRUE(doc.dirty());
        EXPECT_FALSE(fs::exists(file)) << "nothing is written before the flush";
        ASSERT_TRUE(doc.flush_if_dirty());
        EXPECT_FALSE(doc.dirty());
    }
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(files_starting(file.parent_path(), ".document.json").empty()) << "temporary file left behind";

    Document again = vesk_ui::persist::open(kApp);
    auto root = again.root();
    EXPECT_EQ(root.get_text("name").value(), "välue \"quoted\"");
    EXPECT_TRUE(root.get_bool("flag").value());
    auto inner = root.get_map("inner");
    ASSERT_TRUE(inner);
    EXPECT_FALSE(inner->get_bool("off").value());
    EXPECT_TRUE(inner->get_map("deeper"));

    // Absent and wrongly typed values are told apart.
    EXPECT_EQ(root.get_text("missing").error(), ReadFailure::Absent);
    EXPECT_EQ(root.get_text("flag").error(), ReadFailure::WrongType);
    EXPECT_EQ(root.get_bool("name").error(), ReadFailure::WrongType);
    EXPECT_EQ(root.get_map("name").error(), ReadFailure::WrongType);
    EXPECT_EQ(inner->get_bool("nothing").error(), ReadFailure::Absent);
}

TEST(PersistDocument, WritesOnlyWhenSomethingChanged) {
    TempDir config("gc-persist");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.str());
    Document doc = vesk_ui::persist::open(kApp);
    ASSERT_TRUE(doc.root().put_bool("a", true));
    ASSERT_TRUE(doc.flush_if_dirty());
    const ino_t first = inode_of(doc.file());

    // Same value again: not dirty, the file is not replaced.
    ASSERT_TRUE(doc.root().put_bool("a", true));
    EXPECT_FALSE(doc.dirty());
    ASSERT_TRUE(doc.flush_if_dirty());
    // An equal inode proves that the flush of a clean document reported success without writing.
    EXPECT_EQ(inode_of(doc.file()), first);

    // A change is written by replacing the file (rename of a new one).
    ASSERT_TRUE(doc.root().put_bool("a", false));
    EXPECT_TRUE(doc.dirty());
    ASSERT_TRUE(doc.flush_if_dirty());
    // The old file still exists while its replacement is created, so the two cannot share an inode
    // number.
    EXPECT_NE(inode_of(doc.file()), first);
    EXPECT_FALSE(Document::at_file(doc.file()).root().get_bool("a").value());
}

TEST(PersistDocument, UnsavedChangesAreWrittenWhenTheDocumentIsReleased) {
    TempDir dir("gc-persist");
    const fs::path file = dir / "doc.json";
    {
        Document doc = Document::at_file(file);
        auto settings = doc.root().put_map("settings");
        Document moved = std::move(doc);  // handles follow the document's contents
        // Written through a handle taken before the move and never flushed. At the end of the
        // block `moved` is destroyed before the emptied `doc`, so the file must survive the
        // release of both.
        ASSERT_TRUE(settings->put_bool("late", true));
        EXPECT_TRUE(moved.dirty());
    }
    EXPECT_TRUE(Document::at_file(file).root().get_map("settings")->get_bool("late").value());
}

TEST(PersistDocument, CorruptFileIsMovedAsideAndTheDocumentStartsEmpty) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The last two cases sit just past a limit. 64 arrays inside the object make 65 levels, and
    // 1048576 letters plus 9 characters of JSON around them make 1048585 bytes.
    const Case cases[] = {
        {"syntax error", "{\"settings\": {\"a\": tru"},
        {"duplicated member", "{\"a\": true, \"a\": false}"},
        {"not an object", "[1, 2]"},
        {"empty file", ""},
        // Would overflow the stack of a recursive reader or writer.
        {"nested 100000 levels deep", "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
        {"nested one level too deep", "{\"a\": " + std::string(64, '[') + std::string(64, ']') + "}"},
        {"larger than 1 MiB", "{\"a\": \"" + std::string(1 << 20, 'x') + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that exactly one file set aside can be expected below.
        TempDir config("gc-persist");
        ScopedEnv xdg("XDG_CONFIG_HOME", config.str());
        const fs::path dir = config.path() / kApp;
        fs::create_directories(dir);
        test_support::write_file(dir / "document.json", c.content);

        // Capturing spans only the call to open, which shows that the message comes from loading
        // and not from a later flush.
        testing::internal::CaptureStderr();
        Document doc = vesk_ui::persist::open(kApp);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_TRUE(doc.root().keys().empty());
        EXPECT_FALSE(fs::exists(dir / "document.json"));
        auto aside = files_starting(dir, "document.json.corrupt-");
        // Has to stop the test on failure, since aside[0] is read next.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test_support::read_file(aside[0]), c.content) << "the corrupt content is kept";
        EXPECT_NE(err.find("corrupt"), std::string::npos) << err;
        EXPECT_NE(err.find(aside[0].string()), std::string::npos) << err;

        // The application goes on and saves a fresh document.
        ASSERT_TRUE(doc.root().put_text("k", "v"));
        ASSERT_TRUE(doc.flush_if_dirty());
        EXPECT_EQ(Document::at_file(dir / "document.json").root().get_text("k").value(), "v");
    }
}

// The outermost bracket counts as level one, so 64 pairs pass and 65 fail. The last input also
// holds an escaped quote after its 100 brackets, which must not be taken for the end of the
// string.
TEST(PersistDocument, NestingIsBoundedAtSixtyFourLevels) {
    const auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    EXPECT_TRUE(vesk_ui::json::parse_strict(nested(64)).has_value());
    const auto deeper = vesk_ui::json::parse_strict(nested(65));
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error(), "nested deeper than 64 levels");
    // Brackets inside strings do not count.
    EXPECT_TRUE(vesk_ui::json::parse_strict("{\"a\": \"" + std::string(100, '[') + "\\\"\"}").has_value());
}

TEST(PersistDocument, ValuesOfOtherTypesSurviveARewrite) {
    TempDir dir("gc-persist");
    const fs::path file = dir / "doc.json";
    test_support::write_file(file, R"({"n": 42, "list": [1, "x"], "settings": {"wrap_lines": "yes"}})");
    Document doc = Document::at_file(file);
    auto root = doc.root();
    EXPECT_EQ(root.get_bool("n").error(), ReadFailure::WrongType);
    EXPECT_EQ(root.get_map("list").error(), ReadFailure::WrongType);
    ASSERT_TRUE(root.put_bool("new", true));
    ASSERT_TRUE(doc.flush_if_dirty());
    // Parsed directly because the number and the list have to be compared as they are, while the
    // typed reads above answer WrongType for them.
    auto parsed = vesk_ui::json::parse_strict(test_support::read_file(file));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["n"], 42);
    EXPECT_EQ((*parsed)["list"].size(), 2u);
    EXPECT_EQ((*parsed)["settings"]["wrap_lines"], "yes");
    EXPECT_EQ((*parsed)["new"], true);
}

TEST(PersistDocument, HandleOfAReplacedMapFailsCleanly) {
    Document doc = Document::in_memory();
    auto settings = doc.root().put_map("settings");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(doc.root().put_text("settings", "not a map any more"));
    EXPECT_FALSE(settings->put_bool("x", true));
    EXPECT_FALSE(settings->put_map("y"));
    // Absent and not WrongType: the stale handle finds no map at all, and does not report on the
    // text that took its place.
    EXPECT_EQ(settings->get_bool("x").error(), ReadFailure::Absent);
    // The refused writes through the old handle must leave the new value untouched.
    EXPECT_EQ(doc.root().get_text("settings").value(), "not a map any more");
}

TEST(PersistDocument, FailedWriteKeepsTheDocumentDirtyForTheNextFrame) {
    TempDir config("gc-persist");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.str());
    // A plain file where the application's folder should be.
    test_support::write_file(config.path() / kApp, "in the way");
    // Opening still yields a usable document here; the obstacle shows up only when the flush needs
    // the folder.
    Document doc = vesk_ui::persist::open(kApp);
    ASSERT_TRUE(doc.root().put_bool("a", true));
    auto written = doc.flush_if_dirty();
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().message.empty());
    EXPECT_TRUE(doc.dirty());

    fs::remove(config.path() / kApp);
    // No value is put again before this retry. It writes only because the failed flush left the
    // document dirty, and it creates the missing folder itself.
    ASSERT_TRUE(doc.flush_if_dirty());
    EXPECT_FALSE(doc.dirty());
    EXPECT_TRUE(Document::at_file(config.path() / kApp / "document.json").root().get_bool("a").value());
}

TEST(PersistDocument, LocationFollowsXdgConfigHomeThenHome) {
    TempDir home("gc-persist-home");
    // Stays in force for the whole test, while each block below sets its own XDG_CONFIG_HOME.
    ScopedEnv home_env("HOME", home.str());
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(vesk_ui::persist::document_path(kApp).value(), home.path() / ".config" / kApp / "document.json");
    }
    {
        // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir");
        EXPECT_EQ(vesk_ui::persist::document_path(kApp).value(), home.path() / ".config" / kApp / "document.json");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/else");
        EXPECT_EQ(vesk_ui::persist::document_path(kApp).value(), fs::path("/somewhere/else") / kApp / "document.json");
    }
    // Joined to the configuration directory, these would name that directory itself, something
    // outside it, or a folder nested more than one level down.
    for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_FALSE(vesk_ui::persist::document_path(bad)) << bad;
    }
    testing::internal::CaptureStderr();
    Document doc = vesk_ui::persist::open("../escape");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("will not be saved"), std::string::npos);
    EXPECT_TRUE(doc.file().empty());
    ASSERT_TRUE(doc.root().put_bool("a", true));
    // With no file to write to, a flush still reports success, so callers do not see an error for
    // a document that was announced as unsaved.
    EXPECT_TRUE(doc.flush_if_dirty());
}

}  // namespace
