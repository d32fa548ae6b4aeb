#include "base/checks.hpp"

#include <execinfo.h>
#include <unistd.h>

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

void writeStackTrace() noexcept {
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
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
