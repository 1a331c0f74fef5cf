#pragma once
// The application's persisted document: nested maps from text keys to text,
// boolean or map values, kept in memory and written back atomically.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repository/expected.hpp"

namespace vesk_ui::persist {

struct PersistError {
    std::string message;
};

// Why a typed read found no value of the asked type.
enum class ReadFailure { Absent, WrongType };

template <typename T>
using Read = git_client::Expected<T, ReadFailure>;

class Document;
struct DocumentState;

// A handle on one map of a document, addressed by its key path from the root.
// It stays valid while the document lives (also across moves of the Document
// object); operations fail cleanly when the map it names has been replaced by
// another type or removed.
class MapRef {
public:
    Read<std::string> get_text(std::string_view key) const;
    Read<bool> get_bool(std::string_view key) const;
    Read<MapRef> get_map(std::string_view key) const;
    bool contains(std::string_view key) const;
    std::vector<std::string> keys() const;

    git_client::Expected<void, PersistError> put_text(std::string_view key, std::string value);
    git_client::Expected<void, PersistError> put_bool(std::string_view key, bool value);
    // Puts a new empty map under key, replacing whatever was there.
    git_client::Expected<MapRef, PersistError> put_map(std::string_view key);
    git_client::Expected<void, PersistError> remove(std::string_view key);

    const std::vector<std::string>& path() const { return path_; }

private:
    friend class Document;
    MapRef(DocumentState* state, std::vector<std::string> path) : state_(state), path_(std::move(path)) {}
    DocumentState* state_;
    std::vector<std::string> path_;
};

class Document {
public:
    // A document that lives only in memory; flushing writes nothing.
    static Document in_memory();
    // The document stored at file (created on the first flush). A file that
    // cannot be parsed is moved aside to "<file>.corrupt-<UTC timestamp>",
    // reported on standard error, and the document starts empty.
    static Document at_file(std::filesystem::path file);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    // Writes what is still unsaved; a failure is reported on standard error.
    ~Document();

    MapRef root();

    // Whether something changed since the last successful flush.
    bool dirty() const;
    // Writes the document if it changed: temporary file in the same folder,
    // flushed to disk, renamed over the old one. Failures leave the document
    // dirty so the next call tries again.
    git_client::Expected<void, PersistError> flush_if_dirty();

    // The file backing the document; empty for an in-memory one.
    const std::filesystem::path& file() const;
    // The JSON text as it would be written.
    std::string to_json() const;

private:
    explicit Document(std::unique_ptr<DocumentState> state);
    void save_before_release() noexcept;
    std::unique_ptr<DocumentState> impl_;
};

// Where the document of app_id lives: $XDG_CONFIG_HOME (when absolute) or
// ~/.config, then "<app_id>/document.json". Fails for an id that is not a
// single safe path component, or when no home is known.
git_client::Expected<std::filesystem::path, PersistError> document_path(std::string_view app_id);

// Opens the document of app_id. Never fails: a bad id or a missing home gives
// an in-memory document (reported on standard error).
Document open(std::string_view app_id);

}  // namespace vesk_ui::persist

namespace durable_store {
using Document = vesk_ui::persist::Document;
using MapRef = vesk_ui::persist::MapRef;
using vesk_ui::persist::PersistError;
using vesk_ui::persist::ReadFailure;
}  // namespace durable_store
