#include "vorn_gpu_rt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "base/allocator.hpp"
#include "base/error.hpp"

namespace {

using vorn_gpu_rt::generateS3Points;
using vorn_gpu_rt::VornVertex;

constexpr const char* kFieldNames[10] = {"px", "py", "pz", "pw", "nx", "ny", "nz", "nw", "u", "v"};

// Compares every field by bit pattern: position, the same four values as the
// normal, then u and v.
void expectRecordBits(const VornVertex& actual, const std::array<float, 4>& p, float u, float v,
                      std::uint64_t i) {
    const auto got = std::bit_cast<std::array<float, 10>>(actual);
    const std::array<float, 10> want = {p[0], p[1], p[2], p[3], p[0], p[1], p[2], p[3], u, v};
    for (std::size_t f = 0; f < want.size(); ++f) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[f]), std::bit_cast<std::uint32_t>(want[f]))
            << "record " << i << " field " << kFieldNames[f] << ": got " << got[f] << ", want " << want[f];
    }
}

TEST(GenerateS3Points, WorkedValuesForThousandPointsMatchBitForBit) {
    struct Row {
        std::uint64_t i;
        std::array<float, 4> p;
        float u;
        float v;
    };
    const Row rows[] = {
        {0, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f},
        {1, {-0.000473868218f, -0.000434102083f, 0.0632106587f, 0.998000026f}, 0.00100000005f, 1.0f},
        {2, {0.000158824347f, 0.00180972158f, 0.0893347636f, 0.995999992f}, 0.00200000009f, 0.0f},
        {3, {0.00202944176f, -0.0026470474f, 0.109329201f, 0.994000018f}, 0.00300000003f, 1.0f},
        {500, {-0.926724076f, -0.0993323028f, 0.362374902f, 6.12323426e-17f}, 0.5f, 0.0f},
        {999, {0.0364725292f, -0.0212755129f, -0.0470436737f, -0.998000026f}, 0.999000013f, 1.0f},
    };
    const base::Allocator a = base::mallocAllocator();
    auto points = generateS3Points(a, 1000);
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ(points->size(), 1000u);
    for (const Row& r : rows) expectRecordBits((*points)[r.i], r.p, r.u, r.v, r.i);
    a.free(*points);
}

// Records where regrouping a product changes stored floats: (i * 2pi) * phi
// for the azimuth moves hundreds of records of n = 100000 and none of
// n = 1000; t * (2pi*phi) for psi shows only where sin or cos of psi nearly
// vanishes, as at records 6119 and 12238 of n = 13201. Made by
//   python3 tests/gpu_rt/s3_points_reference.py 100000 4
//   python3 tests/gpu_rt/s3_points_reference.py 13201 2 psi
// which keeps only records whose floats survive 4 ulps of error in every
// acos/sin/cos result. Fields: px py pz pw nx ny nz nw u v.
TEST(GenerateS3Points, RecordsSensitiveToTheProductsGroupingMatchBitForBit) {
    struct Row {
        std::uint32_t n;
        std::uint64_t i;
        std::array<std::uint32_t, 10> bits;
    };
    const Row rows[] = {
        {100000, 7536, {0xBEBB5B33, 0xBC1BF5DD, 0x3EC2C7E5, 0x3F596A6A, 0xBEBB5B33, 0xBC1BF5DD, 0x3EC2C7E5,
                        0x3F596A6A, 0x3D9A5658, 0x00000000}},
        {100000, 45125, {0xBE54C7CD, 0x3F772381, 0xBDFDB546, 0x3DC7AE14, 0xBE54C7CD, 0x3F772381, 0xBDFDB546,
                         0x3DC7AE14, 0x3EE70A3D, 0x3F800000}},
        {100000, 67186, {0x3D67429F, 0x3EF87E41, 0x3F4D4C43, 0xBEAFFC11, 0x3D67429F, 0x3EF87E41, 0x3F4D4C43,
                         0xBEAFFC11, 0x3F2BFF04, 0x00000000}},
        {100000, 85800, {0xBE3A9C4B, 0x3ED31B69, 0xBF087509, 0xBF374BC7, 0xBE3A9C4B, 0x3ED31B69, 0xBF087509,
                         0xBF374BC7, 0x3F5BA5E3, 0x00000000}},
        {13201, 6119, {0x391612F7, 0x3F7F5164, 0xB23A4279, 0x3D95664C, 0x391612F7, 0x3F7F5164, 0xB23A4279,
                       0x3D95664C, 0x3EED5337, 0x3F800000}},
        {13201, 12238, {0xB2424458, 0x2C6460A5, 0xBF0525A4, 0xBF5AA66D, 0xB2424458, 0x2C6460A5, 0xBF0525A4,
                        0xBF5AA66D, 0x3F6D5337, 0x00000000}},
    };
    const base::Allocator a = base::mallocAllocator();
    for (const std::uint32_t n : {100000u, 13201u}) {
        auto points = generateS3Points(a, n);
        ASSERT_TRUE(points.has_value());
        ASSERT_EQ(points->size(), n);
        for (const Row& r : rows) {
            if (r.n != n) continue;
            const auto got = std::bit_cast<std::array<std::uint32_t, 10>>((*points)[r.i]);
            for (std::size_t f = 0; f < got.size(); ++f)
                EXPECT_EQ(got[f], r.bits[f]) << "n " << n << " record " << r.i << " field " << kFieldNames[f]
                                             << std::hex << ": got 0x" << got[f] << ", want 0x" << r.bits[f];
        }
        a.free(*points);
    }
}

TEST(GenerateS3Points, EmptyRequestNeverReachesTheAllocator) {
    // An allocator that refuses everything: asking it would turn n = 0 into
    // an error.
    base::FailingAllocator failing(base::mallocAllocator(), 0);
    auto points = generateS3Points(failing.allocator(), 0);
    ASSERT_TRUE(points.has_value());
    EXPECT_TRUE(points->empty());
    failing.allocator().free(*points);
    EXPECT_FALSE(failing.inducedFailure());
    EXPECT_EQ(failing.allocations(), 0u);
    EXPECT_EQ(failing.frees(), 0u);
}

TEST(GenerateS3Points, OutOfMemoryIsPassedThroughAndLeavesNothing) {
    base::FailingAllocator failing(base::mallocAllocator(), 0);
    auto points = generateS3Points(failing.allocator(), 1000);
    ASSERT_FALSE(points.has_value());
    EXPECT_EQ(points.error(), base::Error::OutOfMemory);
    EXPECT_TRUE(failing.inducedFailure());
    EXPECT_EQ(failing.allocations(), 0u);
    EXPECT_EQ(failing.liveBytes(), 0u);
}

// Record 0 is the pole, exactly, whatever n; the midpoint of an even n sits on
// w = cos(nearest double to pi/2), which must not collapse to 0; t stays below
// 1, so the last point never reaches the opposite pole.
TEST(GenerateS3Points, FirstMidAndLastRecords) {
    constexpr std::uint32_t counts[] = {1, 2, 3, 1000, 1001, 65536, 100000};
    const base::Allocator a = base::mallocAllocator();
    for (const std::uint32_t n : counts) {
        SCOPED_TRACE(n);
        auto points = generateS3Points(a, n);
        ASSERT_TRUE(points.has_value());
        ASSERT_EQ(points->size(), n);
        expectRecordBits(points->front(), {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, 0);
        if (n % 2 == 0) {
            const VornVertex& mid = (*points)[n / 2];
            EXPECT_EQ(std::bit_cast<std::uint32_t>(mid.pw), std::bit_cast<std::uint32_t>(6.12323426e-17f));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(mid.u), std::bit_cast<std::uint32_t>(0.5f));
        }
        EXPECT_GT(points->back().pw, -1.0f);
        EXPECT_LT(points->back().u, 1.0f);
        a.free(*points);
    }
}

// Properties of the whole list that hold whatever the rounding: one block of
// n records, unit 4-vectors, w falling in equal steps of 2/n, normal equal to
// position, v alternating.
TEST(GenerateS3Points, LargeListIsOneBlockOfUnitVectorsInEqualSteps) {
    constexpr std::uint32_t n = 100000;
    base::CountingAllocator counting(base::mallocAllocator());
    auto points = generateS3Points(counting.allocator(), n);
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ(points->size(), n);
    EXPECT_EQ(counting.allocations(), 1u);
    EXPECT_EQ(counting.liveBytes(), std::size_t{n} * sizeof(VornVertex));

    // Each coordinate carries at most half an ulp of f32 rounding.
    constexpr double tolerance = 4.0 * std::numeric_limits<float>::epsilon();
    for (std::uint64_t i = 0; i < n; ++i) {
        const VornVertex& p = (*points)[i];
        const double x = p.px, y = p.py, z = p.pz, w = p.pw;
        const double norm2 = x * x + y * y + z * z + w * w;
        const double expected_w = 1.0 - 2.0 * static_cast<double>(i) / n;
        const bool ok = std::abs(norm2 - 1.0) <= tolerance && std::abs(w - expected_w) <= tolerance &&
                        std::bit_cast<std::array<std::uint32_t, 4>>(std::array{p.px, p.py, p.pz, p.pw}) ==
                            std::bit_cast<std::array<std::uint32_t, 4>>(std::array{p.nx, p.ny, p.nz, p.nw}) &&
                        p.v == static_cast<float>(i % 2);
        if (!ok) {
            ADD_FAILURE() << "record " << i << ": |p|^2 = " << norm2 << ", w = " << w << " (want about "
                          << expected_w << "), v = " << p.v;
            break;
        }
    }
    counting.allocator().free(*points);
    EXPECT_EQ(counting.liveBytes(), 0u);
}

}  // namespace
