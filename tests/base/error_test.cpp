/*
 * Checks the error trace that base keeps for the most recent error. trace_test::arise creates an
 * OutOfMemory error and handOn passes it on with propagate, each adding an entry with its
 * function, file and line. writeErrorTrace prints those entries to stderr. The tests compare that
 * text with line numbers taken from __LINE__, and fill the trace past its capacity to see which
 * entries are kept, how the dropped ones are counted, and that a new error clears it.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

// Named, so the functions' names in the trace are plain.
namespace trace_test {

// arise's whole body is on the next line, so that line is where the error arises.
constexpr std::uint_least32_t ARISE_LINE = __LINE__ + 1;
base::Result<int> arise() { return base::outOfMemory(); }

// Three lines on is the propagate call inside handOn.
constexpr std::uint_least32_t HAND_ON_LINE = __LINE__ + 3;
base::Result<int> handOn() {
    const base::Result<int> r = arise();
    if (!r) return base::propagate(r);
    return r;
}

}  // namespace trace_test

namespace {

using base::ErrorTrace;

// Returns exactly what writeErrorTrace prints to stderr for the current trace.
std::string writtenTrace() {
    testing::internal::CaptureStderr();
    base::writeErrorTrace();
    return testing::internal::GetCapturedStderr();
}

TEST(ErrorTrace, NamesEachFunctionOnThePathWithItsFileFromTheSourceRoot) {
    // Twice: the second error's path replaces the first one's.
    for (int round = 0; round < 2; ++round) {
        const base::Result<int> r = trace_test::handOn();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), base::Error::OutOfMemory);
        // Two entries fit easily, so nothing is dropped.
        EXPECT_EQ(base::errorTrace().dropped(), 0u);
        EXPECT_EQ(writtenTrace(), "  at base::Result<int> trace_test::arise() (tests/base/error_test.cpp:" +
                                      std::to_string(trace_test::ARISE_LINE) +
                                      ")\n"
                                      "  at base::Result<int> trace_test::handOn() (tests/base/error_test.cpp:" +
                                      std::to_string(trace_test::HAND_ON_LINE) + ")\n")
            << "round " << round;
    }
}

TEST(ErrorTrace, FullTraceKeepsWhereTheErrorAroseAndWhereItGotTo) {
    base::Result<int> r = trace_test::arise();
    // Eight more than fit, so the trace must drop entries even before the final propagate.
    constexpr std::size_t PASSED_ON = ErrorTrace::CAPACITY + 8;
    for (std::size_t i = 0; i < PASSED_ON; ++i) r = base::propagate(r);
    const std::source_location last = std::source_location::current();
    r = base::propagate(r, last);

    const ErrorTrace& trace = base::errorTrace();
    ASSERT_EQ(trace.entries().size(), ErrorTrace::CAPACITY);
    // Entries made: 1 from arise, PASSED_ON propagates and the final one, CAPACITY + 10 in all, so
    // 10 are dropped.
    EXPECT_EQ(trace.dropped(), 1 + PASSED_ON + 1 - ErrorTrace::CAPACITY);
    // The oldest entry and the newest are both kept; those dropped are in between.
    EXPECT_EQ(trace.entries().front().line(), trace_test::ARISE_LINE);
    EXPECT_EQ(trace.entries().back().line(), last.line());

    // The gap is told just before the last entry.
    const std::string text = writtenTrace();
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    // One line per kept entry plus the gap line.
    EXPECT_EQ(lines, ErrorTrace::CAPACITY + 1);
    const std::size_t gap = text.find("  ... 10 entries dropped\n");
    ASSERT_NE(gap, std::string::npos) << text;
    // The newline ending the gap line must be the one before the final line, i.e. the gap line is
    // second to last.
    EXPECT_EQ(text.find('\n', gap + 1), text.rfind('\n', text.size() - 2)) << text;
    EXPECT_NE(text.find("error_test.cpp:" + std::to_string(last.line()) + ")\n", gap), std::string::npos) << text;

    // A new error starts afresh, the count of dropped entries with it.
    static_cast<void>(trace_test::arise());
    EXPECT_EQ(trace.entries().size(), 1u);
    EXPECT_EQ(trace.dropped(), 0u);
}

}  // namespace
