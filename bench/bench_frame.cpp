// The whole headless frame (VornApp::update and VornApp::render on the
// production headless layers), a floor that does only the arithmetic of that
// frame inline, and start-up to the first frame and back down.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "base/allocator.hpp"
#include "vorn_app.hpp"
#include "vorn_gpu.hpp"
#include "frame_floor.hpp"

namespace {

using vorn_app::VornApp;

void setFrameCounters(benchmark::State& state) {
    const auto frames = static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Seconds per frame; printed with an SI prefix (n for nanoseconds).
    state.counters["s_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HeadlessFrame(benchmark::State& state) {
    base::GeneralPurposeAllocator gpa;
    auto created = VornApp::init(gpa.allocator(), vorn_app::APP_CONFIG);
    if (!created) {
        state.SkipWithError("start-up failed");
        return;
    }
    VornApp* app = *created;
    for (auto _ : state) {
        app->update();
        app->render();
        benchmark::DoNotOptimize(app->frame_count);
    }
    setFrameCounters(state);
    app->deinit();
    static_cast<void>(gpa.deinit());
}

// What a headless frame computes, in one body: the clock and the frame rate,
// the camera floor shared with bench_input_camera (no key is down, so the
// camera takes neither step nor turn), the aspect, the reference point and
// the workgroup count, and the frame counter.
struct FloorFrame {
    bench_floor::FloorCamera camera = {};
    double last_time = 0.0;
    double fps = 0.0;
    std::uint64_t frame_count = 0;
};

struct FloorOut {
    vorn_gpu::GpuPGL4 mvp;
    vorn_gpu::GpuHomVec4 reference;
    std::uint32_t workgroups;
};

FloorOut floorFrame(FloorFrame& f, double now, std::int32_t fb_width, std::int32_t fb_height) {
    const double dt = now - f.last_time;
    f.last_time = now;
    if (dt > 0.0) f.fps = (0.95 * f.fps) + (0.05 * (1.0 / dt));

    const double aspect = fb_height > 0 ? static_cast<double>(fb_width) / static_cast<double>(fb_height) : 1.0;
    FloorOut out{};
    out.mvp = bench_floor::floorFrame(f.camera, bench_floor::Intents{}, dt, aspect);
    const auto& pos = f.camera.pos;
    out.reference = {static_cast<float>(pos[0]), static_cast<float>(pos[1]), static_cast<float>(pos[2]),
                     static_cast<float>(pos[3])};
    out.workgroups = (1000 + vorn_gpu::WORKGROUP_SIZE - 1) / vorn_gpu::WORKGROUP_SIZE;
    f.frame_count = f.frame_count + 1;
    return out;
}

void BM_HeadlessFrameFloor(benchmark::State& state) {
    FloorFrame frame{};
    double now = 0.0;
    std::int32_t width = 1280;
    std::int32_t height = 720;
    for (auto _ : state) {
        // Opaque, as the window layer's answers are to the real frame.
        benchmark::DoNotOptimize(now);
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        FloorOut out = floorFrame(frame, now, width, height);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(frame);
    }
    setFrameCounters(state);
}

// main's path up to its first frame and back: init, one frame, deinit.
void BM_StartupToFirstFrame(benchmark::State& state) {
    base::GeneralPurposeAllocator gpa;
    for (auto _ : state) {
        auto created = VornApp::init(gpa.allocator(), vorn_app::APP_CONFIG);
        if (!created) {
            state.SkipWithError("start-up failed");
            break;
        }
        VornApp* app = *created;
        app->update();
        app->render();
        app->deinit();
    }
    static_cast<void>(gpa.deinit());
}

BENCHMARK(BM_HeadlessFrame);
BENCHMARK(BM_HeadlessFrameFloor);
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
