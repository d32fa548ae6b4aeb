// VornApp against the scripted window layer and the recording GPU layer:
// start-up and its unwinding, the frame loop, and shutdown.
#include "vorn_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/allocator.hpp"
#include "fakes/recording_gpu.hpp"
#include "fakes/scripted_window.hpp"

namespace {

using glfw_stub::Action;
using glfw_stub::Key;
using vorn_app::APP_CONFIG;
using vorn_app::VornApp;
using vorn_app::VornCamera;
using vorn_gpu::GpuHomVec4;
using vorn_gpu::GpuPGL4;
using vorn_gpu_rt::VornGpuContext;
using vorn_gpu_rt::VornVertex;
using Strings = std::vector<std::string>;

// A failure index that no start-up reaches: the FailingAllocator built with it never fails, and it
// still counts allocations.
constexpr std::size_t NEVER = std::numeric_limits<std::size_t>::max();

// Comparing bit patterns makes the float checks exact, and lets a NaN equal itself.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::vector<std::uint32_t> bits(const GpuHomVec4& v) {
    return {std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y), std::bit_cast<std::uint32_t>(v.z),
            std::bit_cast<std::uint32_t>(v.w)};
}

// Every float of the matrix, in storage order.
std::vector<std::uint32_t> bits(const GpuPGL4& m) {
    std::vector<std::uint32_t> out;
    for (float f : m.data) out.push_back(std::bit_cast<std::uint32_t>(f));
    return out;
}

// Block sizes of start-up, told apart by size alone.
constexpr std::size_t VERTICES_BYTES = 1000 * sizeof(VornVertex);
constexpr std::size_t POSITIONS_BYTES = 1000 * sizeof(GpuHomVec4);
// blockName tells blocks apart by size alone. These asserts stop the build if any two of the five
// start-up block sizes ever coincide, rather than letting a timeline name the wrong block.
static_assert(std::ranges::all_of(
    std::array{sizeof(gpu_stub::GraphicsContext), sizeof(VornGpuContext), sizeof(VornApp), POSITIONS_BYTES},
    [](std::size_t s) { return s != VERTICES_BYTES; }));
static_assert(sizeof(gpu_stub::GraphicsContext) != sizeof(VornGpuContext) &&
              sizeof(gpu_stub::GraphicsContext) != sizeof(VornApp) && sizeof(VornGpuContext) != sizeof(VornApp));
static_assert(sizeof(VornApp) != POSITIONS_BYTES && sizeof(VornGpuContext) != POSITIONS_BYTES &&
              sizeof(gpu_stub::GraphicsContext) != POSITIONS_BYTES);

// A size that matches none of the five known blocks is shown by its byte count.
std::string blockName(std::size_t size) {
    if (size == sizeof(gpu_stub::GraphicsContext)) return "GraphicsContext";
    if (size == sizeof(VornGpuContext)) return "VornGpuContext";
    if (size == sizeof(VornApp)) return "VornApp";
    if (size == VERTICES_BYTES) return "demo_vertices";
    if (size == POSITIONS_BYTES) return "gpu_positions";
    return std::to_string(size) + " bytes";
}

// Layered over another allocator: puts every free, named by its block's
// size, in order among the window's destroy and terminate calls and the GPU
// uploads. Only frees order the window against the GPU; the tests never have
// both between the same two frees.
class ReleaseProbe {
public:
    explicit ReleaseProbe(base::Allocator backing) : backing_(backing) {}

    // The vtable is static, so allocators returned by separate calls share both pointers. Startup
    // compares app.allocator with a fresh probe.allocator().
    base::Allocator allocator() {
        static constexpr base::Allocator::VTable vtable{allocFn, freeFn};
        return base::Allocator(this, &vtable);
    }

    // The timeline so far, which then starts afresh.
    Strings take() {
        // Catches up first, so window and GPU entries logged after the last free are not lost.
        catchUp();
        return std::exchange(timeline_, {});
    }

private:
    // Allocations pass straight through and are not logged; only frees enter the timeline.
    static void* allocFn(void* context, std::size_t size, std::size_t alignment) noexcept {
        return static_cast<ReleaseProbe*>(context)->backing_.rawAlloc(size, alignment);
    }
    // catchUp runs before the entry is pushed. Every destroy, terminate or upload logged since the
    // previous free therefore lands ahead of this free, which is how frees are interleaved with
    // the other layers.
    static void freeFn(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept {
        auto* self = static_cast<ReleaseProbe*>(context);
        self->catchUp();
        self->timeline_.push_back("free " + blockName(size));
        self->backing_.rawFree(ptr, size, alignment);
    }

    // Each log is scanned from where the last scan stopped, so every entry is copied once. Within
    // one scan all window entries come before all GPU entries, which is why a window call and an
    // upload must not fall between the same two frees.
    void catchUp() {
        const Strings& window_log = scripted_window::state().log;
        for (; window_seen_ < window_log.size(); ++window_seen_) {
            const std::string& e = window_log[window_seen_];
            if (e == "destroy" || e == "terminate") timeline_.push_back(e);
        }
        const Strings& gpu_log = recording_gpu::log();
        for (; gpu_seen_ < gpu_log.size(); ++gpu_seen_) {
            const std::string& e = gpu_log[gpu_seen_];
            if (e.find(".writeBuffer(") != std::string::npos) timeline_.push_back(e);
        }
    }

    base::Allocator backing_;
    // How far into each log the timeline has already been filled; neither log is ever cleared
    // here.
    std::size_t window_seen_ = 0;
    std::size_t gpu_seen_ = 0;
    Strings timeline_;
};

// Counts the entries that contain `needle` anywhere, not only those equal to it.
std::size_t countMatching(const Strings& log, std::string_view needle) {
    return static_cast<std::size_t>(
        std::ranges::count_if(log, [&](const std::string& e) { return e.find(needle) != std::string::npos; }));
}

// The GPU log line expected for a write of `bytes` at offset 0. For example, buffer index 3 and 16
// bytes give "queue#0.writeBuffer(buffer#3, 0, <16 bytes>)".
std::string writeLine(gpu_stub::BufferHandle buffer, std::size_t bytes) {
    return "queue#0.writeBuffer(buffer#" + std::to_string(buffer.index) + ", 0, <" + std::to_string(bytes) +
           " bytes>)";
}

// The last payload written to `buffer`.
template <class T>
T lastWrite(gpu_stub::BufferHandle buffer) {
    // Searches from the newest write backwards. A missing write, or one that does not decode to
    // exactly one record, fails the test, and T{} is returned so the caller's check fails instead
    // of crashing.
    const std::string name = "buffer#" + std::to_string(buffer.index);
    const auto& writes = recording_gpu::writes();
    const auto it = std::find_if(writes.rbegin(), writes.rend(), [&](const auto& w) { return w.buffer == name; });
    if (it == writes.rend()) {
        ADD_FAILURE() << "nothing written to " << name;
        return T{};
    }
    const std::vector<T> records = it->template as<T>();
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? T{} : records.front();
}

// record_log is switched on after the reset so that it holds for the test; the death test turns it
// off again.
void resetLayers() {
    scripted_window::reset();
    recording_gpu::reset();
    scripted_window::state().record_log = true;
}

// The last GPU calls of a full teardown: the six shader modules in creation order, then the
// graphics context's destroy and deinit.
const Strings SHUTDOWN_GPU_TAIL = {
    "shader_module#0.release()", "shader_module#1.release()", "shader_module#2.release()",
    "shader_module#3.release()", "shader_module#4.release()", "shader_module#5.release()",
    "destroy()",                 "deinit()",
};

// ---- Start-up failures ----------------------------------------------------------

struct StartupFailure {
    const char* step;
    bool window_fails;
    // Counted as the FailingAllocator counts; NEVER when the window fails before any allocation is
    // made.
    std::size_t fail_index;  // the allocation of start-up that fails, from 0
    Strings released;        // frees and window calls, in order
};

// One row for the window and one for each of start-up's five allocations. The allocations are made
// in this order: graphics context, GPU context, sampled points, temporary position list, app
// record. The step strings are also the keys into the death test's trace table, so the two must
// match exactly.
const std::vector<StartupFailure> STARTUP_FAILURES = {
    {"3 window", true, NEVER, {"terminate"}},
    {"4 graphics context", false, 0, {"destroy", "terminate"}},
    {"5 GPU context", false, 1, {"free GraphicsContext", "destroy", "terminate"}},
    {"6 point sampling", false, 2, {"free GraphicsContext", "free VornGpuContext", "destroy", "terminate"}},
    {"7 temporary list",
     false,
     3,
     {"free demo_vertices", "free GraphicsContext", "free VornGpuContext", "destroy", "terminate"}},
    {"9 record",
     false,
     4,
     {"free gpu_positions", "free demo_vertices", "free GraphicsContext", "free VornGpuContext", "destroy",
      "terminate"}},
};

TEST(StartupFailure, EachFailingStepReleasesWhatItTookInReverseOrder) {
    for (const StartupFailure& row : STARTUP_FAILURES) {
        SCOPED_TRACE(row.step);
        resetLayers();
        scripted_window::state().fail_create_window = row.window_fails;
        base::GeneralPurposeAllocator gpa;
        // The allocation at fail_index fails; every earlier one succeeds.
        base::FailingAllocator failing(gpa.allocator(), row.fail_index);
        ReleaseProbe probe(failing.allocator());

        const auto app = VornApp::init(probe.allocator(), APP_CONFIG);
        ASSERT_FALSE(app.has_value());
        EXPECT_EQ(app.error(), base::Error::OutOfMemory);
        // Only the allocator rows may use the induced failure; a failing window must fail on its
        // own.
        EXPECT_EQ(failing.inducedFailure(), !row.window_fails);

        EXPECT_EQ(probe.take(), row.released);
        const Strings& gpu_log = recording_gpu::log();
        if (row.window_fails) {
            EXPECT_TRUE(gpu_log.empty());
        } else if (row.fail_index == 0) {
            EXPECT_EQ(gpu_log, Strings{"create() -> OutOfMemory"});
        } else {
            // The graphics context goes exactly once, after the shader modules.
            EXPECT_EQ(countMatching(gpu_log, "destroy()"), 1u);
            ASSERT_GE(gpu_log.size(), SHUTDOWN_GPU_TAIL.size());
            EXPECT_EQ(countMatching(gpu_log, ".release()"), 6u);
            // The last eight GPU entries must be the teardown: six module releases, then destroy
            // and deinit.
            Strings tail(gpu_log.end() - static_cast<std::ptrdiff_t>(SHUTDOWN_GPU_TAIL.size()), gpu_log.end());
            // Without its record, VornGpuContext::init releases the modules
            // itself, in any order; teardown through deinit keeps creation order.
            if (std::ranges::count(row.released, "free VornGpuContext") == 0) std::sort(tail.begin(), tail.begin() + 6);
            EXPECT_EQ(tail, SHUTDOWN_GPU_TAIL);
        }
        // Even the last step fails before any upload, so no buffer write is ever recorded on a
        // failed start-up.
        EXPECT_TRUE(recording_gpu::writes().empty());
        // terminate runs exactly once on every failure, including a window that was never created.
        EXPECT_EQ(scripted_window::state().terminate_calls, 1u);
        EXPECT_EQ(failing.liveBytes(), 0u);
        EXPECT_FALSE(gpa.deinit());
    }
}

// One line of the error trace: a pattern for the function's name and the
// file it is in, from the source tree's root.
struct TraceEntry {
    std::string function;
    std::string file;
};

// Matches an Allocator helper through its template argument in the trace line. For example,
// "create" with "vorn_app::VornApp" matches a signature that contains "base::Allocator::create("
// and "[with T = vorn_app::VornApp;".
TraceEntry allocatorEntry(const std::string& helper, const std::string& type) {
    return {"base::Allocator::" + helper + "\\([^\n]*\\[with T = " + type + ";", "src/base/allocator.hpp"};
}

// The lines of a trace along `path`, origin first, and nothing after them.
std::string tracePattern(const std::vector<TraceEntry>& path) {
    std::string pattern;
    // Each entry becomes one line: "  at", any text, the function pattern, any text, then the file
    // and a line number in parentheses.
    for (const TraceEntry& e : path) pattern += "  at [^\n]*" + e.function + "[^\n]* \\(" + e.file + ":[0-9]+\\)\n";
    // The trailing $ requires the last entry to end the output, so nothing may be printed after
    // runMain's frame.
    return pattern + "$";
}

// Each row runs runMain in a child process with the allocator failing at that row's index. The
// child must exit with 1 and print exactly the error line followed by the trace, from the origin
// of the error up to runMain.
TEST(StartupFailureDeathTest, ProgramReportsTheErrorAndExitsWithOne) {
    const TraceEntry init = {"vorn_app::VornApp::init\\(", "src/vorn_app.cpp"};
    const TraceEntry run_main = {"vorn_app::runMain\\(", "src/vorn_app.cpp"};
    // The graphics-context failure passes through the fake GPU layer and a lambda inside
    // VornApp::init. The leak case at the end reuses this path because it also fails at index 0.
    const std::vector<TraceEntry> context_path = {
        allocatorEntry("create", "gpu_stub::GraphicsContext"),
        {"gpu_stub::GraphicsContext::createContext\\(", "tests/fakes/recording_gpu.cpp"},
        {"gpu_stub::GraphicsContext::create\\([^\n]*Provider = vorn_app::WindowCallbacks", "src/stubs/gpu_stub.hpp"},
        {"vorn_app::VornApp::init\\([^\n]*::<lambda\\(\\)>", "src/vorn_app.cpp"},
        init,
        run_main,
    };
    // By step: from where the error arises to where the program ends.
    const std::vector<std::pair<std::string, std::vector<TraceEntry>>> paths = {
        {"3 window", {{"glfw_stub::createWindow\\(", "tests/fakes/scripted_window.cpp"}, init, run_main}},
        {"4 graphics context", context_path},
        {"5 GPU context",
         {allocatorEntry("create", "vorn_gpu_rt::VornGpuContext"),
          {"vorn_gpu_rt::VornGpuContext::init\\(", "src/vorn_gpu_rt.cpp"},
          init,
          run_main}},
        {"6 point sampling",
         {allocatorEntry("alloc", "vorn_gpu_rt::VornVertex"),
          {"vorn_gpu_rt::generateS3Points\\(", "src/vorn_gpu_rt.cpp"},
          init,
          run_main}},
        {"7 temporary list", {allocatorEntry("alloc", "vorn_gpu::GpuHomVec4"), init, run_main}},
        {"9 record", {allocatorEntry("create", "vorn_app::VornApp"), init, run_main}},
    };
    for (const StartupFailure& row : STARTUP_FAILURES) {
        SCOPED_TRACE(row.step);
        // Rows are looked up by their exact step string; a row with no entry here is reported
        // rather than skipped silently.
        const auto path = std::ranges::find(paths, std::string(row.step), &decltype(paths)::value_type::first);
        if (path == paths.end()) {
            ADD_FAILURE() << "no trace given for this step";
            continue;
        }
        resetLayers();
        scripted_window::state().record_log = false;
        scripted_window::state().fail_create_window = row.window_fails;
        // Anchored: no leak report comes before the line, nothing after the trace.
        EXPECT_EXIT(
            {
                base::GeneralPurposeAllocator gpa;
                base::FailingAllocator failing(gpa.allocator(), row.fail_index);
                std::exit(vorn_app::runMain(gpa, failing.allocator()));
            },
            testing::ExitedWithCode(1), "^error: OutOfMemory\n" + tracePattern(path->second));
    }
    // A block left over is reported by the allocator's teardown, with its
    // stack, ahead of the line and its trace.
    resetLayers();
    scripted_window::state().record_log = false;
    // The 8-byte block comes straight from gpa and is never freed, so runMain's allocator teardown
    // reports it before the error line. Failing at index 0 repeats the graphics-context failure.
    EXPECT_EXIT(
        {
            base::GeneralPurposeAllocator gpa;
            static_cast<void>(gpa.allocator().rawAlloc(8, 8));
            base::FailingAllocator failing(gpa.allocator(), 0);
            std::exit(vorn_app::runMain(gpa, failing.allocator()));
        },
        testing::ExitedWithCode(1),
        "^error\\(gpa\\)[^\n]*leaked[^\n]*\n(  at [^\n]*\n)+error: OutOfMemory\n" + tracePattern(context_path));
}

// ---- Start-up and shutdown ---------------------------------------------------------

TEST(Startup, BuildsInOrderUploadsThePointsAndShutsDownInReverse) {
    resetLayers();
    // Start-up reads the clock once, so last_time must come out as exactly 2.5.
    scripted_window::state().time = 2.5;
    base::GeneralPurposeAllocator gpa;
    // Never fails; counts what start-up asks for.
    base::FailingAllocator counted(gpa.allocator(), NEVER);
    ReleaseProbe probe(counted.allocator());

    const auto created = VornApp::init(probe.allocator(), APP_CONFIG);
    ASSERT_TRUE(created.has_value());
    VornApp& app = **created;
    // Every allocation of start-up has a row in STARTUP_FAILURES.
    EXPECT_EQ(counted.allocations(), 5u);

    const auto& w = scripted_window::state();
    // A u8 literal keeps the expected bytes in UTF-8 whatever the compiler's narrow character set;
    // it is reinterpreted as char to compare with the window log.
    const char8_t title[] = u8"Vorn — Projective Geometry on S³";
    const std::string title_bytes(reinterpret_cast<const char*>(title));
    // Window calls in order, ending with the single clock reading taken at start-up.
    EXPECT_EQ(w.log, (Strings{"init", "windowHint(client_api, no_api)", "windowHint(resizable, true)",
                              "createWindow(1280,720," + title_bytes + ",null)", "getTime"}));
    ASSERT_EQ(w.create_window.size(), 1u);
    EXPECT_TRUE(w.create_window[0].title_terminated);
    EXPECT_EQ(recording_gpu::log().front(), "create() -> ok");

    EXPECT_EQ(app.allocator, probe.allocator());
    EXPECT_EQ(app.config.window_title, title_bytes);
    EXPECT_EQ(app.window, scripted_window::handle());
    EXPECT_EQ(app.frame_count, 0u);
    EXPECT_EQ(bits(app.last_time), bits(2.5));
    EXPECT_EQ(bits(app.fps), bits(0.0));
    EXPECT_TRUE(app.running);
    EXPECT_FALSE(app.input.should_close);
    EXPECT_EQ(app.camera.pos, VornCamera{}.pos);
    ASSERT_EQ(app.demo_vertices.size(), 1000u);

    // Both uploads land before the temporary list goes.
    const VornGpuContext& ctx = *app.gpu_ctx;
    // Allocations are not logged, so start-up's timeline holds only the two uploads and the free
    // that follows them.
    EXPECT_EQ(probe.take(), (Strings{writeLine(ctx.positions_buffer, POSITIONS_BYTES),
                                     writeLine(ctx.reference_buffer, sizeof(GpuHomVec4)), "free gpu_positions"}));
    const auto& writes = recording_gpu::writes();
    ASSERT_EQ(writes.size(), 2u);
    const std::vector<GpuHomVec4> uploaded = writes[0].as<GpuHomVec4>();
    // A second sampling through another allocator must match the upload point by point, bit for
    // bit; each upload is the position part (px, py, pz, pw) of its vertex.
    auto sampled = vorn_gpu_rt::generateS3Points(base::mallocAllocator(), 1000);
    ASSERT_TRUE(sampled.has_value());
    ASSERT_EQ(uploaded.size(), 1000u);
    for (std::size_t i = 0; i < uploaded.size(); ++i) {
        const VornVertex& v = (*sampled)[i];
        ASSERT_EQ(bits(uploaded[i]), bits(GpuHomVec4{v.px, v.py, v.pz, v.pw})) << "point " << i;
    }
    base::mallocAllocator().free(*sampled);
    // The reference upload is (0, 0, 0, 1), the same point ResetFrameUploadsTheResetCamera uses as
    // home.
    EXPECT_EQ(bits(writes[1].as<GpuHomVec4>().at(0)), bits(GpuHomVec4{0.0f, 0.0f, 0.0f, 1.0f}));

    // Drops the start-up GPU entries, so the log afterwards holds only what deinit produces.
    recording_gpu::takeLog();
    app.deinit();
    // Teardown order: the sampled points, then the GPU context, then the window's destroy and
    // terminate, and the app record last.
    EXPECT_EQ(probe.take(), (Strings{"free demo_vertices", "free GraphicsContext", "free VornGpuContext", "destroy",
                                     "terminate", "free VornApp"}));
    EXPECT_EQ(recording_gpu::log(), SHUTDOWN_GPU_TAIL);
    EXPECT_EQ(counted.liveBytes(), 0u);
    EXPECT_FALSE(gpa.deinit());
}

TEST(WindowCallbacks, SlotsReachTheirWindowFunctionsInOrder) {
    resetLayers();
    auto& w = scripted_window::state();
    // Each slot must call exactly one window function; the log checks which one and in what order.
    const vorn_app::WindowCallbacks c = vorn_app::windowCallbacks(scripted_window::handle());
    EXPECT_EQ(c.window, scripted_window::handle());
    static_cast<void>(c.get_time());
    static_cast<void>(c.get_framebuffer_size(c.window));
    static_cast<void>(c.get_win32_window(scripted_window::handle()));
    static_cast<void>(c.get_x11_display());
    static_cast<void>(c.get_x11_window(scripted_window::handle()));
    static_cast<void>(c.get_wayland_display());
    static_cast<void>(c.get_wayland_window(scripted_window::handle()));
    static_cast<void>(c.get_cocoa_window(scripted_window::handle()));
    EXPECT_EQ(w.log, (Strings{"getTime", "getFramebufferSize", "getWin32Window", "getX11Display", "getX11Window",
                              "getWaylandDisplay", "getWaylandWindow", "getCocoaWindow"}));
}

// The window reports the framebuffer size as signed values. The size for the GPU is unsigned, and
// a negative component aborts with this message instead of wrapping.
TEST(FramebufferSizeForGpuDeathTest, ConvertsTheSizeAndStopsOnANegativeComponent) {
    resetLayers();
    auto& w = scripted_window::state();
    w.framebuffer = {1280, 720};
    const auto size = vorn_app::getFramebufferSizeForGpu(scripted_window::handle());
    EXPECT_EQ(size.width, 1280u);
    EXPECT_EQ(size.height, 720u);

    for (const glfw_stub::FramebufferSize negative : {glfw_stub::FramebufferSize{-1, 720}, {1280, -1}}) {
        w.framebuffer = negative;
        EXPECT_EXIT(vorn_app::getFramebufferSizeForGpu(scripted_window::handle()), testing::KilledBySignal(SIGABRT),
                    "negative value to unsigned");
    }
}

// ---- Frames ------------------------------------------------------------------------

class AppFrameTest : public testing::Test {
protected:
    void SetUp() override { resetLayers(); }
    // Stopping in TearDown still tears down the app when an assertion leaves a test early.
    void TearDown() override { stop(); }

    // Script the clock before this: start-up reads it.
    void start() {
        auto created = VornApp::init(gpa_.allocator(), APP_CONFIG);
        ASSERT_TRUE(created.has_value());
        app = *created;
    }
    void stop() {
        // A null app makes stop a no-op, so a test that already stopped can reach TearDown safely.
        if (app == nullptr) return;
        app->deinit();
        app = nullptr;
        EXPECT_FALSE(gpa_.deinit());
    }
    void frame() {
        app->update();
        app->render();
    }

    VornApp* app = nullptr;

private:
    base::GeneralPurposeAllocator gpa_;
};

using AppFrameDeathTest = AppFrameTest;

// On a miss it records a failure and returns log.size(). Chained searches from at + 1 then keep
// failing instead of reading past the end.
std::size_t indexOf(const Strings& log, std::string_view needle, std::size_t from = 0) {
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].find(needle) != std::string::npos) return i;
    }
    ADD_FAILURE() << "no \"" << needle << "\" after entry " << from;
    return log.size();
}

TEST_F(AppFrameTest, FrameUploadsDispatchesRendersAndPresentsInOrder) {
    start();
    recording_gpu::takeLog();
    frame();
    const Strings log = recording_gpu::takeLog();
    const VornGpuContext& ctx = *app->gpu_ctx;
    std::size_t at = indexOf(log, writeLine(ctx.mvp_buffer, sizeof(GpuPGL4)));
    at = indexOf(log, writeLine(ctx.reference_buffer, sizeof(GpuHomVec4)), at + 1);
    // 1000 points in workgroups of 64.
    at = indexOf(log, ".dispatchWorkgroups(16, 1, 1)", at + 1);
    at = indexOf(log, ".draw(1000, 1, 0, 0)", at + 1);
    at = indexOf(log, "present() -> normal_execution", at + 1);
    // A normal present triggers no depth-texture rebuild, so it must be the frame's last GPU call.
    EXPECT_EQ(at + 1, log.size()) << "nothing follows a normal present";
    EXPECT_EQ(countMatching(log, "writeBuffer"), 2u);
    EXPECT_EQ(app->frame_count, 1u);
}

TEST_F(AppFrameTest, ClockDrivesTheFrameRateAndTheCameraStep) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> readings;  // start-up, then one per frame
        double fps;
        double last_time;
    };
    // fps is smoothed as 0.95 · fps + 0.05 · (1 / dt). From rest, dt = 0.5 gives 0.05 · 2 = 0.1,
    // and the next half second gives 0.095 + 0.1 = 0.195. A zero, negative or NaN step leaves fps
    // as it was, while last_time still takes the new reading.
    const Case cases[] = {
        {"clock standing still", {0.0, 0.0, 0.0}, 0.0, 0.0},
        {"half a second from rest", {0.0, 0.5}, 0.1, 0.5},
        {"first step counts from the start-up reading", {2.0, 2.5}, 0.1, 2.5},
        {"second step smooths", {0.0, 0.5, 1.0}, 0.195, 1.0},
        {"clock going back", {0.0, 0.5, 0.25}, 0.1, 0.25},
        {"step not a number", {0.0, nan}, 0.0, nan},
        // Both steps, and so the end value, round differently as 0.05 / dt;
        // the bits come from python3 tests/input/camera_reference.py.
        {"smoothing groups 0.05 * (1.0 / dt)",
         {0.0, 0.2778264402048813, 0.5},
         std::bit_cast<double>(std::uint64_t{0x3FD9586175E6A880}),
         0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetLayers();
        auto& w = scripted_window::state();
        // The first reading is consumed by start-up and each frame takes the next one.
        w.time_script = c.readings;
        // Walking on three axes, so the camera shows the step it was given
        // and every component of its position can move.
        for (const Key k : {Key::w, Key::d, Key::space}) w.setKey(k, Action::press);
        start();
        for (std::size_t i = 1; i < c.readings.size(); ++i) frame();
        EXPECT_EQ(bits(app->fps), bits(c.fps));
        EXPECT_EQ(bits(app->last_time), bits(c.last_time));

        // The expected camera replays the same steps, including a negative or NaN dt, so every
        // position component must match bit for bit.
        VornCamera expected{};
        for (std::size_t i = 1; i < c.readings.size(); ++i) {
            expected.update(app->input, c.readings[i] - c.readings[i - 1]);
        }
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(bits(app->camera.pos[k]), bits(expected.pos[k])) << k;
        // The reference upload is the camera position rounded to float, component by component.
        const GpuHomVec4 rounded = {static_cast<float>(expected.pos[0]), static_cast<float>(expected.pos[1]),
                                    static_cast<float>(expected.pos[2]), static_cast<float>(expected.pos[3])};
        EXPECT_EQ(bits(lastWrite<GpuHomVec4>(app->gpu_ctx->reference_buffer)), bits(rounded));
        stop();
    }
}

TEST_F(AppFrameTest, AspectComesFromTheFramebufferWithAPositiveHeightOnly) {
    // Makes sure the literal is exactly the double quotient, so the expected aspect is bit-equal
    // to 1280.0 / 720.0.
    static_assert(1280.0 / 720.0 == 1.7777777777777777);
    struct Case {
        glfw_stub::FramebufferSize framebuffer;
        double aspect;
    };
    // These cases pin the rule: width / height when the height is positive, else 1.0. So 0 × 720
    // gives 0.0 and a negative width gives a negative aspect.
    const Case cases[] = {
        {{1280, 720}, 1.7777777777777777},
        {{1280, 0}, 1.0},
        {{1280, -720}, 1.0},
        {{0, 720}, 0.0},
        {{-1280, 720}, -1.7777777777777777},
    };
    // A single app runs all the cases, one frame each, changing only the framebuffer size between
    // them.
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.framebuffer.width) + "x" + std::to_string(c.framebuffer.height));
        scripted_window::state().framebuffer = c.framebuffer;
        frame();
        EXPECT_EQ(bits(lastWrite<GpuPGL4>(app->gpu_ctx->mvp_buffer)), bits(app->camera.mvpGpu(c.aspect)));
    }
}

TEST_F(AppFrameTest, ResetFrameUploadsTheResetCamera) {
    auto& w = scripted_window::state();
    // One reading for start-up and one for each of the three frames.
    w.time_script = {0.0, 0.1, 0.2, 0.3};
    w.setKey(Key::w, Action::press);
    start();
    frame();
    frame();
    const VornGpuContext& ctx = *app->gpu_ctx;
    const GpuHomVec4 home = {0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_NE(bits(lastWrite<GpuHomVec4>(ctx.reference_buffer)), bits(home)) << "the camera should have moved";

    // Still walking in the reset frame: the reset comes after the motion.
    w.setKey(Key::r, Action::press);
    frame();
    EXPECT_TRUE(app->input.reset_camera);
    // Both the MVP and the reference upload must already show the reset camera in the very frame
    // the key went down.
    EXPECT_EQ(bits(lastWrite<GpuPGL4>(ctx.mvp_buffer)), bits(VornCamera{}.mvpGpu(1280.0 / 720.0)));
    EXPECT_EQ(bits(lastWrite<GpuHomVec4>(ctx.reference_buffer)), bits(home));
}

TEST_F(AppFrameTest, ResizedSwapChainRebuildsTheDepthTextureOnceAfterThePresent) {
    start();
    recording_gpu::takeLog();
    // The first present reports a resized swap chain and the second reports a normal one.
    recording_gpu::resizeOnPresent(800, 600);
    frame();
    frame();
    const Strings log = recording_gpu::takeLog();
    EXPECT_EQ(countMatching(log, "present() -> swap_chain_resized"), 1u);
    EXPECT_EQ(countMatching(log, "present() -> normal_execution"), 1u);
    // The depth texture is rebuilt only after a resized present; a normal present never rebuilds
    // it.
    ASSERT_EQ(countMatching(log, "createTexture("), 1u);
    const std::size_t resized = indexOf(log, "present() -> swap_chain_resized");
    const std::size_t rebuilt = indexOf(log, "createTexture(");
    // Searching from the resized present finds the next frame's first upload; the rebuild must
    // come before it.
    const std::size_t next_frame = indexOf(log, "writeBuffer", resized);
    EXPECT_LT(resized, rebuilt);
    EXPECT_LT(rebuilt, next_frame);
}

TEST_F(AppFrameTest, LoopRunsUntilATestFailsAndAsksTheWindowOnlyWhileTheOthersHold) {
    struct Case {
        const char* name;
        std::function<void(VornApp&)> prepare;
        std::function<void(std::size_t)> on_poll;  // per frame, from 0
        std::size_t frames;
        std::size_t close_asks;
    };
    // The loop checks running, then input.should_close, then asks the window, before every frame,
    // and stops at the first check that fails. With escape pressed in frame 2, the window is asked
    // before frames 0, 1 and 2 and then not again, which gives 3 asks. When the window asks to
    // close in frame 1, its third answer ends the loop after 2 frames.
    const Case cases[] = {
        {"escape in frame 2", nullptr,
         [](std::size_t n) {
             if (n == 2) scripted_window::state().setKey(Key::escape, Action::press);
         },
         3, 3},
        {"window asks to close in frame 1", nullptr,
         [](std::size_t n) {
             if (n == 1) scripted_window::state().should_close = true;
         },
         2, 3},
        {"not running", [](VornApp& a) { a.running = false; }, nullptr, 0, 0},
        {"input asked to close already", [](VornApp& a) { a.input.should_close = true; }, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetLayers();
        auto& w = scripted_window::state();
        w.on_poll_events = c.on_poll;
        start();
        if (c.prepare) c.prepare(*app);
        recording_gpu::takeLog();
        app->run();
        EXPECT_EQ(app->frame_count, c.frames);
        EXPECT_EQ(w.poll_events_calls, c.frames);
        // One reading at start-up, one per update.
        EXPECT_EQ(w.get_time_calls, 1 + c.frames);
        EXPECT_EQ(w.should_close_calls, c.close_asks);
        // The last frame was rendered and presented in full.
        const Strings log = recording_gpu::takeLog();
        // Every frame of the run was drawn and presented, the last one included.
        EXPECT_EQ(countMatching(log, ".draw(1000, 1, 0, 0)"), c.frames);
        EXPECT_EQ(countMatching(log, "present() -> "), c.frames);
        stop();
    }
}

TEST(ScriptedProgram, EscapeEndsTheRunAfterItsFrameWithShutdownAndStatusZero) {
    resetLayers();
    auto& w = scripted_window::state();
    w.on_poll_events = [](std::size_t n) {
        if (n == 3) scripted_window::state().setKey(Key::escape, Action::press);
    };
    base::GeneralPurposeAllocator gpa;
    base::CountingAllocator counting(gpa.allocator());
    ReleaseProbe probe(counting.allocator());

    // A run ended by escape returns status 0.
    EXPECT_EQ(vorn_app::runMain(gpa, probe.allocator()), 0);

    // Escape arrives in poll 3, so polls 0 to 3 make four frames.
    EXPECT_EQ(w.poll_events_calls, 4u);
    const Strings& window_log = w.log;
    // Counts from just after the last pollEvents. Any getTime or shouldClose past that point would
    // mean another loop step after the escape frame.
    const auto last_poll = std::find(window_log.rbegin(), window_log.rend(), "pollEvents").base();
    EXPECT_EQ(std::count(last_poll, window_log.end(), "getTime"), 0) << "no update after the escape frame";
    EXPECT_EQ(std::count(last_poll, window_log.end(), "shouldClose"), 0);
    const Strings& gpu_log = recording_gpu::log();
    EXPECT_EQ(countMatching(gpu_log, "present() -> "), 4u);
    ASSERT_GE(gpu_log.size(), SHUTDOWN_GPU_TAIL.size() + 1);
    // The escape frame finished with a normal present, and the teardown followed directly after
    // it.
    EXPECT_EQ(Strings(gpu_log.end() - static_cast<std::ptrdiff_t>(SHUTDOWN_GPU_TAIL.size()) - 1, gpu_log.end()),
              [] {
                  Strings tail = {"present() -> normal_execution"};
                  tail.insert(tail.end(), SHUTDOWN_GPU_TAIL.begin(), SHUTDOWN_GPU_TAIL.end());
                  return tail;
              }());

    const Strings timeline = probe.take();
    const Strings shutdown = {"free demo_vertices", "free GraphicsContext", "free VornGpuContext", "destroy",
                              "terminate",          "free VornApp"};
    ASSERT_GE(timeline.size(), shutdown.size());
    // After any number of frames, the shutdown timeline is the same as the one in Startup.
    EXPECT_EQ(Strings(timeline.end() - static_cast<std::ptrdiff_t>(shutdown.size()), timeline.end()), shutdown);
    EXPECT_EQ(counting.liveBytes(), 0u);
}

TEST_F(AppFrameDeathTest, FrameCounterStopsOnOverflow) {
    start();
    app->frame_count = std::numeric_limits<std::uint64_t>::max();
    // With frame_count at its maximum, update's increment aborts with "integer overflow" instead
    // of wrapping to 0.
    EXPECT_EXIT(app->update(), testing::KilledBySignal(SIGABRT), "integer overflow");
}

}  // namespace
