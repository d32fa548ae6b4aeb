#include "stubs/glfw_stub.hpp"

#include <cstdint>

namespace glfw_stub {

namespace {

// A zero-sized request to the page allocator: no memory, no system call, the
// highest address at alignment 1. Never dereferenced and never freed.
Window* const kWindowHandle = reinterpret_cast<Window*>(~std::uintptr_t{0});

}  // namespace

bool Window::shouldClose(Window*) { return false; }
Action Window::getKey(Window*, Key) { return Action::release; }
Action Window::getMouseButton(Window*, MouseButton) { return Action::release; }
CursorPos Window::getCursorPos(Window*) { return {0.0, 0.0}; }
FramebufferSize Window::getFramebufferSize(Window*) { return {1280, 720}; }
void Window::destroy(Window*) {}

base::Result<void> init() { return {}; }
void terminate() {}
void pollEvents() {}
double getTime() { return 0.0; }
void windowHint(WindowHint, bool) {}
void windowHint(WindowHint, WindowHint) {}

base::Result<Window*> createWindow(std::int32_t, std::int32_t, std::string_view, Monitor*) {
    return kWindowHandle;
}

void* getWin32Window(Window*) { return nullptr; }
void* getX11Display() { return nullptr; }
void* getX11Window(Window*) { return nullptr; }
void* getWaylandDisplay() { return nullptr; }
void* getWaylandWindow(Window*) { return nullptr; }
void* getCocoaWindow(Window*) { return nullptr; }

}  // namespace glfw_stub
