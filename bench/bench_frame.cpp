// The whole headless frame (VornApp::update and VornApp::render on the
// production headless layers), a floor that does only the arithmetic of that
// frame inline, and start-up to the first frame and back down.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "base/allocator.hpp"
#include "vorn_app.hpp"
#include "vorn_gpu.hpp"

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

// What a headless frame computes, in one body: the clock never moves and no
// key is down, so the camera takes neither step nor turn and is only
// re-orthonormalised. (bench_input_camera.cpp has a fuller floor with input;
// it cannot be linked from here.)
struct FloorFrame {
    std::array<double, 4> pos = {0.0, 0.0, 0.0, 1.0};
    std::array<double, 4> forward = {0.0, 0.0, -1.0, 0.0};
    std::array<double, 4> up = {0.0, 1.0, 0.0, 0.0};
    std::array<double, 4> right = {1.0, 0.0, 0.0, 0.0};
    double last_time = 0.0;
    double fps = 0.0;
    std::uint64_t frame_count = 0;
};

double dot4(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return (((a[0] * b[0]) + (a[1] * b[1])) + (a[2] * b[2])) + (a[3] * b[3]);
}

void normalize4(std::array<double, 4>& v) {
    const double len = std::sqrt(dot4(v, v));
    if (len > 1e-10) {
        for (double& c : v) c = c / len;
    }
}

struct FloorOut {
    vorn_gpu::GpuPGL4 mvp;
    vorn_gpu::GpuHomVec4 reference;
    std::uint32_t workgroups;
};

FloorOut floorFrame(FloorFrame& f, double now, std::int32_t fb_width, std::int32_t fb_height) {
    const double dt = now - f.last_time;
    f.last_time = now;
    if (dt > 0.0) f.fps = (0.95 * f.fps) + (0.05 * (1.0 / dt));

    normalize4(f.pos);
    const double dpf = dot4(f.pos, f.forward);
    for (std::size_t i = 0; i < 4; ++i) f.forward[i] = f.forward[i] - (dpf * f.pos[i]);
    normalize4(f.forward);
    const double dpu = dot4(f.pos, f.up);
    for (std::size_t i = 0; i < 4; ++i) f.up[i] = f.up[i] - (dpu * f.pos[i]);
    const double dfu = dot4(f.forward, f.up);
    for (std::size_t i = 0; i < 4; ++i) f.up[i] = f.up[i] - (dfu * f.forward[i]);
    normalize4(f.up);
    const auto& fw = f.forward;
    const auto& u = f.up;
    f.right = {(fw[1] * u[2]) - (fw[2] * u[1]), (fw[2] * u[0]) - (fw[0] * u[2]), (fw[0] * u[1]) - (fw[1] * u[0]),
               0.0};
    normalize4(f.right);

    const double aspect = fb_height > 0 ? static_cast<double>(fb_width) / static_cast<double>(fb_height) : 1.0;
    constexpr double near = 0.01;
    constexpr double far = 3.14;
    std::array<float, 16> p{};
    p[0] = static_cast<float>(1.732050807568877 / aspect);
    p[5] = std::bit_cast<float>(std::uint32_t{0x3FDDB3D7});
    p[10] = static_cast<float>((far + near) / (near - far));
    p[11] = -1.0f;
    p[14] = static_cast<float>(((2.0 * far) * near) / (near - far));
    const std::array<const std::array<double, 4>*, 4> columns = {&f.right, &f.up, &f.forward, &f.pos};
    FloorOut out{};
    for (std::size_t j = 0; j < 4; ++j) {
        const double sign = j == 2 ? -1.0 : 1.0;
        std::array<float, 4> b{};
        for (std::size_t k = 0; k < 4; ++k) b[k] = static_cast<float>(sign * (*columns[j])[k]);
        for (std::size_t i = 0; i < 4; ++i) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < 4; ++k) sum = sum + (p[(k * 4) + i] * b[k]);
            out.mvp.data[(j * 4) + i] = sum;
        }
    }
    out.reference = {static_cast<float>(f.pos[0]), static_cast<float>(f.pos[1]), static_cast<float>(f.pos[2]),
                     static_cast<float>(f.pos[3])};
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
