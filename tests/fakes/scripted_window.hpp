// A scripted window layer for tests: defines every function that
// stubs/glfw_stub.hpp declares, answering from a global State that the test
// sets, and counting (optionally logging) every call. Link vorn_fake_window
// in place of vorn_glfw_headless.
//
// Use:
//   scripted_window::reset();                        // fresh State, start of every test
//   auto& w = scripted_window::state();
//   w.setKey(glfw_stub::Key::w, glfw_stub::Action::press);
//   w.cursor = {10.0, 5.0};
//   input.update(window);                            // one frame
//   EXPECT_EQ(w.keyPolls(glfw_stub::Key::right_shift), 0u);
//
// Answers come from the plain fields below; change them between frames.
// Code that loops over frames on its own (an application's run loop) is
// scripted through two hooks:
//   - time_script: the n-th getTime call (0-based, across the whole test)
//     answers time_script[n]; past the end, and when empty, `time`.
//     E.g. {0.0, 0.5, 0.25} for a start-up reading and a clock that goes back.
//   - on_poll_events(n): called inside the n-th pollEvents call (0-based,
//     n = poll_events_calls before this one); set the keys, buttons,
//     cursor, framebuffer or close request of that frame here. E.g. press
//     escape when n == k.
// Failure injection: fail_create_window makes createWindow return
// base::Error::OutOfMemory (the call is still counted, recorded and logged).
//
// Call log (record_log = true; off by default, and then no call allocates):
// one string per call, in call order:
//   "init"  "terminate"  "pollEvents"  "getTime"
//   "windowHint(client_api, no_api)"  "windowHint(resizable, true)"
//     (hint and value by their names; a bool value as true/false)
//   "createWindow(1280,720,<title bytes>,null)"  (last: "null" or "monitor")
//   "shouldClose"  "getKey(<key name>)"  "getMouseButton(<left|right|middle>)"
//   "getCursorPos"  "getFramebufferSize"  "destroy"
//   "getWin32Window"  "getX11Display"  "getX11Window"  "getWaylandDisplay"
//   "getWaylandWindow"  "getCocoaWindow"
// Key names are glfw_stub::Key's member names (w, space, left_shift, F1...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stubs/glfw_stub.hpp"

namespace scripted_window {

// The 18 keys of glfw_stub::Key in declaration order; State's per-key arrays
// follow this order.
inline constexpr std::array<glfw_stub::Key, 18> ALL_KEYS = {
    glfw_stub::Key::a,           glfw_stub::Key::w,          glfw_stub::Key::s,
    glfw_stub::Key::d,           glfw_stub::Key::q,          glfw_stub::Key::e,
    glfw_stub::Key::r,           glfw_stub::Key::F1,         glfw_stub::Key::F2,
    glfw_stub::Key::F12,         glfw_stub::Key::space,      glfw_stub::Key::escape,
    glfw_stub::Key::left_shift,  glfw_stub::Key::right_shift, glfw_stub::Key::left_control,
    glfw_stub::Key::right_control, glfw_stub::Key::left_alt, glfw_stub::Key::right_alt,
};

// Position of `key` in ALL_KEYS; stops the process for any other value.
std::size_t keyIndex(glfw_stub::Key key);
std::string_view keyName(glfw_stub::Key key);

// The handle createWindow returns (the same as the headless layer's).
glfw_stub::Window* handle();

struct HintCall {
    glfw_stub::WindowHint hint = glfw_stub::WindowHint::no_api;
    std::variant<bool, glfw_stub::WindowHint> value = false;
    friend bool operator==(const HintCall&, const HintCall&) = default;
};

struct CreateWindowCall {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string title;            // the bytes of the view, without the zero byte
    bool title_terminated = false;  // a zero byte follows the view, as the interface requires
    glfw_stub::Monitor* monitor = nullptr;
};

struct State {
    // ---- answers --------------------------------------------------------
    std::array<glfw_stub::Action, ALL_KEYS.size()> keys{};  // all release
    std::array<glfw_stub::Action, 3> buttons{};             // left, right, middle
    glfw_stub::CursorPos cursor{0.0, 0.0};
    double time = 0.0;
    std::vector<double> time_script;
    glfw_stub::FramebufferSize framebuffer{1280, 720};
    bool should_close = false;
    bool fail_create_window = false;
    std::function<void(std::size_t)> on_poll_events;
    bool record_log = false;

    void setKey(glfw_stub::Key key, glfw_stub::Action action) { keys[keyIndex(key)] = action; }
    void setButton(glfw_stub::MouseButton button, glfw_stub::Action action);

    // ---- observations ---------------------------------------------------
    std::size_t init_calls = 0;
    std::size_t terminate_calls = 0;
    std::size_t poll_events_calls = 0;
    std::size_t get_time_calls = 0;
    std::size_t window_hint_calls = 0;
    std::size_t create_window_calls = 0;
    std::size_t should_close_calls = 0;
    std::size_t get_key_calls = 0;  // all keys together
    std::array<std::size_t, ALL_KEYS.size()> key_polls{};
    std::size_t get_mouse_button_calls = 0;
    std::size_t get_cursor_pos_calls = 0;
    std::size_t get_framebuffer_size_calls = 0;
    std::size_t destroy_calls = 0;
    // Window operations and native getters given a handle other than handle().
    std::size_t foreign_handle_calls = 0;
    std::vector<HintCall> hints;                // in call order
    std::vector<CreateWindowCall> create_window;  // in call order
    std::vector<std::string> log;               // see record_log

    std::size_t keyPolls(glfw_stub::Key key) const { return key_polls[keyIndex(key)]; }
};

State& state();
// Replaces the state with a fresh one: everything released, counts zero,
// clock 0, cursor (0, 0), framebuffer 1280x720, no close request, no hooks.
void reset();

}  // namespace scripted_window
