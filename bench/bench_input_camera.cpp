// One frame of input polling, camera motion and the model-view-projection
// matrix, against a floor that does the same arithmetic inline with no polls.
// Each iteration is one frame.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "stubs/glfw_stub.hpp"
#include "vorn_camera.hpp"
#include "vorn_gpu.hpp"
#include "vorn_input.hpp"

namespace {

constexpr double DT = 1.0 / 60.0;
constexpr double ASPECT = 1280.0 / 720.0;

enum Scenario : std::int64_t {
    NO_INPUT = 0,
    ALL_MOVEMENT_KEYS = 1,  // opposite keys cancel: turning, no walk
    ONE_KEY_PER_AXIS = 2,   // w, d, space: walking and turning
};

// What the camera reads of a frame's input.
struct Intents {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool up = false;
    bool down = false;
    bool orbit = false;
    double dx = 0.0;
    double dy = 0.0;
    double scroll_y = 0.0;
};

Intents intentsFor(std::int64_t scenario) {
    switch (scenario) {
        case ALL_MOVEMENT_KEYS:
            return {.forward = true, .back = true, .left = true, .right = true, .up = true, .down = true,
                    .orbit = true, .dx = 3.0, .dy = -2.0};
        case ONE_KEY_PER_AXIS:
            return {.forward = true, .right = true, .up = true, .orbit = true, .dx = 3.0, .dy = -2.0};
        default:
            return {};
    }
}

const char* labelFor(std::int64_t scenario) {
    switch (scenario) {
        case ALL_MOVEMENT_KEYS: return "all movement keys + right button";
        case ONE_KEY_PER_AXIS: return "w d space + right button";
        default: return "no input";
    }
}

void setIntents(vorn_input::InputState& s, const Intents& i) {
    s.camera_move_forward = i.forward;
    s.camera_move_back = i.back;
    s.camera_move_left = i.left;
    s.camera_move_right = i.right;
    s.camera_move_up = i.up;
    s.camera_move_down = i.down;
    s.camera_orbit = i.orbit;
    s.mouse.right_pressed = i.orbit;
    s.mouse.dx = i.dx;
    s.mouse.dy = i.dy;
    s.mouse.scroll_y = i.scroll_y;
}

void BM_Frame(benchmark::State& state) {
    const std::int64_t scenario = state.range(0);
    const auto created = glfw_stub::createWindow(1280, 720, "bench", nullptr);
    if (!created) {
        state.SkipWithError("no window");
        return;
    }
    glfw_stub::Window* window = *created;
    vorn_input::InputState polled{};
    // The headless window reports no key and no button, so a frame with keys
    // held is driven from a second record whose intents are set here; the
    // polling cost is still paid on `polled`.
    vorn_input::InputState driven{};
    setIntents(driven, intentsFor(scenario));
    const vorn_input::InputState& camera_input = scenario == NO_INPUT ? polled : driven;
    vorn_app::VornCamera camera{};
    for (auto _ : state) {
        polled.update(window);
        camera.update(camera_input, DT);
        vorn_gpu::GpuPGL4 mvp = camera.mvpGpu(ASPECT);
        benchmark::DoNotOptimize(mvp);
        benchmark::DoNotOptimize(camera);
    }
    state.SetLabel(labelFor(scenario));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

struct FloorCamera {
    std::array<double, 4> pos = {0.0, 0.0, 0.0, 1.0};
    std::array<double, 4> forward = {0.0, 0.0, -1.0, 0.0};
    std::array<double, 4> up = {0.0, 1.0, 0.0, 0.0};
    std::array<double, 4> right = {1.0, 0.0, 0.0, 0.0};
    double speed = 2.0;
    double orbit_sens = 0.003;
    double fs_near = 0.01;
    double fs_far = 3.14;
};

// The camera's and the input's arithmetic for one frame in one body, in the
// same order, with no window calls and no calls between modules.
vorn_gpu::GpuPGL4 floorFrame(FloorCamera& c, const Intents& in, double dt, double aspect) {
    double d0 = 0.0, d1 = 0.0, d2 = 0.0;
    if (in.forward) d2 += 1.0;
    if (in.back) d2 -= 1.0;
    if (in.left) d0 -= 1.0;
    if (in.right) d0 += 1.0;
    if (in.up) d1 += 1.0;
    if (in.down) d1 -= 1.0;
    const double dir_len = std::sqrt(((d0 * d0) + (d1 * d1)) + (d2 * d2));
    if (dir_len > 1e-10) {
        d0 = d0 / dir_len;
        d1 = d1 / dir_len;
        d2 = d2 / dir_len;
    }
    const double ox = in.orbit ? in.dx : 0.0;
    const double oy = in.orbit ? in.dy : 0.0;

    const double step = dt * c.speed;
    std::array<double, 4> t{};
    double tt = 0.0;
    for (int k = 0; k < 4; ++k) {
        t[k] = ((d0 * c.right[k]) + (d1 * c.up[k])) + (d2 * c.forward[k]);
        tt = tt + (t[k] * t[k]);
    }
    const double v_len = std::sqrt(tt);
    if (v_len > 1e-10) {
        const double angle = v_len * step;
        const double ca = std::cos(angle);
        const double sa = std::sin(angle);
        const double inv = 1.0 / v_len;
        for (int k = 0; k < 4; ++k) c.pos[k] = (ca * c.pos[k]) + ((sa * t[k]) * inv);
    }
    const double yaw = (-ox) * c.orbit_sens;
    const double pitch = oy * c.orbit_sens;
    if (std::abs(yaw) > 1e-10) {
        const double cy = std::cos(yaw);
        const double sy = std::sin(yaw);
        for (int i = 0; i < 4; ++i) {
            const double f = c.forward[i];
            const double r = c.right[i];
            c.forward[i] = (cy * f) + (sy * r);
            c.right[i] = ((-sy) * f) + (cy * r);
        }
    }
    if (std::abs(pitch) > 1e-10) {
        const double cp = std::cos(pitch);
        const double sp = std::sin(pitch);
        for (int i = 0; i < 4; ++i) {
            const double f = c.forward[i];
            const double u = c.up[i];
            c.forward[i] = (cp * f) + (sp * u);
            c.up[i] = ((-sp) * f) + (cp * u);
        }
    }

    double len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.pos[i] * c.pos[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.pos[i] = c.pos[i] / len;
    }
    double dpf = 0.0;
    for (int i = 0; i < 4; ++i) dpf = dpf + (c.pos[i] * c.forward[i]);
    for (int i = 0; i < 4; ++i) c.forward[i] = c.forward[i] - (dpf * c.pos[i]);
    len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.forward[i] * c.forward[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.forward[i] = c.forward[i] / len;
    }
    double dpu = 0.0;
    for (int i = 0; i < 4; ++i) dpu = dpu + (c.pos[i] * c.up[i]);
    for (int i = 0; i < 4; ++i) c.up[i] = c.up[i] - (dpu * c.pos[i]);
    double dfu = 0.0;
    for (int i = 0; i < 4; ++i) dfu = dfu + (c.forward[i] * c.up[i]);
    for (int i = 0; i < 4; ++i) c.up[i] = c.up[i] - (dfu * c.forward[i]);
    len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.up[i] * c.up[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.up[i] = c.up[i] / len;
    }
    const auto& f = c.forward;
    const auto& u = c.up;
    c.right = {(f[1] * u[2]) - (f[2] * u[1]), (f[2] * u[0]) - (f[0] * u[2]), (f[0] * u[1]) - (f[1] * u[0]),
               0.0};
    len = 0.0;
    for (int i = 0; i < 4; ++i) len = len + (c.right[i] * c.right[i]);
    len = std::sqrt(len);
    if (len > 1e-10) {
        for (int i = 0; i < 4; ++i) c.right[i] = c.right[i] / len;
    }
    const double s = c.speed + (0.5 * in.scroll_y);
    c.speed = s > 0.1 ? s : 0.1;

    std::array<float, 16> p{};
    p[0] = static_cast<float>(1.732050807568877 / aspect);
    p[5] = std::bit_cast<float>(std::uint32_t{0x3FDDB3D7});
    p[10] = static_cast<float>((c.fs_far + c.fs_near) / (c.fs_near - c.fs_far));
    p[11] = -1.0f;
    p[14] = static_cast<float>(((2.0 * c.fs_far) * c.fs_near) / (c.fs_near - c.fs_far));
    const std::array<const std::array<double, 4>*, 4> columns = {&c.right, &c.up, &c.forward, &c.pos};
    vorn_gpu::GpuPGL4 out{};
    for (int j = 0; j < 4; ++j) {
        const double sign = j == 2 ? -1.0 : 1.0;
        std::array<float, 4> b{};
        for (int k = 0; k < 4; ++k) b[k] = static_cast<float>(sign * (*columns[j])[k]);
        for (int i = 0; i < 4; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum = sum + (p[(k * 4) + i] * b[k]);
            out.data[(j * 4) + i] = sum;
        }
    }
    return out;
}

void BM_Floor(benchmark::State& state) {
    const std::int64_t scenario = state.range(0);
    const Intents in = intentsFor(scenario);
    FloorCamera camera{};
    for (auto _ : state) {
        vorn_gpu::GpuPGL4 mvp = floorFrame(camera, in, DT, ASPECT);
        benchmark::DoNotOptimize(mvp);
        benchmark::DoNotOptimize(camera);
    }
    state.SetLabel(labelFor(scenario));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Frame)->Arg(NO_INPUT)->Arg(ALL_MOVEMENT_KEYS)->Arg(ONE_KEY_PER_AXIS);
BENCHMARK(BM_Floor)->Arg(NO_INPUT)->Arg(ALL_MOVEMENT_KEYS)->Arg(ONE_KEY_PER_AXIS);

}  // namespace
