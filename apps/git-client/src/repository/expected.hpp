/*
 * Holds either a result or an error, so a function can return one or the other without throwing. A
 * plain value converts to success, while an error has to be wrapped with `unexpected`, which keeps
 * the two apart even when both have the same type. Callers test the object before reading it,
 * because reading the side that isn't held trips an assert.
 */
#pragma once
// A value or an error, for operations whose failures are ordinary results.
#include <cassert>
#include <utility>
#include <variant>

namespace git_client {

template <typename E>
struct Unexpected {
    E error;
};
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& e) { return {std::forward<E>(e)}; }

template <typename T, typename E>
class Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    // Converts the wrapped error to E, so a string literal can serve where E is std::string.
    template <typename G>
    Expected(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// Success carries nothing: Expected<void, E>.
template <typename E>
class Expected<void, E> {
public:
    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> e) : error_(E(std::move(e.error))), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    E& error() & { assert(failed_); return error_; }
    const E& error() const& { assert(failed_); return error_; }

private:
    // Exists on success too, so E must be default constructible here.
    E error_{};
    bool failed_ = false;
};

}  // namespace git_client
