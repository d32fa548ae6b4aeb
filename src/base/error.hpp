// The system's error values. Running out of memory is the only error that
// arises; everything else that can go wrong is a failed run-time check.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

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

inline constexpr std::unexpected<Error> outOfMemory() noexcept {
    return std::unexpected(Error::OutOfMemory);
}

}  // namespace base
