#include "vorn_camera.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using vorn_app::VornCamera;
using vorn_input::InputState;
using Vec4 = std::array<double, 4>;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// What the camera reads of a frame's input, set directly.
struct Intent {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool up = false;
    bool down = false;
    bool orbit = false;
    double dx = 0.0;
    double dy = 0.0;
    double scroll = 0.0;
};

InputState inputFrom(const Intent& i) {
    InputState s{};
    s.camera_move_forward = i.forward;
    s.camera_move_back = i.back;
    s.camera_move_left = i.left;
    s.camera_move_right = i.right;
    s.camera_move_up = i.up;
    s.camera_move_down = i.down;
    s.camera_orbit = i.orbit;
    s.mouse.dx = i.dx;
    s.mouse.dy = i.dy;
    s.mouse.scroll_y = i.scroll;
    return s;
}

double dot(const Vec4& a, const Vec4& b) {
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
}

void expectVec(const char* what, const Vec4& got, const Vec4& want, double tol) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (tol == 0.0) {
            EXPECT_EQ(got[i], want[i]) << what << "[" << i << "]";
        } else {
            EXPECT_NEAR(got[i], want[i], tol) << what << "[" << i << "]";
        }
    }
}

constexpr Vec4 POS0 = {0, 0, 0, 1};
constexpr Vec4 FWD0 = {0, 0, -1, 0};
constexpr Vec4 UP0 = {0, 1, 0, 0};
constexpr Vec4 RIGHT0 = {1, 0, 0, 0};

struct MotionCase {
    const char* name;
    Intent intent;
    double dt;
    Vec4 pos, forward, up, right;
    double tol;  // 0: exact
    int frames = 1;
};

TEST(CameraTest, OneFrameFromTheInitialCamera) {
    // Ten places, as the worked values are given; θ = dt·speed = 1/30.
    constexpr double S = 0.0333271608;  // sin(1/30)
    constexpr double C = 0.9994444959;  // cos(1/30)
    constexpr double TEN = 5e-11;
    constexpr double YS = 0.2955202067;  // sin 0.3
    constexpr double YC = 0.9553364891;  // cos 0.3
    const double s2 = std::sin(2.0);
    const double c2 = std::cos(2.0);
    const MotionCase cases[] = {
        {"no input", {}, 1.0 / 60.0, POS0, FWD0, UP0, RIGHT0, 0.0},
        {"opposite keys", {.forward = true, .back = true, .left = true, .right = true}, 1.0 / 60.0,
         POS0, FWD0, UP0, RIGHT0, 0.0},
        {"walk forward", {.forward = true}, 1.0 / 60.0, {0, 0, -S, C}, {0, 0, -C, -S}, UP0, RIGHT0, TEN},
        {"clock went back", {.forward = true}, -1.0 / 60.0, {0, 0, S, C}, {0, 0, -C, S}, UP0, RIGHT0, TEN},
        {"dt 0 walks nothing", {.forward = true}, 0.0, POS0, FWD0, UP0, RIGHT0, 0.0},
        {"walk sideways", {.right = true}, 1.0 / 60.0, {S, 0, 0, C}, FWD0, UP0, RIGHT0, TEN},
        {"walk up", {.up = true}, 1.0 / 60.0, {0, S, 0, C}, FWD0, {0, C, 0, -S}, RIGHT0, TEN},
        // Carried beyond a quarter circle (arc 2 in 60 frames), forward's z
        // turns positive and right flips.
        {"walk past a quarter circle", {.forward = true}, 1.0 / 60.0, {0, 0, -s2, c2}, {0, 0, -c2, -s2},
         UP0, {-1, 0, 0, 0}, 1e-13, 60},
        {"yaw by 100", {.orbit = true, .dx = 100.0}, 0.0, POS0, {-YS, 0, -YC, 0}, UP0, {YC, 0, -YS, 0}, TEN},
        {"pitch by 100", {.orbit = true, .dy = 100.0}, 0.0, POS0, {0, YS, -YC, 0}, {0, YC, YS, 0}, RIGHT0,
         TEN},
        {"orbit needs the right button", {.dx = 100.0, .dy = 100.0}, 0.0, POS0, FWD0, UP0, RIGHT0, 0.0},
        // |yaw| = 9e-11 is within the threshold; 1.2e-10 is not.
        {"yaw 9e-11 turns nothing", {.orbit = true, .dx = 3e-8}, 0.0, POS0, FWD0, UP0, RIGHT0, 0.0},
        {"pitch -9e-11 turns nothing", {.orbit = true, .dy = -3e-8}, 0.0, POS0, FWD0, UP0, RIGHT0, 0.0},
        {"yaw 1.2e-10 turns", {.orbit = true, .dx = 4e-8}, 0.0, POS0, {-1.2e-10, 0, -1, 0}, UP0,
         {1, 0, -1.2e-10, 0}, 1e-20},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        VornCamera cam{};
        for (int f = 0; f < c.frames; ++f) cam.update(inputFrom(c.intent), c.dt);
        expectVec("pos", cam.pos, c.pos, c.tol);
        expectVec("forward", cam.forward, c.forward, c.tol);
        expectVec("up", cam.up, c.up, c.tol);
        expectVec("right", cam.right, c.right, c.tol);
        EXPECT_EQ(bits(cam.right[3]), 0u);
        EXPECT_EQ(cam.speed, 2.0);
    }
}

TEST(CameraTest, WalkingForwardMatchesTheGreatCircleToTheLastPlace) {
    VornCamera cam{};
    cam.update(inputFrom({.forward = true}), 1.0 / 60.0);
    const double t = 1.0 / 30.0;
    constexpr double ULP = 2.3e-16;
    expectVec("pos", cam.pos, {0, 0, -std::sin(t), std::cos(t)}, ULP);
    expectVec("forward", cam.forward, {0, 0, -std::cos(t), -std::sin(t)}, ULP);
}

// right is never orthogonalised against pos, so sideways steps creep towards
// right instead of circling.
TEST(CameraTest, SidewaysStepsApproachRightWithoutPassingIt) {
    VornCamera cam{};
    const InputState in = inputFrom({.right = true});
    double last_x = cam.pos[0];
    double last_step = std::numeric_limits<double>::infinity();
    for (int f = 0; f < 20; ++f) {
        const Vec4 before = cam.pos;
        cam.update(in, 0.25);
        EXPECT_EQ(cam.right, RIGHT0) << "frame " << f;
        const double step = std::hypot(cam.pos[0] - before[0], cam.pos[3] - before[3]);
        EXPECT_GT(cam.pos[0], last_x) << "frame " << f;
        EXPECT_LT(cam.pos[0], 1.0) << "frame " << f;
        EXPECT_LT(step, last_step) << "frame " << f;
        last_x = cam.pos[0];
        last_step = step;
    }
}

TEST(CameraTest, ScrollChangesSpeedDownToAFloor) {
    struct SpeedCase {
        double scroll;
        double speed;
    };
    const SpeedCase cases[] = {
        {0.0, 2.0},
        {1.0, 2.5},
        {-1.0, 1.5},
        {-3.8, 0.10000000000000009},
        {-4.0, 0.1},
        {-100.0, 0.1},
        {std::numeric_limits<double>::quiet_NaN(), 0.1},
    };
    for (const SpeedCase& c : cases) {
        VornCamera cam{};
        cam.update(inputFrom({.scroll = c.scroll}), 1.0 / 60.0);
        EXPECT_EQ(bits(cam.speed), bits(c.speed)) << "scroll " << c.scroll << " gave " << cam.speed;
    }
}

TEST(CameraTest, NewSpeedTakesEffectFromTheNextFrame) {
    VornCamera plain{};
    VornCamera scrolled{};
    plain.update(inputFrom({.forward = true}), 0.1);
    scrolled.update(inputFrom({.forward = true, .scroll = 2.0}), 0.1);
    EXPECT_EQ(scrolled.pos, plain.pos);
    EXPECT_EQ(scrolled.speed, 3.0);

    VornCamera fast{.speed = 3.0};
    fast.update(inputFrom({.forward = true}), 0.1);
    scrolled.update(inputFrom({.forward = true}), 0.1);
    EXPECT_NEAR(scrolled.pos[2], -std::sin(0.2 + 0.3), 1e-15);
    EXPECT_NEAR(fast.pos[2], -std::sin(0.3), 1e-15);
}

TEST(CameraTest, ResetRestoresTheFrameAndKeepsTheSpeed) {
    VornCamera cam{};
    cam.update(inputFrom({.forward = true, .right = true, .orbit = true, .dx = 50, .dy = -20, .scroll = 1}),
               0.3);
    cam.reset();
    EXPECT_EQ(cam.pos, POS0);
    EXPECT_EQ(cam.forward, FWD0);
    EXPECT_EQ(cam.up, UP0);
    EXPECT_EQ(cam.right, RIGHT0);
    EXPECT_EQ(cam.speed, 2.5);
}

// The stated invariants hold along a long random walk, and right is indeed
// not orthogonal to pos.
TEST(CameraTest, FrameStaysOrthonormalUnderRandomInput) {
    std::mt19937_64 rng(20240611);
    std::bernoulli_distribution key(0.3);
    std::bernoulli_distribution often(0.5);
    std::bernoulli_distribution rarely(0.05);
    std::uniform_real_distribution<double> motion(-200.0, 200.0);
    std::uniform_real_distribution<double> scroll(-3.0, 3.0);
    std::uniform_real_distribution<double> dt(-0.05, 0.1);

    VornCamera cam{};
    double max_right_pos = 0.0;
    constexpr double TOL = 1e-12;
    for (int f = 0; f < 20000; ++f) {
        const Intent intent{.forward = key(rng), .back = key(rng), .left = key(rng), .right = key(rng),
                            .up = key(rng), .down = key(rng), .orbit = often(rng), .dx = motion(rng),
                            .dy = motion(rng), .scroll = rarely(rng) ? scroll(rng) : 0.0};
        cam.update(inputFrom(intent), dt(rng));
        SCOPED_TRACE(testing::Message() << "frame " << f);
        ASSERT_NEAR(dot(cam.pos, cam.pos), 1.0, TOL);
        ASSERT_NEAR(dot(cam.forward, cam.forward), 1.0, TOL);
        ASSERT_NEAR(dot(cam.up, cam.up), 1.0, TOL);
        ASSERT_NEAR(dot(cam.right, cam.right), 1.0, TOL);
        ASSERT_NEAR(dot(cam.forward, cam.pos), 0.0, TOL);
        ASSERT_NEAR(dot(cam.up, cam.pos), 0.0, TOL);
        ASSERT_NEAR(dot(cam.up, cam.forward), 0.0, TOL);
        ASSERT_NEAR(dot(cam.right, cam.forward), 0.0, TOL);
        ASSERT_NEAR(dot(cam.right, cam.up), 0.0, TOL);
        ASSERT_EQ(bits(cam.right[3]), 0u);
        ASSERT_GE(cam.speed, 0.1);
        max_right_pos = std::max(max_right_pos, std::abs(dot(cam.right, cam.pos)));
    }
    EXPECT_GT(max_right_pos, 0.1);
}

TEST(CameraTest, ProjectionEntriesAtRestToTheBit) {
    struct Entry {
        std::size_t index;
        std::uint32_t bits;
    };
    const Entry p[] = {
        {0, 0x3F796A52}, {5, 0x3FDDB3D7}, {10, 0xBF80D161}, {11, 0xBF800000}, {14, 0xBCA45D0B},
    };
    VornCamera moved_nothing{};
    moved_nothing.update(inputFrom({}), 1.0 / 60.0);
    for (const VornCamera& cam : {VornCamera{}, moved_nothing}) {
        // The view is the identity up to the signs of its zeros, so P·V is P.
        const auto view = cam.viewPGL4();
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(view[i], i % 5 == 0 ? 1.0 : 0.0) << i;
        const vorn_gpu::GpuPGL4 m = cam.mvpGpu(1280.0 / 720.0);
        std::array<std::uint32_t, 16> want{};
        for (const Entry& e : p) want[e.index] = e.bits;
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bits(m.data[i]), want[i]) << "entry " << i;
    }
    const vorn_gpu::GpuPGL4 square = VornCamera{}.mvpGpu(1.0);
    EXPECT_EQ(bits(square.data[0]), bits(square.data[5]));
}

TEST(CameraTest, WalkedCameraMatrixColumns) {
    VornCamera cam{};
    cam.update(inputFrom({.forward = true}), 1.0 / 60.0);
    const vorn_gpu::GpuPGL4 m = cam.mvpGpu(1280.0 / 720.0);
    const std::array<float, 16> want = {
        0.97427857f, 0.0f, 0.0f, 0.0f,              //
        0.0f, 1.7320508f, 0.0f, 0.0f,               //
        0.0f, 0.0f, -1.0064993f, -0.9994445f,       //
        0.0f, 0.0f, 0.013487363f, 0.033327162f,     //
    };
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(bits(m.data[i]), bits(want[i])) << "column " << i / 4 << " row " << i % 4 << ": "
                                                  << m.data[i];
    }
}

}  // namespace
