/*
 * Keeps, for each thread, the chain of source locations an error passed through, and prints that
 * chain to standard error. fail restarts the calling thread's trace at the error's origin,
 * propagate appends the function passing it on, and errorTrace and writeErrorTrace read the same
 * thread-local record. Numbers are formatted into a stack buffer.
 */
#include "base/error.hpp"

#include <algorithm>
#include <charconv>

namespace base {

namespace {

// Constant-initialised, so a thread's first use runs no initialiser and
// nothing is ever allocated for it.
constinit thread_local ErrorTrace trace;

void writeNumber(std::size_t n) noexcept {
    // Twenty-four characters hold any 64-bit size_t, which has at most 20 digits; if to_chars
    // still fails, nothing is written for the number.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    if (ec == std::errc{}) writeStderr(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

void ErrorTrace::start(std::source_location origin) noexcept {
    count_ = 0;
    append(origin);
}

void ErrorTrace::append(std::source_location where) noexcept {
    // Once full, each new entry lands in slot CAPACITY - 1 while count_ keeps rising. Example: 35
    // entries leave the first 31 in slots 0 to 30 and the 35th in slot 31, and dropped() gives 35
    // - 32 = 3.
    entries_[std::min(count_, CAPACITY - 1)] = where;
    ++count_;
}

std::span<const std::source_location> ErrorTrace::entries() const noexcept {
    return std::span(entries_).first(std::min(count_, CAPACITY));
}

std::size_t ErrorTrace::dropped() const noexcept { return count_ - entries().size(); }

const ErrorTrace& errorTrace() noexcept { return trace; }

void writeErrorTrace() noexcept {
    const std::span<const std::source_location> entries = trace.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The overwritten entries fall between the last two kept ones, so the notice goes just
        // before the final line.
        if (i + 1 == entries.size() && trace.dropped() > 0) {
            writeStderr("  ... ");
            writeNumber(trace.dropped());
            writeStderr(" entries dropped\n");
        }
        writeStderr("  at ");
        writeStderr(entries[i].function_name());
        writeStderr(" (");
        writeStderr(entries[i].file_name());
        writeStderr(":");
        writeNumber(entries[i].line());
        writeStderr(")\n");
    }
}

std::unexpected<Error> fail(Error error, std::source_location where) noexcept {
    trace.start(where);
    return std::unexpected(error);
}

std::unexpected<Error> propagate(Error error, std::source_location where) noexcept {
    trace.append(where);
    return std::unexpected(error);
}

}  // namespace base
