/*
 * Samples keyboard and mouse once per frame by polling the window. update first clears the
 * per-frame edge sets, mouse deltas and one-shot flags, then pumps window events, then runs
 * trackKey over fourteen fixed slots. trackKey compares each fresh poll with keys_pressed, which
 * holds the previous frame's state. isKeyJustPressed reads the edge sets, so a slot's answer is
 * only current after trackKey has run for it in this update. cameraMoveDir and cameraOrbitDelta
 * read only flags that update has already set.
 */
#include "vorn_input.hpp"

#include <cmath>
#include <span>

#include "base/checks.hpp"

namespace vorn_input {

namespace {

using glfw_stub::Action;
using glfw_stub::Window;
using GKey = glfw_stub::Key;

// slotBit panics for any slot at or above this, before a KeySet is indexed.
constexpr std::uint8_t SLOT_LIMIT = 128;
// Even an unchecked byte could not leave the eight words of a set.
static_assert(255 / 64 < std::tuple_size_v<KeySet>);

// Where a slot lives in a KeySet: the word that holds it and the single bit within that word.
struct SlotBit {
    std::size_t word;
    std::uint64_t mask;
};

// Splits a slot into a word and a mask. For example, slot 70 gives word 1 and mask 1 << 6.
SlotBit slotBit(std::uint8_t bit_index) {
    if (bit_index >= SLOT_LIMIT) base::panic("key slot out of range");
    return {static_cast<std::size_t>(bit_index / 64), std::uint64_t{1} << (bit_index % 64)};
}

// Down means exactly Action::press; any other action reads as up.
bool isDown(Window* window, GKey key) { return Window::getKey(window, key) == Action::press; }

}  // namespace

void InputEventList::clearRetainingCapacity() { len = 0; }

// The span covers the whole capacity, not len, so the free matches the block's allocated size.
void InputEventList::deinit(base::Allocator allocator) {
    allocator.free(std::span<InputEvent>(items, capacity));
    items = nullptr;
    len = 0;
    capacity = 0;
}

void MouseState::clearDeltas() {
    dx = 0.0;
    dy = 0.0;
    scroll_x = 0.0;
    scroll_y = 0.0;
}

// The resets must come first: trackKey only ORs bits into the just-pressed and just-released sets,
// so last frame's edges would otherwise survive into this one.
void InputState::update(Window* window) {
    keys_just_pressed.fill(0);
    keys_just_released.fill(0);
    mouse.clearDeltas();
    events.clearRetainingCapacity();
    toggle_wireframe = false;
    toggle_pipeline = false;
    reset_camera = false;

    // Events are pumped before any key, cursor or button is read, so every poll below sees this
    // frame's state.
    glfw_stub::pollEvents();

    // Slot numbers are fixed: isKeyJustPressed below reads slot 9 (r), 10 (F1) and 11 (F2).
    trackKey(window, GKey::w, 0);
    trackKey(window, GKey::a, 1);
    trackKey(window, GKey::s, 2);
    trackKey(window, GKey::d, 3);
    trackKey(window, GKey::q, 4);
    trackKey(window, GKey::e, 5);
    trackKey(window, GKey::space, 6);
    trackKey(window, GKey::left_shift, 7);
    trackKey(window, GKey::escape, 8);
    trackKey(window, GKey::r, 9);
    trackKey(window, GKey::F1, 10);
    trackKey(window, GKey::F2, 11);
    trackKey(window, GKey::F12, 12);
    trackKey(window, GKey::left_control, 13);

    const glfw_stub::CursorPos cursor_pos = Window::getCursorPos(window);
    // The delta is taken against the position stored by the previous update, so the first update
    // measures from (0, 0).
    mouse.dx = cursor_pos.x - mouse.x;
    mouse.dy = cursor_pos.y - mouse.y;
    mouse.x = cursor_pos.x;
    mouse.y = cursor_pos.y;

    mouse.left_pressed = Window::getMouseButton(window, glfw_stub::MouseButton::left) == Action::press;
    mouse.right_pressed = Window::getMouseButton(window, glfw_stub::MouseButton::right) == Action::press;
    mouse.middle_pressed = Window::getMouseButton(window, glfw_stub::MouseButton::middle) == Action::press;

    // Polled afresh rather than read from the slot sets.
    camera_move_forward = isDown(window, GKey::w);
    camera_move_back = isDown(window, GKey::s);
    camera_move_left = isDown(window, GKey::a);
    camera_move_right = isDown(window, GKey::d);
    camera_move_up = isDown(window, GKey::space);
    camera_move_down = isDown(window, GKey::left_shift);
    camera_orbit = mouse.right_pressed;

    // Latched: nothing clears it.
    if (isDown(window, GKey::escape)) should_close = true;

    // These flags were cleared at the top, so each is true only in the frame its key went from up
    // to down.
    if (isKeyJustPressed(10)) toggle_wireframe = true;
    if (isKeyJustPressed(11)) toggle_pipeline = true;
    if (isKeyJustPressed(9)) reset_camera = true;

    // The right key is polled only when the left one is not down.
    mods.shift = isDown(window, GKey::left_shift) || isDown(window, GKey::right_shift);
    mods.control = isDown(window, GKey::left_control) || isDown(window, GKey::right_control);
    mods.alt = isDown(window, GKey::left_alt) || isDown(window, GKey::right_alt);
}

// Only a change from the stored state sets an edge bit, so a key held over many frames marks
// just-pressed once. keys_pressed is updated here, which makes it the baseline for the next
// frame's comparison.
void InputState::trackKey(Window* window, GKey key, std::uint8_t bit_index) {
    const SlotBit slot = slotBit(bit_index);
    // The key is polled before the sets are read.
    const bool pressed = isDown(window, key);
    const bool was_pressed = (keys_pressed[slot.word] & slot.mask) != 0;
    if (pressed && !was_pressed) {
        keys_just_pressed[slot.word] |= slot.mask;
        keys_pressed[slot.word] |= slot.mask;
    } else if (!pressed && was_pressed) {
        keys_just_released[slot.word] |= slot.mask;
        keys_pressed[slot.word] &= ~slot.mask;
    }
}

bool InputState::isKeyJustPressed(std::uint8_t bit_index) const {
    const SlotBit slot = slotBit(bit_index);
    return (keys_just_pressed[slot.word] & slot.mask) != 0;
}

// Opposing keys cancel. For example, W, D and space give (1, 1, 1), which is divided by its length
// √3 to about 0.577 each. With no keys, or fully cancelling keys, the 1e-10 guard skips the
// division and the result stays zero.
std::array<double, 3> InputState::cameraMoveDir() const {
    double d0 = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
    if (camera_move_forward) d2 += 1.0;
    if (camera_move_back) d2 -= 1.0;
    if (camera_move_left) d0 -= 1.0;
    if (camera_move_right) d0 += 1.0;
    if (camera_move_up) d1 += 1.0;
    if (camera_move_down) d1 -= 1.0;
    const double len = std::sqrt(((d0 * d0) + (d1 * d1)) + (d2 * d2));
    if (len > 1e-10) {
        d0 = d0 / len;
        d1 = d1 / len;
        d2 = d2 / len;
    }
    return {d0, d1, d2};
}

// Returns the raw cursor motion of this frame, and only while the right button is held.
std::array<double, 2> InputState::cameraOrbitDelta() const {
    if (!camera_orbit) return {0.0, 0.0};
    return {mouse.dx, mouse.dy};
}

void InputState::deinit(base::Allocator allocator) { events.deinit(allocator); }

}  // namespace vorn_input
