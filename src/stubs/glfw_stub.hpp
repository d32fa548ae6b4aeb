// The window layer: the shape of GLFW's window, clock, input and native-handle
// functions. This build is headless: it opens no window and keeps no state,
// and every call gives one fixed answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace glfw_stub {

// Codes carry GLFW's numeric values.
enum class WindowHint : std::int32_t {
    client_api = 0x22001,
    resizable = 0x20003,
    no_api = 0,
};

enum class Key : std::int32_t {
    a = 65,
    w = 87,
    s = 83,
    d = 68,
    q = 81,
    e = 69,
    r = 82,
    F1 = 290,
    F2 = 291,
    F12 = 301,
    space = 32,
    escape = 256,
    left_shift = 340,
    right_shift = 344,
    left_control = 341,
    right_control = 345,
    left_alt = 342,
    right_alt = 346,
};

enum class Action : std::int32_t {
    release = 0,
    press = 1,
    repeat = 2,
};

enum class MouseButton : std::int32_t {
    left = 0,
    right = 1,
    middle = 2,
};

struct Monitor {};

struct CursorPos {
    double x;
    double y;
};

struct FramebufferSize {
    std::int32_t width;
    std::int32_t height;
};

// Users only hold and pass pointers to a Window (the window handle); nothing
// ever reads through one, so its operations are static and take the handle.
struct Window {
    static bool shouldClose(Window* self);
    static Action getKey(Window* self, Key key);
    static Action getMouseButton(Window* self, MouseButton button);
    static CursorPos getCursorPos(Window* self);
    static FramebufferSize getFramebufferSize(Window* self);
    static void destroy(Window* self);
};

base::Result<void> init();
void terminate();
void pollEvents();
double getTime();
// The value's type depends on the hint: a boolean for `resizable`, a client
// API code for `client_api`.
void windowHint(WindowHint hint, bool value);
void windowHint(WindowHint hint, WindowHint value);
// `title` is UTF-8 with a zero byte after its last character.
base::Result<Window*> createWindow(std::int32_t width, std::int32_t height, std::string_view title,
                                   Monitor* monitor);
// Native handles; a null result means absent.
void* getWin32Window(Window* window);
void* getX11Display();
void* getX11Window(Window* window);
void* getWaylandDisplay();
void* getWaylandWindow(Window* window);
void* getCocoaWindow(Window* window);

}  // namespace glfw_stub
