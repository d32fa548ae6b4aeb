// The application: start-up in a fixed order with reverse-order unwinding on
// failure, the frame loop, and shutdown. The camera lives in vorn_camera.hpp
// and shares this namespace.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/allocator.hpp"
#include "base/error.hpp"
#include "stubs/glfw_stub.hpp"
#include "stubs/gpu_stub.hpp"
#include "vorn_camera.hpp"
#include "vorn_gpu_rt.hpp"
#include "vorn_input.hpp"

namespace vorn_app {

struct AppConfig {
    // UTF-8; the byte after the view is a zero, as createWindow requires.
    std::string_view window_title = {};
    double target_fps = 0.0;  // not read
    std::int32_t window_width = 0;
    std::int32_t window_height = 0;
    std::uint32_t max_points = 0;
    std::uint32_t max_transforms = 0;
    bool vsync = false;  // not read
};

// The configuration the program is built with; nothing at run time changes it.
inline constexpr AppConfig APP_CONFIG = {
    .window_title = "Vorn \xE2\x80\x94 Projective Geometry on S\xC2\xB3",
    .target_fps = 60.0,
    .window_width = 1280,
    .window_height = 720,
    .max_points = 100000,
    .max_transforms = 10000,
    .vsync = true,
};

// What the GPU layer may ask of the window. It is handed over only for the
// call that creates the graphics context and must not be kept.
struct WindowCallbacks {
    void* window = nullptr;
    double (*get_time)() = nullptr;
    gpu_stub::GraphicsContext::Dimensions (*get_framebuffer_size)(void* window) = nullptr;
    void* (*get_win32_window)(glfw_stub::Window* window) = nullptr;
    void* (*get_x11_display)() = nullptr;
    void* (*get_x11_window)(glfw_stub::Window* window) = nullptr;
    void* (*get_wayland_display)() = nullptr;
    void* (*get_wayland_window)(glfw_stub::Window* window) = nullptr;
    void* (*get_cocoa_window)(glfw_stub::Window* window) = nullptr;
};

// Width then height. A negative component stops the process.
gpu_stub::GraphicsContext::Dimensions getFramebufferSizeForGpu(void* window);

// The record start-up hands to the GPU layer for `window`.
WindowCallbacks windowCallbacks(glfw_stub::Window* window);

struct VornApp {
    base::Allocator allocator{nullptr, nullptr};
    AppConfig config = {};
    glfw_stub::Window* window = nullptr;
    vorn_gpu_rt::VornGpuContext* gpu_ctx = nullptr;
    vorn_input::InputState input = {};
    VornCamera camera = {};
    // Only the count is used after start-up.
    std::span<vorn_gpu_rt::VornVertex> demo_vertices = {};
    std::uint64_t frame_count = 0;
    double last_time = 0.0;  // seconds
    double fps = 0.0;
    bool running = false;

    // The record comes from `allocator` and belongs to the caller, who ends
    // it with deinit. On failure everything taken so far is given back.
    static base::Result<VornApp*> init(base::Allocator allocator, AppConfig config) noexcept;
    // Frames back to back until the application or the window asks to stop.
    void run() noexcept;
    void update() noexcept;
    void render() noexcept;
    // Releases everything, the record itself last.
    void deinit() noexcept;
};

// main after its allocator exists: start-up, frame loop and shutdown with
// APP_CONFIG on `allocator`, which is gpa's own or one layered over it; gpa
// is torn down before the failure line. Returns the exit status.
int runMain(base::GeneralPurposeAllocator& gpa, base::Allocator allocator) noexcept;

}  // namespace vorn_app
