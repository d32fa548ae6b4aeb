// Keyboard and mouse state of one frame, sampled by polling the window once
// per frame, and the input-event vocabulary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/allocator.hpp"
#include "stubs/glfw_stub.hpp"

namespace vorn_input {

// GLFW key codes. Beside glfw_stub::Key on purpose: the codes agree, some
// names do not.
enum class Key : std::uint16_t {
    a = 65,
    b = 66,
    c = 67,
    d = 68,
    e = 69,
    f = 70,
    q = 81,
    r = 82,
    s = 83,
    w = 87,
    x = 88,
    z = 90,
    space = 32,
    escape = 256,
    enter = 257,
    tab = 258,
    left_shift = 340,
    right_shift = 344,
    left_ctrl = 341,
    right_ctrl = 345,
    left_alt = 342,
    right_alt = 346,
    up = 265,
    down = 264,
    left = 263,
    right = 262,
    f1 = 290,
    f2 = 291,
    f3 = 292,
    f4 = 293,
    f5 = 294,
    f12 = 301,
};

enum class MouseButton : std::uint8_t {
    left = 0,
    right = 1,
    middle = 2,
};

// One byte: shift is bit 0, control bit 1, alt bit 2; bits 3 to 7 stay 0.
struct KeyMods {
    bool shift : 1 = false;
    bool control : 1 = false;
    bool alt : 1 = false;
    std::uint8_t reserved : 5 = 0;
};
static_assert(sizeof(KeyMods) == 1);

struct InputEvent {
    struct KeyEventData {
        std::uint32_t scancode = 0;
        Key key = Key::a;
        KeyMods mods = {};
    };
    struct MouseMoveData {
        double x = 0.0;
        double y = 0.0;
        double dx = 0.0;
        double dy = 0.0;
    };
    struct MouseButtonData {
        double x = 0.0;
        double y = 0.0;
        MouseButton button = MouseButton::left;
        KeyMods mods = {};
    };
    struct MouseScrollData {
        double x_offset = 0.0;
        double y_offset = 0.0;
        double x = 0.0;
        double y = 0.0;
    };

    enum class Tag : std::uint8_t {
        key_press = 0,
        key_release = 1,
        key_repeat = 2,
        mouse_move = 3,
        mouse_press = 4,
        mouse_release = 5,
        mouse_scroll = 6,
        char_input = 7,
    };

    // The member that is live is the one named like the tag.
    union Payload {
        KeyEventData key_press = {};
        KeyEventData key_release;
        KeyEventData key_repeat;
        MouseMoveData mouse_move;
        MouseButtonData mouse_press;
        MouseButtonData mouse_release;
        MouseScrollData mouse_scroll;
        std::uint32_t char_input;  // a Unicode code point, below 0x110000
    };

    Payload payload = {};
    Tag tag = Tag::key_press;
};
static_assert(sizeof(InputEvent::Tag) == 1);
static_assert(offsetof(InputEvent, tag) == sizeof(InputEvent::Payload));

// A list that owns its storage but not an allocator: whoever frees it passes
// the allocator. Nothing in the viewer appends to it.
struct InputEventList {
    InputEvent* items = nullptr;
    std::uint64_t len = 0;
    std::uint64_t capacity = 0;

    // Length 0; the storage stays for reuse.
    void clearRetainingCapacity();
    // Frees the whole capacity; afterwards the list refers to no storage.
    void deinit(base::Allocator allocator);
};

struct MouseState {
    double x = 0.0;
    double y = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double scroll_x = 0.0;
    double scroll_y = 0.0;
    bool left_pressed = false;
    bool right_pressed = false;
    bool middle_pressed = false;

    // Zeroes the per-frame amounts: dx, dy and both scrolls.
    void clearDeltas();
};

// Key sets are indexed by slot, not by key code. Slots are 7-bit (0 to 127),
// so only words 0 and 1 are ever addressed.
using KeySet = std::array<std::uint64_t, 8>;

struct InputState {
    KeySet keys_pressed = {};
    KeySet keys_just_pressed = {};
    KeySet keys_just_released = {};
    MouseState mouse = {};
    double camera_speed = 1.0;
    InputEventList events = {};
    std::uint32_t max_events = 256;
    KeyMods mods = {};
    bool camera_move_forward = false;
    bool camera_move_back = false;
    bool camera_move_left = false;
    bool camera_move_right = false;
    bool camera_move_up = false;
    bool camera_move_down = false;
    bool camera_orbit = false;
    bool should_close = false;
    bool toggle_wireframe = false;
    bool toggle_pipeline = false;
    bool reset_camera = false;

    // Polls the window once for this frame. Allocates nothing.
    void update(glfw_stub::Window* window);
    // `bit_index` is a slot (0 to 127); a larger value stops the process.
    bool isKeyJustPressed(std::uint8_t bit_index) const;
    // Along right, up, forward; of length 1 or all zero.
    std::array<double, 3> cameraMoveDir() const;
    // The cursor motion of the frame while orbiting, unscaled; else zero.
    std::array<double, 2> cameraOrbitDelta() const;
    void deinit(base::Allocator allocator);
    // One tracked key's step of update; `bit_index` as in isKeyJustPressed.
    void trackKey(glfw_stub::Window* window, glfw_stub::Key key, std::uint8_t bit_index);
};

}  // namespace vorn_input
