/*
 * Carries either a value or an error out of a function. Err wraps an error in a type of its own,
 * which converts to whatever Result the function returns, so a plain return of a value means
 * success and a return of Err means failure. Callers test the result before they open it; opening
 * the wrong side trips an assert.
 */
#pragma once
// Result<T, E>: the value of a fallible operation, or its error. Shaped like
// std::expected, which g++ 12 does not have in C++20.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ferrovanta {

// The wrapper keeps errors apart from values even when both are strings, as in
// Result<std::string>.
template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> Err(E&& e) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}
// String literals choose this overload over the template, so the error owns its text as a
// std::string instead of keeping a pointer.
inline Unexpected<std::string> Err(const char* e) { return Unexpected<std::string>{std::string(e)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // A default-constructed result is a success holding T's default value, not an error.
    Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    // Accepts anything T can be built from, such as a literal for a string; T and Result
    // themselves are excluded so that they reach the plain and the copy or move constructors.
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                 !std::is_same_v<std::decay_t<U>, T>)
    Result(U&& v) : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Result(Unexpected<G>&& u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}
    template <class G>
        requires std::is_constructible_v<E, const G&>
    Result(const Unexpected<G>& u) : v_(std::in_place_index<1>, E(u.error)) {}

    // The index, not the type, tells the sides apart, so T and E may be the same.
    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    // On an expiring result the accessors allow the content to be moved out instead of copied.
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

    template <class U>
    T value_or(U&& fallback) const& { return has_value() ? value() : T(std::forward<U>(fallback)); }

private:
    std::variant<T, E> v_;
};

// A variant cannot hold void, so success is a flag beside the error, and E must be
// default-constructible.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Result(Unexpected<G>&& u) : error_(E(std::move(u.error))), ok_(false) {}
    template <class G>
        requires std::is_constructible_v<E, const G&>
    Result(const Unexpected<G>& u) : error_(E(u.error)), ok_(false) {}

    bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const { assert(ok_); }
    // With asserts compiled out, a success yields the default error here, whereas the general
    // template throws std::bad_variant_access.
    E& error() & { assert(!ok_); return error_; }
    const E& error() const& { assert(!ok_); return error_; }
    E&& error() && { assert(!ok_); return std::move(error_); }

private:
    E error_{};
    bool ok_ = true;
};

}  // namespace ferrovanta
