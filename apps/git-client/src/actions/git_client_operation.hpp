/*
 * Holds one requested operation, with its arguments, in a variant of small records. Every record
 * has a tag and a fields() tuple, so tagged_json can treat them alike, and macros write out the
 * records that differ only in their names. The order of Variant carries meaning: number() exposes
 * it and is_navigation() compares against it, so new records belong at the end. Callers build an
 * operation from a record, encode it for sending, and inspect a decoded one with get_if().
 */
#pragma once
// Navigation and repository operations, sent under the kind
// "git_client.operation". The position of a variant is its number.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "actions/tagged_json.hpp"
#include "repository/expected.hpp"

namespace git_client {

inline constexpr std::string_view kGitClientOperationKind = "git_client.operation";

namespace operation_detail {
// A record without fields.
template <typename Self>
struct Unit {
    // An empty tuple gives records without arguments the same interface as the others, so generic
    // code needs no special case.
    static constexpr auto fields() { return std::tuple<>{}; }
    // Comparing the variants needs equality on every record. Since Self makes each base a distinct
    // type, ShowChanges and ShowHistory cannot be compared with each other by accident.
    bool operator==(const Unit&) const = default;
};
}  // namespace operation_detail

struct GitClientOperation {
    struct ShowChanges : operation_detail::Unit<ShowChanges> { static constexpr std::string_view tag = "ShowChanges"; };
    struct ShowHistory : operation_detail::Unit<ShowHistory> { static constexpr std::string_view tag = "ShowHistory"; };
    struct ShowBranches : operation_detail::Unit<ShowBranches> { static constexpr std::string_view tag = "ShowBranches"; };
    struct OpenChange {
        // The same words that area_name() produces; they travel as plain text, so the type itself
        // does not reject other values.
        std::string area;  // "staged", "unstaged" or "untracked"
        std::string path;
        static constexpr std::string_view tag = "OpenChange";
        static constexpr auto fields() {
            // The key texts are part of the encoded form. Renaming a member is harmless, but
            // changing a key stops earlier texts from decoding as before.
            return std::make_tuple(tagged_json::field("area", &OpenChange::area),
                                   tagged_json::field("path", &OpenChange::path));
        }
        bool operator==(const OpenChange&) const = default;
    };
    struct OpenCommit {
        std::string id;  // full commit id
        static constexpr std::string_view tag = "OpenCommit";
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("id", &OpenCommit::id)); }
        bool operator==(const OpenCommit&) const = default;
    };
    struct StageAll : operation_detail::Unit<StageAll> { static constexpr std::string_view tag = "StageAll"; };
    struct UnstageAll : operation_detail::Unit<UnstageAll> { static constexpr std::string_view tag = "UnstageAll"; };

// Defines a record with one text argument. The stringised names become the tag and the JSON key,
// so StageFile with path "a.txt" encodes as {"StageFile":{"path":"a.txt"}}, and renaming a macro
// argument also changes the encoded form.
#define GC_TEXT_OPERATION(Type, Field)                                                          \
    struct Type {                                                                               \
        std::string Field;                                                                      \
        static constexpr std::string_view tag = #Type;                                         \
        static constexpr auto fields() { return std::make_tuple(tagged_json::field(#Field, &Type::Field)); } \
        bool operator==(const Type&) const = default;                                           \
    };
    // The single field must stay a string and come first in fields(): the resource tree fills in
    // Commit, CreateBranch and SaveStash through that first member pointer.
    GC_TEXT_OPERATION(StageFile, path)
    GC_TEXT_OPERATION(UnstageFile, path)
    GC_TEXT_OPERATION(DiscardFile, path)
    GC_TEXT_OPERATION(Commit, message)
    GC_TEXT_OPERATION(CreateBranch, name)
    GC_TEXT_OPERATION(CheckoutBranch, name)
    GC_TEXT_OPERATION(DeleteBranch, name)
    GC_TEXT_OPERATION(SaveStash, message)
#undef GC_TEXT_OPERATION
    struct ApplyStash {
        std::uint64_t index = 0;  // stash position, 0 = newest
        static constexpr std::string_view tag = "ApplyStash";
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("index", &ApplyStash::index)); }
        bool operator==(const ApplyStash&) const = default;
    };
// These records carry a stash position just as ApplyStash does. Where they are declared does not
// affect their numbers; only their place in Variant does, which makes them 19 and 20.
#define GC_STASH_OPERATION(Type)                                                                \
    struct Type {                                                                               \
        std::uint64_t index = 0;                                                                \
        static constexpr std::string_view tag = #Type;                                         \
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("index", &Type::index)); } \
        bool operator==(const Type&) const = default;                                           \
    };
    // After the remote operations so every earlier variant keeps its number.
    GC_STASH_OPERATION(PopStash)
    GC_STASH_OPERATION(DropStash)
#undef GC_STASH_OPERATION
#define GC_REMOTE_OPERATION(Type)                                                               \
    struct Type {                                                                               \
        std::string remote;                                                                     \
        static constexpr std::string_view tag = #Type;                                         \
        static constexpr auto fields() { return std::make_tuple(tagged_json::field("remote", &Type::remote)); } \
        bool operator==(const Type&) const = default;                                           \
    };
    GC_REMOTE_OPERATION(Fetch)
    GC_REMOTE_OPERATION(Pull)
    GC_REMOTE_OPERATION(Push)
#undef GC_REMOTE_OPERATION

    using Variant = std::variant<ShowChanges, ShowHistory, ShowBranches, OpenChange, OpenCommit, StageAll,
                                 UnstageAll, StageFile, UnstageFile, DiscardFile, Commit, CreateBranch,
                                 CheckoutBranch, DeleteBranch, SaveStash, ApplyStash, Fetch, Pull, Push,
                                 PopStash, DropStash>;
    // Always set by a constructor, as there is no default one; otherwise an empty operation would
    // silently mean ShowChanges, the first alternative.
    Variant value;

    // Accepts any record directly, as in GitClientOperation(Op::Fetch{name}), and drops out of
    // overload resolution for types that Variant cannot hold.
    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Variant, T&&>>>
    GitClientOperation(T&& v) : value(std::forward<T>(v)) {}
    // A complete Variant matches both constructors equally well, and the language then prefers
    // this one because it is not a template.
    GitClientOperation(Variant v) : value(std::move(v)) {}

    // The variant number (0 = ShowChanges … 18 = Push).
    std::size_t number() const { return value.index(); }
    std::string_view name() const { return tagged_json::variant_name(value); }
    // Gives null when another record is held. The pointer refers into this object, so it must not
    // outlive it or be kept across an assignment to value.
    template <typename T>
    const T* get_if() const { return std::get_if<T>(&value); }
    // ShowChanges, ShowHistory, ShowBranches, OpenChange, OpenCommit.
    bool is_navigation() const { return number() <= 4; }
    // Equal only if both hold the same record type and its fields match: PopStash 0 differs from
    // DropStash 0.
    bool operator==(const GitClientOperation&) const = default;
};

// Externally tagged JSON text, e.g. {"OpenChange":{"area":"staged","path":"a.txt"}}.
Expected<std::string, std::string> encode_operation(const GitClientOperation& operation);
Expected<GitClientOperation, std::string> decode_operation(std::string_view text);

}  // namespace git_client
