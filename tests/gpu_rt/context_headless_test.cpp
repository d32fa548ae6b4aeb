// VornGpuContext on the headless GPU layer, which finds nothing behind any
// handle: every operation must still return normally and give back all it took.
#include "vorn_gpu_rt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "base/allocator.hpp"
#include "stubs/gpu_stub.hpp"

namespace {

using gpu_stub::GraphicsContext;
using vorn_gpu::GpuHomVec4;
using vorn_gpu::GpuPGL4;
using vorn_gpu_rt::VornGpuContext;

struct NoWindow {};

TEST(VornGpuContextHeadless, WholeLifetimeReturnsNormallyAndLeaksNothing) {
    base::GeneralPurposeAllocator gpa;
    const base::Allocator allocator = gpa.allocator();
    auto gctx = GraphicsContext::create(allocator, NoWindow{});
    ASSERT_TRUE(gctx.has_value());
    auto ctx = VornGpuContext::init(allocator, *gctx, 100000, 10000);
    ASSERT_TRUE(ctx.has_value());
    VornGpuContext& c = **ctx;
    EXPECT_EQ(c.gctx, *gctx);
    EXPECT_EQ(c.max_points, 100000u);
    EXPECT_EQ(c.max_transforms, 10000u);

    const std::array<GpuHomVec4, 3> points = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
    c.uploadPositions(points);
    c.uploadReference({0.0f, 0.0f, 0.0f, 1.0f});
    c.uploadMVP(GpuPGL4{});
    c.dispatchFSDistance(1000);
    // Never reaches the overflow check: the pipeline look-up finds nothing.
    c.dispatchFSDistance(std::numeric_limits<std::uint32_t>::max());
    c.renderFrame(1000, 1);
    EXPECT_EQ(c.present(), GraphicsContext::PresentResult::normal_execution);
    c.recreateDepthTexture();

    c.deinit(allocator);
    EXPECT_FALSE(gpa.deinit());
}

}  // namespace
