/*
 * Builds the viewer in a fixed sequence: window-layer init, window, graphics context, GPU runtime
 * context, demo points, and finally the app record. Each failure releases only what was already
 * built, in reverse order. The run loop then alternates update (timing, input, camera, uniform
 * uploads, distance dispatch) and render (draw and present) until a stop is requested. deinit
 * releases everything with the allocator stored in the record. runMain ties these together and
 * chooses the exit status.
 */
#include "vorn_app.hpp"

#include "base/checks.hpp"

namespace vorn_app {

namespace {

using gpu_stub::GraphicsContext;
using vorn_gpu::GpuHomVec4;
using vorn_gpu_rt::VornGpuContext;
using vorn_gpu_rt::VornVertex;

// Fixed at start-up, this count also sets how many vertices are drawn and how many distances are
// dispatched each frame, so it must fit the uint32 checkedCast in update and render.
constexpr std::uint32_t DEMO_POINT_COUNT = 1000;

// The failure line, then the path by which the error came back.
void reportStartupError(base::Error error) noexcept {
    base::writeStderr("error: ");
    base::writeStderr(base::name(error));
    base::writeStderr("\n");
    base::writeErrorTrace();
}

}  // namespace

// Adapts the window layer's signed size to the signature the GPU layer calls with a void* window.
// For example, a 1280x720 framebuffer becomes {1280, 720}.
gpu_stub::GraphicsContext::Dimensions getFramebufferSizeForGpu(void* window) {
    const glfw_stub::FramebufferSize size =
        glfw_stub::Window::getFramebufferSize(static_cast<glfw_stub::Window*>(window));
    const auto width = base::checkedCast<std::uint32_t>(size.width);
    const auto height = base::checkedCast<std::uint32_t>(size.height);
    return {.width = width, .height = height};
}

// Every entry except the framebuffer size points straight at a window-layer function. That one
// goes through the adapter above, because the GPU layer passes the window as void* and wants
// unsigned Dimensions.
WindowCallbacks windowCallbacks(glfw_stub::Window* window) {
    return {
        .window = window,
        .get_time = glfw_stub::getTime,
        .get_framebuffer_size = getFramebufferSizeForGpu,
        .get_win32_window = glfw_stub::getWin32Window,
        .get_x11_display = glfw_stub::getX11Display,
        .get_x11_window = glfw_stub::getX11Window,
        .get_wayland_display = glfw_stub::getWaylandDisplay,
        .get_wayland_window = glfw_stub::getWaylandWindow,
        .get_cocoa_window = glfw_stub::getCocoaWindow,
    };
}

base::Result<VornApp*> VornApp::init(base::Allocator allocator, AppConfig config) noexcept {
    // Has no error to report.
    static_cast<void>(glfw_stub::init());

    // The viewer draws through the GPU layer, never through a client API of
    // the window layer, so it asks for none.
    glfw_stub::windowHint(glfw_stub::WindowHint::client_api, glfw_stub::WindowHint::no_api);
    // A resize is handled in render, which recreates the depth texture when present reports a
    // resized swap chain.
    glfw_stub::windowHint(glfw_stub::WindowHint::resizable, true);

    const base::Result<glfw_stub::Window*> created =
        glfw_stub::createWindow(config.window_width, config.window_height, config.window_title, nullptr);
    // Only the window-layer init has happened so far, so terminate is the only undo.
    if (!created) {
        glfw_stub::terminate();
        return base::propagate(created);
    }
    glfw_stub::Window* const window = *created;

    // The callbacks record lives only inside this lambda and goes out of scope once create has
    // returned.
    const base::Result<GraphicsContext*> gctx = [&]() -> base::Result<GraphicsContext*> {
        const WindowCallbacks callbacks = windowCallbacks(window);
        const base::Result<GraphicsContext*> created = GraphicsContext::create(allocator, callbacks);
        if (!created) return base::propagate(created);
        return created;
    }();
    // Undo in reverse: the window, then the window layer.
    if (!gctx) {
        glfw_stub::Window::destroy(window);
        glfw_stub::terminate();
        return base::propagate(gctx);
    }

    const base::Result<VornGpuContext*> gpu_ctx =
        VornGpuContext::init(allocator, *gctx, config.max_points, config.max_transforms);
    if (!gpu_ctx) {
        // Not yet handed over: the GPU context never owned it.
        GraphicsContext::destroy(*gctx, allocator);
        glfw_stub::Window::destroy(window);
        glfw_stub::terminate();
        return base::propagate(gpu_ctx);
    }
    // From here on gpu_ctx owns the graphics context; only its deinit ends it.
    const auto unwindGpu = [&] {
        (*gpu_ctx)->deinit(allocator);
        glfw_stub::Window::destroy(window);
        glfw_stub::terminate();
    };

    // The vertices stay alive in the record and deinit frees them. Each failure below frees them
    // itself before unwinding.
    const base::Result<std::span<VornVertex>> demo_vertices =
        vorn_gpu_rt::generateS3Points(allocator, DEMO_POINT_COUNT);
    if (!demo_vertices) {
        unwindGpu();
        return base::propagate(demo_vertices);
    }

    // The copy holds one 16-byte GPU point per vertex, taking only px, py, pz and pw. For example,
    // 1000 vertices give 16000 bytes.
    const base::Result<std::span<GpuHomVec4>> gpu_positions = allocator.alloc<GpuHomVec4>(demo_vertices->size());
    if (!gpu_positions) {
        allocator.free(*demo_vertices);
        unwindGpu();
        return base::propagate(gpu_positions);
    }
    for (std::size_t i = 0; i < demo_vertices->size(); ++i) {
        const VornVertex& v = (*demo_vertices)[i];
        (*gpu_positions)[i] = GpuHomVec4{.x = v.px, .y = v.py, .z = v.pz, .w = v.pw};
    }

    // If the record cannot be made, both buffers are freed in reverse allocation order, then the
    // GPU side is unwound.
    const base::Result<VornApp*> record = allocator.create<VornApp>();
    if (!record) {
        allocator.free(*gpu_positions);
        allocator.free(*demo_vertices);
        unwindGpu();
        return base::propagate(record);
    }
    // last_time starts at the current clock, so the first update measures dt from the end of
    // start-up rather than from zero.
    VornApp* const self = *record;
    *self = VornApp{
        .allocator = allocator,
        .config = config,
        .window = window,
        .gpu_ctx = *gpu_ctx,
        .input = {},
        .camera = {},
        .demo_vertices = *demo_vertices,
        .frame_count = 0,
        .last_time = glfw_stub::getTime(),
        .fps = 0.0,
        .running = true,
    };

    // The record already holds demo_vertices; only the temporary position copy is still owned
    // locally here.
    self->gpu_ctx->uploadPositions(*gpu_positions);
    // The initial camera's position.
    self->gpu_ctx->uploadReference(GpuHomVec4{.x = 0.0f, .y = 0.0f, .z = 0.0f, .w = 1.0f});
    // The uploads copied it.
    allocator.free(*gpu_positions);
    return self;
}

void VornApp::run() noexcept {
    // init sets running to true and this loop never clears it. input.should_close is refreshed by
    // input.update inside update.
    while (running && !input.should_close && !glfw_stub::Window::shouldClose(window)) {
        update();
        render();
    }
}

void VornApp::update() noexcept {
    const double now = glfw_stub::getTime();
    const double dt = now - last_time;
    last_time = now;
    // Written so that a NaN step also leaves the rate alone.
    if (dt > 0.0) {
        // This is an exponential moving average with weight 0.05 on the newest sample. From fps 0
        // with dt 1/60, one frame gives 3.0, and steady 1/60 steps approach 60.
        fps = (0.95 * fps) + (0.05 * (1.0 / dt));
    }

    input.update(window);
    camera.update(input, dt);
    // After the motion, so the frame shows the reset camera.
    if (input.reset_camera) camera.reset();

    const glfw_stub::FramebufferSize fb = glfw_stub::Window::getFramebufferSize(window);
    // A zero-height framebuffer uses aspect 1, because mvpGpu divides by aspect without a guard.
    // For example, 1280x720 gives about 1.778.
    const double aspect =
        fb.height > 0 ? static_cast<double>(fb.width) / static_cast<double>(fb.height) : 1.0;

    const vorn_gpu::GpuPGL4 mvp = camera.mvpGpu(aspect);
    gpu_ctx->uploadMVP(mvp);

    // The reference point sent to the distance kernel is the camera position, narrowed to float.
    const GpuHomVec4 ref_as_gpu = {
        .x = static_cast<float>(camera.pos[0]),
        .y = static_cast<float>(camera.pos[1]),
        .z = static_cast<float>(camera.pos[2]),
        .w = static_cast<float>(camera.pos[3]),
    };
    gpu_ctx->uploadReference(ref_as_gpu);

    // One distance invocation per demo point, with the same count that render draws.
    gpu_ctx->dispatchFSDistance(base::checkedCast<std::uint32_t>(demo_vertices.size()));

    // Overflow of the counter is checked rather than left to wrap.
    frame_count = base::checkedAdd<std::uint64_t>(frame_count, 1);
}

void VornApp::render() noexcept {
    gpu_ctx->renderFrame(base::checkedCast<std::uint32_t>(demo_vertices.size()), 1);
    // The depth texture must follow the new swap-chain size, or depth testing would use a texture
    // of the old dimensions.
    if (gpu_ctx->present() == GraphicsContext::PresentResult::swap_chain_resized) {
        gpu_ctx->recreateDepthTexture();
    }
}

void VornApp::deinit() noexcept {
    // Read before the record goes.
    const base::Allocator alloc = allocator;
    // Release order is input, vertices, then the GPU context (which also ends the graphics
    // context), then the window and the window layer.
    input.deinit(alloc);
    alloc.free(demo_vertices);
    gpu_ctx->deinit(alloc);
    glfw_stub::Window::destroy(window);
    glfw_stub::terminate();
    // This frees the record itself, so nothing may touch a member after this line; that is why the
    // allocator was copied first.
    alloc.destroy(this);
}

int runMain(base::GeneralPurposeAllocator& gpa, base::Allocator allocator) noexcept {
    const base::Result<VornApp*> app = VornApp::init(allocator, APP_CONFIG);
    // On failure no app exists to deinit; everything init took has already been given back.
    if (!app) {
        // Leak reports, if any, come before the failure line.
        static_cast<void>(gpa.deinit());
        // The error ends here, so this is the trace's last entry.
        reportStartupError(base::propagate(app).error());
        // Startup failure is exit status 1.
        return 1;
    }
    (*app)->run();
    (*app)->deinit();
    // Leaks report themselves; they do not change the exit status.
    static_cast<void>(gpa.deinit());
    // A normal shutdown returns 0 whatever the allocator's teardown reported.
    return 0;
}

}  // namespace vorn_app
