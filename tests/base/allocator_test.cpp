/*
 * Exercises the allocators in base through their Allocator front end: GeneralPurposeAllocator's
 * block tracking, alignment, leak report on stderr and abort on a mismatched free; the typed
 * helpers' handling of empty and oversized arrays; FailingAllocator's induced failures; and
 * CountingAllocator's tallies. Each test takes an Allocator value from a wrapping allocator object
 * and then reads that object's counters, which change as the Allocator value's calls are made.
 * Leak and free checks print to stderr, so those tests capture stderr around deinit or run in a
 * death test.
 */
#include "base/allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using base::Allocator;
using base::CountingAllocator;
using base::Error;
using base::FailingAllocator;
using base::GeneralPurposeAllocator;

// Non-zero defaults, so reading them back after create shows the object was constructed and not
// merely given raw storage.
struct Record {
    std::uint64_t a = 7;
    double b = 2.5;
};

TEST(GeneralPurposeAllocator, BalancedUseReportsNothing) {
    GeneralPurposeAllocator gpa;
    Allocator a = gpa.allocator();
    auto one = a.create<Record>();
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ((*one)->a, 7u);
    auto many = a.alloc<std::uint32_t>(1000);
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many->size(), 1000u);
    // One live block per allocation, not per element: the 1000-element array counts once.
    EXPECT_EQ(gpa.liveBlocks(), 2u);
    a.destroy(*one);
    a.free(*many);
    EXPECT_EQ(gpa.liveBlocks(), 0u);

    // deinit returns true only when blocks are still live; with none it must also write nothing to
    // stderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gpa.deinit());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(GeneralPurposeAllocator, HonoursAlignment) {
    GeneralPurposeAllocator gpa;
    Allocator a = gpa.allocator();
    // Up to a page: each returned address must be a multiple of the alignment, e.g. for 4096 the
    // low 12 bits are zero.
    for (std::size_t align : {1u, 2u, 4u, 8u, 16u, 64u, 256u, 4096u}) {
        void* p = a.rawAlloc(24, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << align;
        a.rawFree(p, 24, align);
    }
    EXPECT_FALSE(gpa.deinit());
}

// Two blocks stay live and one is freed, so the report must hold exactly two "leaked" messages and
// none for the freed block.
TEST(GeneralPurposeAllocator, ReportsEachLeakWithAddressAndStack) {
    GeneralPurposeAllocator gpa;
    Allocator a = gpa.allocator();
    auto kept = a.create<Record>();
    auto also_kept = a.alloc<char>(3);
    auto freed = a.create<Record>();
    ASSERT_TRUE(kept && also_kept && freed);
    a.destroy(*freed);

    // Formatted with the same %p the report is expected to use, so the address text can be
    // searched for verbatim.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(*kept));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(gpa.deinit());
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_NE(report.find(std::string("memory address ") + address + " leaked"), std::string::npos) << report;
    std::size_t messages = 0;
    // Counts every occurrence of "leaked", stepping one past each hit so overlapping searches
    // cannot loop.
    for (std::size_t at = report.find("leaked"); at != std::string::npos; at = report.find("leaked", at + 1)) ++messages;
    EXPECT_EQ(messages, 2u) << report;
    // The stack of the allocation follows each message, its names demangled.
    EXPECT_NE(report.find("  at base::GeneralPurposeAllocator::allocFn(", report.find("allocated at:\n")),
              std::string::npos)
        << report;
    // After reporting, deinit has also forgotten the leaked blocks.
    EXPECT_EQ(gpa.liveBlocks(), 0u);
}

// Freeing 32 bytes as 16 is detected from the recorded size and aborts with "invalid free" on
// stderr.
TEST(GeneralPurposeAllocatorDeathTest, FreeWithWrongSizeStops) {
    EXPECT_EXIT(
        {
            GeneralPurposeAllocator gpa;
            Allocator a = gpa.allocator();
            void* p = a.rawAlloc(32, 8);
            a.rawFree(p, 16, 8);
        },
        testing::KilledBySignal(SIGABRT), "invalid free");
}

// A zero-length alloc yields an empty span, and freeing it is skipped as well, so both counters
// stay at zero.
TEST(TypedHelpers, EmptyRequestsNeverReachTheAllocator) {
    CountingAllocator counting(base::mallocAllocator());
    Allocator a = counting.allocator();
    auto none = a.alloc<Record>(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    a.free(*none);
    EXPECT_EQ(counting.allocations(), 0u);
    EXPECT_EQ(counting.frees(), 0u);
}

// SIZE_MAX / 2 elements of 16-byte Record need about 8 × SIZE_MAX bytes, which overflows size_t,
// so the helper fails with OutOfMemory before calling the wrapped allocator.
TEST(TypedHelpers, OversizedArrayIsOutOfMemory) {
    CountingAllocator counting(base::mallocAllocator());
    auto huge = counting.allocator().alloc<Record>(SIZE_MAX / 2);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), Error::OutOfMemory);
    EXPECT_EQ(counting.allocations(), 0u);
}

// With 2, the first two allocations succeed and every later one fails, whatever its size.
TEST(FailingAllocator, FailsFromTheGivenAllocationOn) {
    FailingAllocator failing(base::mallocAllocator(), 2);
    Allocator a = failing.allocator();
    auto first = a.create<Record>();
    auto second = a.alloc<int>(4);
    auto third = a.create<Record>();
    auto fourth = a.create<Record>();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error(), Error::OutOfMemory);
    EXPECT_FALSE(fourth.has_value());
    EXPECT_TRUE(failing.inducedFailure());
    // Only successful allocations are counted: the two failed requests leave the count at 2.
    EXPECT_EQ(failing.allocations(), 2u);
    a.destroy(*first);
    a.free(*second);
    EXPECT_EQ(failing.frees(), 2u);
    EXPECT_EQ(failing.liveBytes(), 0u);
}

TEST(CountingAllocator, CountsAllocationsFreesAndBytes) {
    CountingAllocator counting(base::mallocAllocator());
    Allocator a = counting.allocator();
    auto r = a.create<Record>();
    auto v = a.alloc<std::uint16_t>(10);
    ASSERT_TRUE(r && v);
    EXPECT_EQ(counting.allocations(), 2u);
    // Ten uint16_t take 20 bytes, so live bytes are sizeof(Record) plus 20.
    EXPECT_EQ(counting.liveBytes(), sizeof(Record) + 20);
    a.destroy(*r);
    a.free(*v);
    EXPECT_EQ(counting.frees(), 2u);
    EXPECT_EQ(counting.liveBytes(), 0u);
}

TEST(Error, NamePrintsAsOutOfMemory) { EXPECT_EQ(base::name(Error::OutOfMemory), "OutOfMemory"); }

}  // namespace
