/*
 * Keeps an application's settings as a JSON tree in memory, backed by one file. A Document owns
 * the DocumentState; MapRef handles point to that state and name a map by its key path, which is
 * looked up anew on each use. Changes through a MapRef only mark the state dirty, and
 * flush_if_dirty writes the whole tree to a temporary file that replaces the old one. Releasing a
 * Document flushes it too. When no usable path exists or the file cannot be accessed for reading,
 * the document lives in memory only.
 */
#include "framework/persist/document.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "framework/persist/strict_json.hpp"

namespace vesk_ui::persist {

using Json = nlohmann::ordered_json;
using git_client::Expected;
using git_client::unexpected;

// The root is an object from the start, and load() refuses files with another top level, so
// resolve() with an empty path succeeds. An empty file name is what marks a document as not saved.
struct DocumentState {
    Json root = Json::object();
    std::filesystem::path file;  // empty: in memory
    bool dirty = false;

    // The map at path, or nullptr when some step is missing or not a map.
    Json* resolve(const std::vector<std::string>& path) {
        // Walks from the root each time instead of caching pointers: ordered_json stores members
        // in a vector, so inserting or erasing a key can move its neighbours.
        Json* node = &root;
        for (const std::string& key : path) {
            auto it = node->find(key);
            if (it == node->end() || !it->is_object()) return nullptr;
            node = &*it;
        }
        return node->is_object() ? node : nullptr;
    }
};

namespace {

PersistError detached_map() { return PersistError{"the map was replaced or removed"}; }

std::string errno_text(int err) { return std::generic_category().message(err); }

std::string utc_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Moves a corrupt file aside so it can be inspected, never overwritten.
void quarantine(const std::filesystem::path& file, const std::string& why) {
    std::filesystem::path aside = file;
    aside += ".corrupt-" + utc_timestamp();
    // The timestamp is only exact to the second, so a second corrupt file within the same second
    // gets "-1" appended, the next "-2".
    for (int n = 1; std::filesystem::exists(aside) && n < 1000; ++n) {
        aside = file;
        aside += ".corrupt-" + utc_timestamp() + "-" + std::to_string(n);
    }
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        std::fprintf(stderr, "settings document %s is corrupt (%s) and could not be moved aside: %s; starting empty\n",
                     file.c_str(), why.c_str(), ec.message().c_str());
    } else {
        std::fprintf(stderr, "settings document %s is corrupt (%s); moved it to %s and started empty\n",
                     file.c_str(), why.c_str(), aside.c_str());
    }
}

// Values of other JSON types (numbers, lists) are kept as read, so typed
// reads report WrongType and a rewrite loses nothing that was there.
Expected<Json, std::string> load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Json::object();  // missing: start empty (unreadable is caught by the caller)
    // Read one byte past the bound, so an oversized file is told apart.
    std::string text(vesk_ui::json::kMaxDocumentBytes + 1, '\0');
    // A file shorter than the buffer sets the end and fail flags, which is the normal case here;
    // only bad() means a real read error. gcount() then gives the length, and the resize cuts off
    // the zero fill.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return unexpected(std::string("read failed"));
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto parsed = vesk_ui::json::parse_strict(text);
    if (!parsed) return unexpected(parsed.error());
    if (!parsed->is_object()) return unexpected(std::string("top level is not an object"));
    return std::move(*parsed);
}

// Writes a temporary file beside the target, flushes it and renames it over the target, so a
// reader finds either the old content or the new, not a half-written mix. The same folder matters
// because rename() cannot cross file systems.
Expected<void, PersistError> write_atomically(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::path dir = file.parent_path();
    bool created = std::filesystem::create_directories(dir, ec);
    if (ec) return unexpected(PersistError{"cannot create " + dir.string() + ": " + ec.message()});
    // Settings are the user's own business.
    if (created) ::chmod(dir.c_str(), 0700);

    std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkstemp fills in the X characters in place, so from here on tmpl holds the real name, which
    // the guard copies for its cleanup.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return unexpected(PersistError{"cannot create temporary file in " + dir.string() + ": " + errno_text(errno)});
    // Covers the early returns below: closes the descriptor if it is still open and deletes the
    // temporary file unless keep is set.
    struct FdGuard {
        int fd;
        std::string path;
        bool keep = false;
        ~FdGuard() {
            if (fd >= 0) ::close(fd);
            if (!keep) ::unlink(path.c_str());
        }
    } guard{fd, tmpl};

    std::size_t done = 0;
    // write() may accept fewer bytes than asked, so the loop continues from what is done, and a
    // call interrupted by a signal is simply repeated.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(PersistError{"cannot write " + tmpl + ": " + errno_text(errno)});
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the settings
    // name pointing at an incomplete file.
    if (::fsync(fd) != 0) return unexpected(PersistError{"cannot flush " + tmpl + ": " + errno_text(errno)});
    int closing = guard.fd;
    // Cleared before closing, so the guard does not close the same number again; by then it could
    // belong to another open file.
    guard.fd = -1;
    if (::close(closing) != 0) return unexpected(PersistError{"cannot close " + tmpl + ": " + errno_text(errno)});
    if (::rename(tmpl.c_str(), file.c_str()) != 0) {
        return unexpected(PersistError{"cannot replace " + file.string() + ": " + errno_text(errno)});
    }
    // The temporary name no longer exists after the rename, so the guard has nothing to delete.
    guard.keep = true;
    return {};
}

// The id becomes one folder name in the settings path. A slash or ".." would lead to a different
// folder, a zero byte would cut the path short in system calls, and 255 bytes is the usual Linux
// limit for a name.
bool safe_app_id(std::string_view id) {
    if (id.empty() || id == "." || id == ".." || id.size() > 255) return false;
    for (char c : id) {
        if (c == '/' || c == '\0') return false;
    }
    return true;
}

}  // namespace

// ---- MapRef -----------------------------------------------------------------

Read<std::string> MapRef::get_text(std::string_view key) const {
    // A map that has since been removed reads as Absent, just like a missing key; WrongType means
    // the key exists with another kind of value.
    Json* map = state_->resolve(path_);
    if (!map) return unexpected(ReadFailure::Absent);
    auto it = map->find(key);
    if (it == map->end()) return unexpected(ReadFailure::Absent);
    if (!it->is_string()) return unexpected(ReadFailure::WrongType);
    return it->get<std::string>();
}

Read<bool> MapRef::get_bool(std::string_view key) const {
    Json* map = state_->resolve(path_);
    if (!map) return unexpected(ReadFailure::Absent);
    auto it = map->find(key);
    if (it == map->end()) return unexpected(ReadFailure::Absent);
    if (!it->is_boolean()) return unexpected(ReadFailure::WrongType);
    return it->get<bool>();
}

// Returns a path, not a pointer to the map. If the map is later replaced by another under the same
// key, the returned handle sees the new one.
Read<MapRef> MapRef::get_map(std::string_view key) const {
    Json* map = state_->resolve(path_);
    if (!map) return unexpected(ReadFailure::Absent);
    auto it = map->find(key);
    if (it == map->end()) return unexpected(ReadFailure::Absent);
    if (!it->is_object()) return unexpected(ReadFailure::WrongType);
    std::vector<std::string> child = path_;
    child.emplace_back(key);
    return MapRef(state_, std::move(child));
}

// True for a value of whatever type, so a key can be contained while get_text or get_bool reports
// WrongType.
bool MapRef::contains(std::string_view key) const {
    Json* map = state_->resolve(path_);
    return map && map->find(key) != map->end();
}

// Keys come in stored order, new ones last. A detached map gives an empty list, the same as an
// empty map.
std::vector<std::string> MapRef::keys() const {
    std::vector<std::string> out;
    if (Json* map = state_->resolve(path_)) {
        for (auto it = map->begin(); it != map->end(); ++it) out.push_back(it.key());
    }
    return out;
}

namespace {
// Shared by the typed setters. Storing an equal value leaves dirty alone, so setting the same
// thing again causes no rewrite of the file. A missing parent map is an error and is not created.
Expected<void, PersistError> put_value(DocumentState& impl, const std::vector<std::string>& path,
                                       std::string_view key, Json value) {
    Json* map = impl.resolve(path);
    if (!map) return unexpected(detached_map());
    auto it = map->find(key);
    if (it != map->end() && *it == value) return {};
    (*map)[std::string(key)] = std::move(value);
    impl.dirty = true;
    return {};
}
}  // namespace

Expected<void, PersistError> MapRef::put_text(std::string_view key, std::string value) {
    return put_value(*state_, path_, key, Json(std::move(value)));
}

Expected<void, PersistError> MapRef::put_bool(std::string_view key, bool value) {
    return put_value(*state_, path_, key, Json(value));
}

// Always stores a new empty map, discarding whatever the key held. Handles to maps nested in the
// old one are detached until those are put back, while a handle to this same path sees the empty
// map. Use get_map to keep existing content.
Expected<MapRef, PersistError> MapRef::put_map(std::string_view key) {
    Json* map = state_->resolve(path_);
    if (!map) return unexpected(detached_map());
    (*map)[std::string(key)] = Json::object();
    state_->dirty = true;
    std::vector<std::string> child = path_;
    child.emplace_back(key);
    return MapRef(state_, std::move(child));
}

// Removing an absent key succeeds without marking the document dirty; only a detached map is an
// error.
Expected<void, PersistError> MapRef::remove(std::string_view key) {
    Json* map = state_->resolve(path_);
    if (!map) return unexpected(detached_map());
    auto it = map->find(key);
    if (it != map->end()) {
        map->erase(it);
        state_->dirty = true;
    }
    return {};
}

// ---- Document ---------------------------------------------------------------

Document::Document(std::unique_ptr<DocumentState> state) : impl_(std::move(state)) {}
// Leaves the source without a state, after which it may only be destroyed or assigned to, as the
// other methods dereference impl_. MapRefs keep working, because the state itself stays at the
// same address.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        // The assignment below destroys the old state, so its unsaved changes must be written
        // first. MapRefs into that old state are invalid afterwards.
        save_before_release();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

Document::~Document() { save_before_release(); }

// Has no caller to hand an error to, so a failed save is only printed and the changes are lost
// with the state.
void Document::save_before_release() noexcept {
    if (!impl_) return;  // moved from
    auto written = flush_if_dirty();
    if (!written) std::fprintf(stderr, "settings could not be saved: %s\n", written.error().message.c_str());
}

Document Document::in_memory() { return Document(std::make_unique<DocumentState>()); }

Document Document::at_file(std::filesystem::path file) {
    auto impl = std::make_unique<DocumentState>();
    impl->file = std::move(file);
    std::error_code ec;
    if (std::filesystem::exists(impl->file, ec) && ::access(impl->file.c_str(), R_OK) != 0) {
        // Present but unreadable: never replace what we could not read.
        std::fprintf(stderr, "settings document %s cannot be read (%s); settings will not be saved\n",
                     impl->file.c_str(), errno_text(errno).c_str());
        // Without a file name the document behaves as one in memory: edits work, but a flush
        // writes nothing, so the unreadable file stays as it is.
        impl->file.clear();
        return Document(std::move(impl));
    }
    auto loaded = load(impl->file);
    // After a failed load the root is still the empty object it was created with and dirty is
    // false, so no new file appears until something is changed.
    if (loaded) {
        impl->root = std::move(*loaded);
    } else {
        quarantine(impl->file, loaded.error());
    }
    return Document(std::move(impl));
}

// The handle holds a plain pointer to the state and does not keep it alive, so it must not be used
// once the Document owning that state is gone.
MapRef Document::root() { return MapRef(impl_.get(), {}); }

bool Document::dirty() const { return impl_->dirty; }

const std::filesystem::path& Document::file() const { return impl_->file; }

std::string Document::to_json() const { return impl_->root.dump(2) + "\n"; }

// For a document in memory this succeeds and just clears the flag. After a failed write the flag
// stays set, so a later flush or the destructor tries again.
Expected<void, PersistError> Document::flush_if_dirty() {
    if (!impl_->dirty) return {};
    if (impl_->file.empty()) {
        impl_->dirty = false;
        return {};
    }
    auto written = write_atomically(impl_->file, to_json());
    if (!written) return written;
    impl_->dirty = false;
    return {};
}

// With XDG_CONFIG_HOME=/cfg, the id "demo" gives /cfg/demo/document.json; with that variable unset
// and HOME=/home/u it gives /home/u/.config/demo/document.json. Empty or relative values are
// passed over, so the result does not depend on the working directory. Nothing is created here.
Expected<std::filesystem::path, PersistError> document_path(std::string_view app_id) {
    if (!safe_app_id(app_id)) {
        return unexpected(PersistError{"application id `" + std::string(app_id) + "` is not a valid folder name"});
    }
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home || !std::filesystem::path(home).is_absolute()) {
            return unexpected(PersistError{"neither XDG_CONFIG_HOME nor HOME names a folder"});
        }
        base = std::filesystem::path(home) / ".config";
    }
    return base / std::string(app_id) / "document.json";
}

// Has no error result: an unusable path is reported on stderr and yields an empty document in
// memory, so the application can still start.
Document open(std::string_view app_id) {
    auto path = document_path(app_id);
    if (!path) {
        std::fprintf(stderr, "settings will not be saved: %s\n", path.error().message.c_str());
        return Document::in_memory();
    }
    return Document::at_file(std::move(*path));
}

}  // namespace vesk_ui::persist
