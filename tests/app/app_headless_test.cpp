// VornApp on the production headless layers.
#include "vorn_app.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "base/allocator.hpp"

namespace {

using vorn_app::VornApp;

// Measures the allocation and free counts just after init, then runs 100000 frames and checks both
// are unchanged: a frame neither allocates nor frees. After deinit no bytes may be live, and the
// backing allocator's deinit must return false.
TEST(HeadlessApp, FramesAllocateNothingAndShutdownReturnsEveryBlock) {
    base::GeneralPurposeAllocator gpa;
    base::CountingAllocator counting(gpa.allocator());
    auto created = VornApp::init(counting.allocator(), vorn_app::APP_CONFIG);
    ASSERT_TRUE(created.has_value());
    VornApp& app = **created;
    const std::size_t allocations = counting.allocations();
    const std::size_t frees = counting.frees();

    constexpr std::uint64_t FRAMES = 100000;
    for (std::uint64_t i = 0; i < FRAMES; ++i) {
        app.update();
        app.render();
    }
    EXPECT_EQ(counting.allocations(), allocations);
    EXPECT_EQ(counting.frees(), frees);
    EXPECT_EQ(app.frame_count, FRAMES);
    // The headless clock stands still.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(app.fps), 0u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(app.last_time), 0u);

    app.deinit();
    EXPECT_EQ(counting.liveBytes(), 0u);
    EXPECT_FALSE(gpa.deinit());
}

}  // namespace
