#include "base/checks.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace base {

void writeStderr(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {

void writeHex(std::uintptr_t n) noexcept {
    char digits[2 + 2 * sizeof n] = {'0', 'x'};
    const auto [end, ec] = std::to_chars(digits + 2, digits + sizeof digits, n, 16);
    if (ec == std::errc{}) writeStderr(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void writeFrame(void* return_address) noexcept {
    const auto pc = reinterpret_cast<std::uintptr_t>(return_address);
    // The call itself: a call to a function that does not return may be the
    // last instruction, and its return address then lies past the caller.
    Dl_info info{};
    const bool found = ::dladdr(reinterpret_cast<void*>(pc - 1), &info) != 0;
    writeStderr("  at ");
    if (found && info.dli_sname != nullptr) {
        // Allocates; on failure the symbol stays as it is.
        int status = -1;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        writeStderr(status == 0 && demangled != nullptr ? demangled : info.dli_sname);
        std::free(demangled);
        writeStderr("+");
        writeHex(pc - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
        writeStderr(" (");
        writeStderr(info.dli_fname != nullptr ? info.dli_fname : "?");
        writeStderr(")");
    } else if (found && info.dli_fname != nullptr) {
        writeStderr(info.dli_fname);
        writeStderr("+");
        writeHex(pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    } else {
        writeHex(pc);
    }
    writeStderr("\n");
}

}  // namespace

void writeFrames(std::span<void* const> frames) noexcept {
    for (void* const frame : frames) writeFrame(frame);
}

void writeStackTrace() noexcept {
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    writeFrames(std::span(frames, static_cast<std::size_t>(depth)));
}

void panic(std::string_view message) noexcept {
    writeStderr("panic: ");
    writeStderr(message);
    writeStderr("\n");
    writeStackTrace();
    // abort() would be caught by nothing we install; raise directly so the
    // signal is SIGABRT even if a handler was set elsewhere and returned.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
    std::_Exit(134);
}

void panicIndexOutOfBounds(std::size_t index, std::size_t len) noexcept {
    char line[96];
    std::snprintf(line, sizeof line, "index out of bounds: index %zu, len %zu", index, len);
    panic(line);
}

}  // namespace base
