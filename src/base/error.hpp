// The system's error values. Running out of memory is the only error that
// arises; everything else that can go wrong is a failed run-time check.
//
// Each thread keeps the path of its latest error: the place it arose, then
// every function that returned it on. Only error paths write to it, so
// success costs nothing; it has a fixed capacity, so neither recording nor
// printing it needs memory, even just after memory ran out.
//   if (p == nullptr) return base::outOfMemory();  // starts a new path here
//   if (!r) return base::propagate(r);             // adds this function to it
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <source_location>
#include <span>
#include <string_view>

#include "base/checks.hpp"

namespace base {

enum class Error : std::uint8_t {
    OutOfMemory,
};

constexpr std::string_view name(Error e) noexcept {
    switch (e) {
        case Error::OutOfMemory: return "OutOfMemory";
    }
    return "UnknownError";
}

template <class T>
using Result = std::expected<T, Error>;

class ErrorTrace {
public:
    static constexpr std::size_t CAPACITY = 32;

    // Forgets the previous error's path: `origin` is the first entry.
    void start(std::source_location origin) noexcept;
    // Once full, the newest entry takes the last slot, so the trace keeps
    // where the error arose and where it got to; the ones overwritten in
    // between count as dropped.
    void append(std::source_location where) noexcept;

    std::span<const std::source_location> entries() const noexcept;
    std::size_t dropped() const noexcept;

private:
    std::array<std::source_location, CAPACITY> entries_{};
    std::size_t count_ = 0;  // entries appended since the start, kept or not
};

// The calling thread's trace.
const ErrorTrace& errorTrace() noexcept;

// One line per entry, origin first: "  at <function> (<file>:<line>)".
void writeErrorTrace() noexcept;

// For the place where an error arises: starts the calling thread's trace
// there.
[[nodiscard, gnu::cold]] std::unexpected<Error> fail(
    Error error, std::source_location where = std::source_location::current()) noexcept;

[[nodiscard]] inline std::unexpected<Error> outOfMemory(
    std::source_location where = std::source_location::current()) noexcept {
    return fail(Error::OutOfMemory, where);
}

// For a function that returns an error it was given: adds itself to the trace.
[[nodiscard, gnu::cold]] std::unexpected<Error> propagate(
    Error error, std::source_location where = std::source_location::current()) noexcept;

template <class T>
[[nodiscard]] std::unexpected<Error> propagate(const Result<T>& failed,
                                               std::source_location where = std::source_location::current()) noexcept {
    if (failed.has_value()) panic("attempt to pass on an error from a result that holds a value");
    return propagate(failed.error(), where);
}

}  // namespace base
