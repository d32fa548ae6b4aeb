// One frame of input polling, camera motion and the model-view-projection
// matrix, against a floor that does the same arithmetic inline with no polls.
// Each iteration is one frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "stubs/glfw_stub.hpp"
#include "vorn_camera.hpp"
#include "vorn_gpu.hpp"
#include "vorn_input.hpp"
#include "frame_floor.hpp"

namespace {

using bench_floor::FloorCamera;
using bench_floor::Intents;
using bench_floor::floorFrame;

constexpr double DT = 1.0 / 60.0;
constexpr double ASPECT = 1280.0 / 720.0;

enum Scenario : std::int64_t {
    NO_INPUT = 0,
    ALL_MOVEMENT_KEYS = 1,  // opposite keys cancel: turning, no walk
    ONE_KEY_PER_AXIS = 2,   // w, d, space: walking and turning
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
