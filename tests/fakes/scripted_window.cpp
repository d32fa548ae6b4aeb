/*
 * Implements every glfw_stub function against one process-wide State, so tests script the answers
 * and read back what was asked. Most stubs bump their own counter in that State, count a window
 * argument that differs from the fixed handle, and append a log string only while record_log is
 * set. Key and button values map to array slots through keyIndex and buttonIndex, and both stop
 * the process on any value outside their range. pollEvents and getTime read their count before
 * bumping it, so the hook and the time script see 0-based indices. reset replaces the whole State
 * with a default-constructed one.
 */
#include "fakes/scripted_window.hpp"

#include <cstdint>
#include <utility>

#include "base/checks.hpp"

namespace scripted_window {

namespace {

// A function-local static, built on first use; state(), reset() and every stub reach this same
// object.
State& globalState() {
    static State s;
    return s;
}

// Nothing is built or stored while record_log is off, so logging costs no allocation in the
// default setup.
void note(std::string_view entry) {
    State& s = globalState();
    if (s.record_log) s.log.emplace_back(entry);
}

// Counts a call whose window is not handle(); a null window counts too, because it never equals
// that all-ones address.
void noteHandle(glfw_stub::Window* window) {
    if (window != handle()) globalState().foreign_handle_calls += 1;
}

// An enum value outside the three cases falls out of the switch and is logged as "?" rather than
// stopping the process.
std::string_view hintName(glfw_stub::WindowHint hint) {
    switch (hint) {
        case glfw_stub::WindowHint::client_api: return "client_api";
        case glfw_stub::WindowHint::resizable: return "resizable";
        case glfw_stub::WindowHint::no_api: return "no_api";
    }
    return "?";
}

std::string_view buttonName(glfw_stub::MouseButton button) {
    switch (button) {
        case glfw_stub::MouseButton::left: return "left";
        case glfw_stub::MouseButton::right: return "right";
        case glfw_stub::MouseButton::middle: return "middle";
    }
    return "?";
}

// The slot in buttons[] is the enum's integer value; only 0 to 2 pass, matching the three-slot
// array, and any other value panics instead of indexing past it.
std::size_t buttonIndex(glfw_stub::MouseButton button) {
    const auto i = static_cast<std::int32_t>(button);
    if (i < 0 || i > 2) base::panic("scripted window: unknown mouse button");
    return static_cast<std::size_t>(i);
}

// Shared by both windowHint overloads. The variant records which overload was called, so the log
// prints windowHint(resizable, true) for a bool value and windowHint(client_api, no_api) for a
// hint value, and HintCall equality also tells the two apart.
void recordHint(glfw_stub::WindowHint hint, std::variant<bool, glfw_stub::WindowHint> value) {
    State& s = globalState();
    s.window_hint_calls += 1;
    s.hints.push_back({.hint = hint, .value = value});
    if (s.record_log) {
        std::string entry = "windowHint(";
        entry += hintName(hint);
        entry += ", ";
        if (const bool* b = std::get_if<bool>(&value)) {
            entry += *b ? "true" : "false";
        } else {
            entry += hintName(std::get<glfw_stub::WindowHint>(value));
        }
        entry += ")";
        s.log.push_back(std::move(entry));
    }
}

}  // namespace

// The returned position is the index used by keys, key_polls and keyName's table, so those arrays
// must stay in ALL_KEYS order.
std::size_t keyIndex(glfw_stub::Key key) {
    for (std::size_t i = 0; i < ALL_KEYS.size(); ++i) {
        if (ALL_KEYS[i] == key) return i;
    }
    base::panic("scripted window: unknown key");
}

std::string_view keyName(glfw_stub::Key key) {
    // Entries follow ALL_KEYS position by position; for example Key::space sits at position 10, so
    // keyName returns names[10], "space".
    static constexpr std::array<std::string_view, ALL_KEYS.size()> names = {
        "a",     "w",      "s",          "d",           "q",            "e",
        "r",     "F1",     "F2",         "F12",         "space",        "escape",
        "left_shift", "right_shift", "left_control", "right_control", "left_alt", "right_alt",
    };
    return names[keyIndex(key)];
}

// An all-ones address, not an object; it only serves for comparison in noteHandle and as
// createWindow's answer, and must never be dereferenced.
glfw_stub::Window* handle() { return reinterpret_cast<glfw_stub::Window*>(~std::uintptr_t{0}); }

// Going through buttonIndex means an unknown button panics instead of writing outside the array.
void State::setButton(glfw_stub::MouseButton button, glfw_stub::Action action) {
    buttons[buttonIndex(button)] = action;
}

State& state() { return globalState(); }

// Assigning a fresh State also drops on_poll_events, time_script, the log and every recorded call,
// not just the counters.
void reset() { globalState() = State{}; }

}  // namespace scripted_window

namespace glfw_stub {

// Tests end a loop that polls this by setting should_close, for example inside on_poll_events on a
// chosen frame.
bool Window::shouldClose(Window* self) {
    auto& s = scripted_window::state();
    s.should_close_calls += 1;
    scripted_window::noteHandle(self);
    scripted_window::note("shouldClose");
    return s.should_close;
}

// The slot is resolved before anything is counted, so an unknown key panics with every counter
// untouched; a known key bumps both the total and its own key_polls entry.
Action Window::getKey(Window* self, Key key) {
    auto& s = scripted_window::state();
    const std::size_t i = scripted_window::keyIndex(key);
    s.get_key_calls += 1;
    s.key_polls[i] += 1;
    scripted_window::noteHandle(self);
    // The key name is built into a string only when logging is on.
    if (s.record_log) {
        s.log.push_back("getKey(" + std::string(scripted_window::keyName(key)) + ")");
    }
    return s.keys[i];
}

Action Window::getMouseButton(Window* self, MouseButton button) {
    auto& s = scripted_window::state();
    const std::size_t i = scripted_window::buttonIndex(button);
    s.get_mouse_button_calls += 1;
    scripted_window::noteHandle(self);
    if (s.record_log) {
        s.log.push_back("getMouseButton(" + std::string(scripted_window::buttonName(button)) + ")");
    }
    return s.buttons[i];
}

CursorPos Window::getCursorPos(Window* self) {
    auto& s = scripted_window::state();
    s.get_cursor_pos_calls += 1;
    scripted_window::noteHandle(self);
    scripted_window::note("getCursorPos");
    return s.cursor;
}

FramebufferSize Window::getFramebufferSize(Window* self) {
    auto& s = scripted_window::state();
    s.get_framebuffer_size_calls += 1;
    scripted_window::noteHandle(self);
    scripted_window::note("getFramebufferSize");
    return s.framebuffer;
}

// Only counts and logs; there is no window object behind the handle to free.
void Window::destroy(Window* self) {
    auto& s = scripted_window::state();
    s.destroy_calls += 1;
    scripted_window::noteHandle(self);
    scripted_window::note("destroy");
}

// Always succeeds; the empty braces make a successful Result<void>.
base::Result<void> init() {
    scripted_window::state().init_calls += 1;
    scripted_window::note("init");
    return {};
}

void terminate() {
    scripted_window::state().terminate_calls += 1;
    scripted_window::note("terminate");
}

void pollEvents() {
    auto& s = scripted_window::state();
    // n holds the count before this call, so the first pollEvents passes 0; the counter is already
    // n + 1 by the time the hook runs.
    const std::size_t n = s.poll_events_calls;
    s.poll_events_calls += 1;
    scripted_window::note("pollEvents");
    if (s.on_poll_events) s.on_poll_events(n);
}

double getTime() {
    auto& s = scripted_window::state();
    const std::size_t n = s.get_time_calls;
    s.get_time_calls += 1;
    scripted_window::note("getTime");
    // With time_script {0.0, 0.5}, calls 0 and 1 answer 0.0 and 0.5, and every later call answers
    // time.
    if (n < s.time_script.size()) return s.time_script[n];
    return s.time;
}

void windowHint(WindowHint hint, bool value) { scripted_window::recordHint(hint, value); }

void windowHint(WindowHint hint, WindowHint value) { scripted_window::recordHint(hint, value); }

base::Result<Window*> createWindow(std::int32_t width, std::int32_t height, std::string_view title,
                                   Monitor* monitor) {
    auto& s = scripted_window::state();
    s.create_window_calls += 1;
    // The interface promises a zero byte right after the title's bytes.
    const bool terminated = title.data() != nullptr && title.data()[title.size()] == '\0';
    s.create_window.push_back({.width = width,
                               .height = height,
                               .title = std::string(title),
                               .title_terminated = terminated,
                               .monitor = monitor});
    if (s.record_log) {
        s.log.push_back("createWindow(" + std::to_string(width) + "," + std::to_string(height) + "," +
                        std::string(title) + "," + (monitor == nullptr ? "null" : "monitor") + ")");
    }
    // The failure is decided after counting, recording and logging, so a failed call still shows
    // in create_window and in the log.
    if (s.fail_create_window) return base::outOfMemory();
    // Every successful call returns the same fixed handle, so two windows cannot be told apart by
    // their handles.
    return scripted_window::handle();
}

// The native getters all answer null and keep no counter; they only log and, when given a window,
// check its handle.
void* getWin32Window(Window* window) {
    scripted_window::noteHandle(window);
    scripted_window::note("getWin32Window");
    return nullptr;
}

// Takes no window, so there is no handle to check.
void* getX11Display() {
    scripted_window::note("getX11Display");
    return nullptr;
}

void* getX11Window(Window* window) {
    scripted_window::noteHandle(window);
    scripted_window::note("getX11Window");
    return nullptr;
}

void* getWaylandDisplay() {
    scripted_window::note("getWaylandDisplay");
    return nullptr;
}

void* getWaylandWindow(Window* window) {
    scripted_window::noteHandle(window);
    scripted_window::note("getWaylandWindow");
    return nullptr;
}

void* getCocoaWindow(Window* window) {
    scripted_window::noteHandle(window);
    scripted_window::note("getCocoaWindow");
    return nullptr;
}

}  // namespace glfw_stub
