/*
 * Checks VornCamera's per-frame update, reset, view matrix and GPU projection product against
 * worked values, frame invariants and bit-exact goldens. Each test turns an Intent into an
 * InputState, runs update on a fresh or carried camera once or over several frames, and then reads
 * pos, forward, up, right and speed directly. viewPGL4 and mvpGpu are compared by bit pattern, so
 * the sign of every zero matters. The golden frames run in sequence on one camera, so each row
 * depends on all rows before it.
 */
#include "vorn_camera.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

using vorn_app::VornCamera;
using vorn_input::InputState;
using Vec4 = std::array<double, 4>;

// Overloads are picked by argument type: doubles give 64-bit patterns and floats 32-bit ones,
// which expectBits relies on when it is given a float matrix or a double vector.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Only the sign bit is set, which is the pattern of -0.0 as a double.
constexpr std::uint64_t NEG_ZERO = 0x8000000000000000;

// Bit patterns as hex, so a failure reads like the reference's output.
std::string hex(std::uint64_t b) {
    // "0x", sixteen hex digits and the terminating zero make nineteen bytes.
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(b));
    return text;
}
std::string hex(std::uint32_t b) {
    // "0x", eight hex digits and the terminating zero make eleven bytes.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(b));
    return text;
}

// T is the element type (float or double) and B the unsigned pattern type; the static_assert stops
// a float array from being checked against 64-bit patterns. Comparing hex strings makes a failure
// print both patterns.
template <class T, class B, std::size_t N>
void expectBits(const char* what, const std::array<T, N>& got, const std::array<B, N>& want) {
    static_assert(sizeof(T) == sizeof(B));
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(hex(bits(got[i])), hex(want[i])) << what << "[" << i << "] = " << got[i];
    }
}

// What the camera reads of a frame's input, set directly.
struct Intent {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool up = false;
    bool down = false;
    bool orbit = false;
    // dx and dy become mouse motion and scroll becomes mouse.scroll_y; the orbit tests pass no dt,
    // so only these drive turning.
    double dx = 0.0;
    double dy = 0.0;
    double scroll = 0.0;
};

// Starts from a value-initialised InputState, so every field not set here is zero or false.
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

// Fixed left-to-right grouping; its results are only used with tolerances.
double dot(const Vec4& a, const Vec4& b) {
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
}

// A tolerance of zero means exact equality through ==, which treats -0 and +0 as equal; bit checks
// are done separately where the sign matters.
void expectVec(const char* what, const Vec4& got, const Vec4& want, double tol) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (tol == 0.0) {
            EXPECT_EQ(got[i], want[i]) << what << "[" << i << "]";
        } else {
            EXPECT_NEAR(got[i], want[i], tol) << what << "[" << i << "]";
        }
    }
}

// The frame a default VornCamera holds: pos at the w pole, forward along -z, up along +y and right
// along +x. Reset and the no-input cases are compared against it.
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
    // The same intent and dt are applied this many times in a row.
    int frames = 1;
};

TEST(CameraTest, OneFrameFromTheInitialCamera) {
    // Ten places, as the worked values are given; θ = dt·speed = 1/30.
    constexpr double S = 0.0333271608;  // sin(1/30)
    constexpr double C = 0.9994444959;  // cos(1/30)
    constexpr double TEN = 5e-11;
    // The orbit cases turn by 0.003 per unit of mouse motion: dx 100 gives 0.3, dx 3e-8 gives
    // 9e-11.
    constexpr double YS = 0.2955202067;  // sin 0.3
    constexpr double YC = 0.9553364891;  // cos 0.3
    // Sixty frames of 1/30 each add up to an arc of 2.
    const double s2 = std::sin(2.0);
    const double c2 = std::cos(2.0);
    // A negative dt walks backwards along the same great circle, so pos's z turns positive;
    // walking up tilts up towards -w but leaves forward and right alone.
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
        // A fresh camera for each case, so cases cannot affect one another.
        VornCamera cam{};
        for (int f = 0; f < c.frames; ++f) cam.update(inputFrom(c.intent), c.dt);
        expectVec("pos", cam.pos, c.pos, c.tol);
        expectVec("forward", cam.forward, c.forward, c.tol);
        expectVec("up", cam.up, c.up, c.tol);
        expectVec("right", cam.right, c.right, c.tol);
        // right's w component must be exactly +0; EXPECT_EQ on the doubles alone would also pass
        // for -0.
        EXPECT_EQ(bits(cam.right[3]), 0u);
        // No case scrolls, so speed stays at its default of 2.
        EXPECT_EQ(cam.speed, 2.0);
    }
}

TEST(CameraTest, WalkingForwardMatchesTheGreatCircleToTheLastPlace) {
    VornCamera cam{};
    cam.update(inputFrom({.forward = true}), 1.0 / 60.0);
    const double t = 1.0 / 30.0;
    // About one ulp of a double near 1, so the single step must follow sin and cos of the arc
    // almost exactly.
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
        // dt 0.25 at speed 2 asks for half a radian per frame, but right itself never changes, so
        // pos can only approach it: x rises towards 1 and each step in the x-w plane is shorter
        // than the one before.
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

// Each unit of scroll changes speed by 0.5, and the result is floored at 0.1. For -3.8 the sum 2 -
// 1.9 rounds to 0.10000000000000009, which is above the floor and kept. Both -4 and NaN give
// exactly 0.1.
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

// Speed is changed after the frame's move, so the scrolling camera walks 0.2 of arc just like the
// plain one. On the next frame it walks 3 × 0.1 = 0.3, for 0.5 in all, while a camera that starts
// at speed 3 has walked only 0.3.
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

// One frame that walks, turns and scrolls by 1 leaves speed at 2.5; reset puts back the four
// vectors but not the speed.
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
    // A fixed seed keeps the 20000-frame walk the same on every run.
    std::mt19937_64 rng(20240611);
    std::bernoulli_distribution key(0.3);
    std::bernoulli_distribution often(0.5);
    std::bernoulli_distribution rarely(0.05);
    std::uniform_real_distribution<double> motion(-200.0, 200.0);
    std::uniform_real_distribution<double> scroll(-3.0, 3.0);
    // Includes negative steps, so backwards walking is mixed in.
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
        // pos, forward and up stay an orthonormal set, and right stays unit and orthogonal to
        // forward and up; right is not checked against pos.
        ASSERT_NEAR(dot(cam.pos, cam.pos), 1.0, TOL);
        ASSERT_NEAR(dot(cam.forward, cam.forward), 1.0, TOL);
        ASSERT_NEAR(dot(cam.up, cam.up), 1.0, TOL);
        ASSERT_NEAR(dot(cam.right, cam.right), 1.0, TOL);
        ASSERT_NEAR(dot(cam.forward, cam.pos), 0.0, TOL);
        ASSERT_NEAR(dot(cam.up, cam.pos), 0.0, TOL);
        ASSERT_NEAR(dot(cam.up, cam.forward), 0.0, TOL);
        ASSERT_NEAR(dot(cam.right, cam.forward), 0.0, TOL);
        ASSERT_NEAR(dot(cam.right, cam.up), 0.0, TOL);
        // right's w stays exactly +0 after every frame, not only after the first.
        ASSERT_EQ(bits(cam.right[3]), 0u);
        ASSERT_GE(cam.speed, 0.1);
        max_right_pos = std::max(max_right_pos, std::abs(dot(cam.right, cam.pos)));
    }
    // At some frame right and pos were more than 0.1 away from orthogonal, which shows that right
    // is not kept orthogonal to pos.
    EXPECT_GT(max_right_pos, 0.1);
}

TEST(CameraTest, ProjectionEntriesAtRestToTheBit) {
    struct Entry {
        std::size_t index;
        std::uint32_t bits;
    };
    // The matrix is column-major, so index = 4 × column + row. Only these five entries are
    // nonzero; every other entry is expected to be the +0 pattern, because want starts zeroed.
    const Entry p[] = {
        {0, 0x3F796A52}, {5, 0x3FDDB3D7}, {10, 0xBF80D161}, {11, 0xBF800000}, {14, 0xBCA45D0B},
    };
    VornCamera moved_nothing{};
    moved_nothing.update(inputFrom({}), 1.0 / 60.0);
    // The view is the identity up to the signs of its zeros, so P·V is P.
    // -forward turns forward's +0s into -0s; the re-derived right carries a
    // -0 from its cross product (-1·0 - 0·0).
    constexpr std::uint64_t ONE = 0x3FF0000000000000;
    constexpr std::uint64_t NZ = NEG_ZERO;
    // The view stores right, up, -forward and pos as its four groups of four, which is why the -0s
    // of -forward show up in entries 8, 9 and 11.
    struct AtRest {
        const char* name;
        VornCamera cam;
        std::array<std::uint64_t, 16> view;
    };
    // The two views differ only at entry 1, yet both must give the same product bits.
    const AtRest cases[] = {
        {"initial camera", VornCamera{}, {ONE, 0, 0, 0, 0, ONE, 0, 0, NZ, NZ, ONE, NZ, 0, 0, 0, ONE}},
        {"after a frame without input", moved_nothing, {ONE, NZ, 0, 0, 0, ONE, 0, 0, NZ, NZ, ONE, NZ, 0, 0, 0, ONE}},
    };
    for (const AtRest& c : cases) {
        SCOPED_TRACE(c.name);
        const VornCamera& cam = c.cam;
        expectBits("view", cam.viewPGL4(), c.view);
        // Aspect 1280/720, the same as in the other matrix tests.
        const vorn_gpu::GpuPGL4 m = cam.mvpGpu(1280.0 / 720.0);
        std::array<std::uint32_t, 16> want{};
        for (const Entry& e : p) want[e.index] = e.bits;
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bits(m.data[i]), want[i]) << "entry " << i;
    }
    // With aspect 1 the x and y scales at entries 0 and 5 are the same float.
    const vorn_gpu::GpuPGL4 square = VornCamera{}.mvpGpu(1.0);
    EXPECT_EQ(bits(square.data[0]), bits(square.data[5]));
}

// After one forward step of arc 1/30 the product's third and fourth columns take on pos's and
// forward's w parts; entries are listed by column.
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

// ---- Bit-exact goldens ---------------------------------------------------------
//
// Every number below was printed by tests/input/camera_reference.py, a small
// model of the camera written from its formulas independently of this code
// (Python doubles, the platform's libm sin and cos, no fused multiply-add, and
// 32-bit rounding through struct). Run by hand:
//
//     python3 tests/input/camera_reference.py
//
// and paste what it prints. Its start state and frames must match these.

using Bits4 = std::array<std::uint64_t, 4>;

// A turned frame nudged about 1e-6 off unit length and orthogonality, so that
// even a frame in which nothing moves changes every vector.
VornCamera goldenStart() {
    // Hexadecimal float literals pin every start bit, so the goldens do not depend on how decimal
    // text is parsed.
    return VornCamera{
        .pos = {-0x1.5cff445022ab6p-1, -0x1.466a52f6f7eecp-3, 0x1.3f96252c4ab39p-1, 0x1.6341bf19c186bp-2},
        .forward = {-0x1.25f4c588de46cp-1, 0x1.8387c10caf564p-3, -0x1.7b6cc02025891p-1, 0x1.2b3a681896001p-2},
        .up = {0x1.69c0b3d12a7a4p-3, 0x1.c8ebd1892a84dp-1, 0x1.d2ae9d5a8c526p-3, 0x1.63617acb7c8f8p-2},
        .right = {0x1.abd14b0e884edp-2, -0x1.825cfa4e16893p-2, -0x1.8a9e6f0251096p-4, 0x1.a447825d544bcp-1},
        .speed = 2.0,
    };
}

// speed is kept as the bit pattern of a double, like the vectors.
struct GoldenFrame {
    const char* name;
    Intent intent;
    double dt;
    Bits4 pos, forward, up, right;  // after the frame
    std::uint64_t speed;
};

// Run in order from goldenStart(), each frame on the camera the one before left.
const GoldenFrame GOLDEN_FRAMES[] = {
    {"nothing moves",
     {},
     1.0 / 60.0,
     {0xBFE5CFEFFB2964D4, 0xBFC466A12C9FF118, 0x3FE3F95E657064C0, 0x3FD6341794125F59},
     {0xBFE25F497CA7712B, 0x3FC8387EBD55CD36, 0xBFE7B6CEA03AFE48, 0x3FD2B3A3988247DD},
     {0x3FC69C1392DC73AE, 0x3FEC8EC462409395, 0x3FCD2AF496CAD06F, 0x3FD6361CE26A2BB7},
     {0x3FE94BD1DAA128FD, 0xBF14E341CE60A804, 0xBFE3993B86F3A932, 0x0000000000000000},
     0x4000000000000000},
    // Walk on three axes, yaw and pitch in one frame, and scroll to 2.75;
    // the step is long enough for the last bits of the tangent to reach pos.
    {"walk s+d+space, yaw and pitch, scroll up",
     {.back = true, .right = true, .up = true, .orbit = true, .dx = 37.0, .dy = -23.0, .scroll = 1.5},
     0.05,
     {0xBFE3F184F8728255, 0xBFBFF555E8F29203, 0x3FE5B5F29D6CE431, 0x3FD79332CBFB8D7E},
     {0xBFE4B393B9DAC71D, 0x3FC0B8AFE9D1B7D2, 0xBFE6A3A2FC89636A, 0x3FD02DD2C260F278},
     {0x3FC5AC8781413C44, 0x3FED3A2D696785B7, 0x3FC181D0AFD03767, 0x3FD605D91ADCF721},
     {0x3FE77FC8CC4678B1, 0xBFA1BAD0FE4E8764, 0xBFE5B143566C838C, 0x0000000000000000},
     0x4006000000000000},
    {"walk s+a at the new speed, turn, scroll down",
     {.back = true, .left = true, .orbit = true, .dx = -11.0, .dy = 64.5, .scroll = -0.5},
     0.02,
     {0xBFE35913D174B0F6, 0xBFBFC249A240906F, 0x3FE69D01349A3E96, 0x3FD6239E63D6C57B},
     {0xBFE3D569691265C7, 0x3FD2E1D57F48BB78, 0xBFE49AF2DB81C4D2, 0x3FD5A0212D02C207},
     {0x3FD2D5B80A47D5F1, 0x3FEBEE6E19BD1951, 0x3FD103C4315637C3, 0x3FD2323CE9B43565},
     {0x3FE6D7E9A9AC20ED, 0xBF9C378D44B423F8, 0xBFE6645950C95DC0, 0x0000000000000000},
     0x4004000000000000},
    {"clock went back, walk w+shift, pitch only",
     {.forward = true, .down = true, .orbit = true, .dy = -5.0},
     -0.01,
     {0xBFE2D32B1351544E, 0xBFBD22659DAAE3DD, 0x3FE71EEE434A6A3C, 0x3FD6125488AA0F6B},
     {0xBFE4504A30F070FA, 0x3FD1EA1305DFD2CD, 0xBFE451AE070D27A6, 0x3FD5BFE494AC44C3},
     {0x3FD2E8A21B074FD9, 0x3FEC227BDBDA418F, 0x3FCF359D25B9F351, 0x3FD2215A2CD89418},
     {0x3FE65B0CFED928EB, 0xBFA2BD0D38708B7B, 0xBFE6DDB027F558E2, 0x0000000000000000},
     0x4004000000000000},
};

// One camera is carried through all frames, so an error in an early frame also shows up in every
// later one.
TEST(CameraGoldenTest, FramesFromAnOffsetCameraToTheBit) {
    VornCamera cam = goldenStart();
    for (const GoldenFrame& f : GOLDEN_FRAMES) {
        SCOPED_TRACE(f.name);
        cam.update(inputFrom(f.intent), f.dt);
        expectBits("pos", cam.pos, f.pos);
        expectBits("forward", cam.forward, f.forward);
        expectBits("up", cam.up, f.up);
        expectBits("right", cam.right, f.right);
        EXPECT_EQ(hex(bits(cam.speed)), hex(f.speed));
    }
}

TEST(CameraGoldenTest, ViewAndProductToTheBit) {
    // The last golden frame's state is loaded bit for bit, so this test does not depend on update.
    const GoldenFrame& last = std::end(GOLDEN_FRAMES)[-1];
    VornCamera walked{};
    for (std::size_t i = 0; i < 4; ++i) {
        walked.pos[i] = std::bit_cast<double>(last.pos[i]);
        walked.forward[i] = std::bit_cast<double>(last.forward[i]);
        walked.up[i] = std::bit_cast<double>(last.up[i]);
        walked.right[i] = std::bit_cast<double>(last.right[i]);
    }
    // Facing +z with +0 in every other component of forward: column 2 of the
    // view is (-0, -0, -1, -0), and rows 0 and 1 of that column in the product
    // are sums of four -0 products, which come out +0 only from a +0 start.
    VornCamera facing_z{};
    // pos and up keep their defaults; forward is turned to +z and right is set to -x to go with
    // it.
    facing_z.forward = {0.0, 0.0, 1.0, 0.0};
    facing_z.right = {-1.0, 0.0, 0.0, 0.0};

    struct Case {
        const char* name;
        VornCamera cam;
        std::array<std::uint64_t, 16> view;
        std::array<std::uint32_t, 16> mvp;  // aspect 1280/720
    };
    const Case cases[] = {
        {"after the golden frames",
         walked,
         {0x3FE65B0CFED928EB, 0xBFA2BD0D38708B7B, 0xBFE6DDB027F558E2, 0x0000000000000000,  //
          0x3FD2E8A21B074FD9, 0x3FEC227BDBDA418F, 0x3FCF359D25B9F351, 0x3FD2215A2CD89418,  //
          0x3FE4504A30F070FA, 0xBFD1EA1305DFD2CD, 0x3FE451AE070D27A6, 0xBFD5BFE494AC44C3,  //
          0xBFE2D32B1351544E, 0xBFBD22659DAAE3DD, 0x3FE71EEE434A6A3C, 0x3FD6125488AA0F6B},
         {0x3F2E3EC4, 0xBD81D2F3, 0x3F3818BB, 0x3F36ED81,  //
          0x3E936101, 0x3FC2EC45, 0xBE808BA7, 0xBE79ACE9,  //
          0x3F1E5440, 0xBEF83A82, 0xBF21D87B, 0xBF228D70,  //
          0xBF12B9B3, 0xBE49D94A, 0xBF3BEB7A, 0xBF38F772}},
        {"facing +z",
         facing_z,
         {0xBFF0000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000,  //
          0x0000000000000000, 0x3FF0000000000000, 0x0000000000000000, 0x0000000000000000,  //
          0x8000000000000000, 0x8000000000000000, 0xBFF0000000000000, 0x8000000000000000,  //
          0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x3FF0000000000000},
         {0xBF796A52, 0x00000000, 0x00000000, 0x00000000,  //
          0x00000000, 0x3FDDB3D7, 0x00000000, 0x00000000,  //
          0x00000000, 0x00000000, 0x3F80D161, 0x3F800000,  //
          0x00000000, 0x00000000, 0xBCA45D0B, 0x00000000}},
    };
    // Both the double view and the float product at aspect 1280/720 are compared pattern by
    // pattern.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectBits("view", c.cam.viewPGL4(), c.view);
        expectBits("mvp", c.cam.mvpGpu(1280.0 / 720.0).data, c.mvp);
    }
}

}  // namespace
