// Run-time safety checks. A failed check writes one line and a stack trace
// to standard error and ends the process with SIGABRT; it never returns.
#pragma once

#include <concepts>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace base {

// Writes "panic: <message>", the stack trace, and raises SIGABRT.
[[noreturn]] void panic(std::string_view message) noexcept;

// Writes all of `text` to standard error, unbuffered.
void writeStderr(std::string_view text) noexcept;

// Writes the calling thread's stack trace to standard error.
void writeStackTrace() noexcept;

// Writes return addresses as backtrace() gives them, one line each:
// "  at <function>+0x<offset> (<object>)", the name demangled, or the object
// and offset when its dynamic symbols do not name the function.
void writeFrames(std::span<void* const> frames) noexcept;

[[noreturn]] void panicIndexOutOfBounds(std::size_t index, std::size_t len) noexcept;

template <std::unsigned_integral T>
constexpr T checkedAdd(T a, T b) noexcept {
    T r{};
    if (__builtin_add_overflow(a, b, &r)) panic("integer overflow");
    return r;
}

template <std::unsigned_integral T>
constexpr T checkedMul(T a, T b) noexcept {
    T r{};
    if (__builtin_mul_overflow(a, b, &r)) panic("integer overflow");
    return r;
}

// Integer conversion that stops the process when the value does not fit:
// a negative value into an unsigned type, or a value that would lose bits.
template <std::integral To, std::integral From>
constexpr To checkedCast(From v) noexcept {
    if constexpr (std::is_signed_v<From> && std::is_unsigned_v<To>) {
        if (v < 0) panic("attempt to cast negative value to unsigned integer");
    }
    if (!std::in_range<To>(v)) panic("integer cast truncated bits");
    return static_cast<To>(v);
}

template <class T>
constexpr T& checkedIndex(std::span<T> s, std::size_t i) noexcept {
    if (i >= s.size()) panicIndexOutOfBounds(i, s.size());
    return s[i];
}

template <class T>
constexpr T unwrap(const std::optional<T>& o) noexcept {
    if (!o.has_value()) panic("attempt to use null value");
    return *o;
}

// Nullable pointers stand for optional references.
template <class T>
constexpr T* unwrap(T* p) noexcept {
    if (p == nullptr) panic("attempt to use null value");
    return p;
}

}  // namespace base
