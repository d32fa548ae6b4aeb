/*
 * Checks that base's checked arithmetic, casts, indexing and unwrap either return the value or end
 * the process through panic. Each failing case in kFailingChecks runs in a death test that matches
 * the panic message and a stack trace on stderr and requires SIGABRT. Separate tests hold panic's
 * output to its exact shape, check that writeStackTrace prints one demangled frame per line, and
 * check that values exactly at the limits pass through. A static_assert shows checkedMul also
 * works in constant expressions.
 */
#include "base/checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace {

// Volatile, so each lambda's result is stored and the checked call cannot be dropped as unused.
volatile std::uint64_t sink;

// One failing case: a test name, a function that must panic, and the start of the stderr pattern
// it must produce.
struct FailingCheck {
    const char* name;
    void (*run)();
    const char* message;
};

// A trace follows the message line, naming the binary.
constexpr const char* kTrace = "(.|\n)*base_test";

// 4294967232 + 64 is 2^32, one past the uint32_t maximum; 107374183 × 40 is 4294967320, 25 past
// it; (UINT64_MAX / 2 + 1) × 2 is 2^64; 200 exceeds int8_t's 127.
const FailingCheck kFailingChecks[] = {
    {"AddU32", [] { sink = base::checkedAdd<std::uint32_t>(4294967232u, 64u); }, "panic: integer overflow"},
    {"MulU32", [] { sink = base::checkedMul<std::uint32_t>(107374183u, 40u); }, "panic: integer overflow"},
    {"AddU64", [] { sink = base::checkedAdd<std::uint64_t>(UINT64_MAX, 1u); }, "panic: integer overflow"},
    {"MulU64", [] { sink = base::checkedMul<std::uint64_t>(UINT64_MAX / 2 + 1, 2u); }, "panic: integer overflow"},
    {"NegativeToUnsigned", [] { sink = base::checkedCast<std::uint32_t>(std::int32_t{-1}); },
     "panic: attempt to cast negative value to unsigned integer"},
    {"TruncatingU64ToU32", [] { sink = base::checkedCast<std::uint32_t>(std::uint64_t{1} << 32); },
     "panic: integer cast truncated bits"},
    {"TruncatingToSigned", [] { sink = static_cast<std::uint64_t>(base::checkedCast<std::int8_t>(200)); },
     "panic: integer cast truncated bits"},
    {"IndexPastEnd",
     [] {
         // Three elements, so index 3 is the first out of range and the message must give both
         // index and length.
         int values[3] = {1, 2, 3};
         sink = static_cast<std::uint64_t>(base::checkedIndex(std::span<int>(values), 3));
     },
     "panic: index out of bounds: index 3, len 3"},
    {"AbsentOptional", [] { sink = base::unwrap(std::optional<std::uint32_t>{}); }, "panic: attempt to use null value"},
    {"NullPointer", [] { sink = *base::unwrap(static_cast<std::uint64_t*>(nullptr)); },
     "panic: attempt to use null value"},
};

// Parameterised by FailingCheck; the name field labels each instance.
class FailedCheckDeathTest : public testing::TestWithParam<FailingCheck> {};

TEST_P(FailedCheckDeathTest, WritesMessageAndTraceThenAborts) {
    const FailingCheck& c = GetParam();
    // The pattern is the message followed by kTrace, so a bare message with no trace after it does
    // not match.
    EXPECT_EXIT(c.run(), testing::KilledBySignal(SIGABRT), std::string(c.message) + kTrace);
}

// Test names come from each entry's name field, e.g. AllChecks/FailedCheckDeathTest.AddU32.
INSTANTIATE_TEST_SUITE_P(AllChecks, FailedCheckDeathTest, testing::ValuesIn(kFailingChecks),
                         [](const testing::TestParamInfo<FailingCheck>& info) { return info.param.name; });

// Names as the source spells them: here the checks' own, which an optimised
// build keeps as functions.
TEST(PanicDeathTest, TraceNamesFunctionsDemangled) {
    // Anchored at both ends: the message line, then only "  at " frame lines, one of which must be
    // base::panic or base::writeStackTrace.
    EXPECT_EXIT(base::panic("traced"), testing::KilledBySignal(SIGABRT),
                "^panic: traced\n(  at [^\n]*\n)*  at base::(panic|writeStackTrace)\\([^\n]*\n(  at [^\n]*\n)*$");
}

TEST(StackTrace, OneDemangledFramePerLine) {
    testing::internal::CaptureStderr();
    base::writeStackTrace();
    const std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    std::size_t frames = 0;
    for (std::size_t at = 0; at < trace.size();) {
        // min covers a last line with no newline, though the check above already requires one.
        const std::size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        EXPECT_TRUE(line.starts_with("  at ")) << line;
        // "_Z" opens an Itanium-ABI mangled name, so any frame still holding it was not demangled.
        EXPECT_EQ(line.find("_Z"), std::string::npos) << "mangled: " << line;
        ++frames;
        at = end + 1;
    }
    // The test framework's frames lie below this one whatever the build.
    EXPECT_NE(trace.find("  at testing::Test::Run()+0x"), std::string::npos) << trace;
    // At least this test's frame, the framework's Run, and a caller below it.
    EXPECT_GE(frames, 3u);
}

TEST(Checks, ValuesAtTheLimitsPassThrough) {
    // Each value sits exactly at the limit: 4294967231 + 64 = 4294967295 and 107374182 × 40 =
    // 4294967280, one step below the cases that panic.
    EXPECT_EQ(base::checkedAdd<std::uint32_t>(4294967231u, 64u), 4294967295u);
    EXPECT_EQ(base::checkedMul<std::uint32_t>(107374182u, 40u), 4294967280u);
    EXPECT_EQ(base::checkedAdd<std::uint64_t>(UINT64_MAX - 1, 1u), UINT64_MAX);
    EXPECT_EQ(base::checkedCast<std::uint32_t>(std::int32_t{0}), 0u);
    EXPECT_EQ(base::checkedCast<std::uint32_t>(std::uint64_t{UINT32_MAX}), UINT32_MAX);
    EXPECT_EQ(base::checkedCast<std::int32_t>(std::uint32_t{INT32_MAX}), INT32_MAX);
    int values[3] = {1, 2, 3};
    EXPECT_EQ(base::checkedIndex(std::span<int>(values), 2), 3);
    EXPECT_EQ(base::unwrap(std::optional<std::uint32_t>{0u}), 0u);
}

// A static_assert fails to compile unless checkedMul can run in a constant expression.
static_assert(base::checkedMul<std::uint32_t>(100000u, 16u) == 1600000u, "usable in constant expressions");

}  // namespace
