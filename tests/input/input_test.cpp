/*
 * Tests for InputState::update, driven through the scripted window double. Each test scripts key,
 * button and cursor state in the shared scripted_window state, calls update once per frame, and
 * checks the key bitsets, action flags, mouse fields and derived camera vectors. The double's
 * state outlives a test, so the fixture resets it first, and the frame helper releases every key
 * before pressing the requested ones so that each frame stands alone. Floating results are mostly
 * compared by bit pattern. Further tests pin the exact poll order, allocator use of the event
 * list, the vocabulary's numeric codes and the abort on an out-of-range slot.
 */
#include "vorn_input.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/allocator.hpp"
#include "fakes/scripted_window.hpp"

namespace {

using glfw_stub::Action;
using glfw_stub::Key;
using vorn_input::InputState;

// Comparing bit patterns makes a -0.0 fail where 0.0 is expected, which plain floating equality
// would let through.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
// The bit_cast only compiles while KeyMods is exactly one byte; the vocabulary test shows shift in
// bit 0, control in bit 1 and alt in bit 2.
std::uint8_t modsByte(const InputState& s) { return std::bit_cast<std::uint8_t>(s.mods); }

class InputTest : public testing::Test {
protected:
    // scripted_window keeps global state, so without this reset keys, counters and logs from an
    // earlier test would carry over.
    void SetUp() override { scripted_window::reset(); }

    // One frame with exactly `down` pressed and every other key released.
    void frame(std::initializer_list<Key> down, Action action = Action::press) {
        auto& w = scripted_window::state();
        // Releasing everything first turns any key held in the previous frame into a release in
        // this one.
        w.keys.fill(Action::release);
        for (Key k : down) w.setKey(k, action);
        input.update(scripted_window::handle());
    }

    InputState input{};
};

// Pairs a tracked key with the bit index it is expected to set in word 0 of each key bitset.
struct Slot {
    Key key;
    std::uint8_t slot;
};
// Fourteen keys in slots 0 to 13, all in word 0; this order is also the order of the first
// fourteen getKey polls in an update.
constexpr Slot TRACKED[] = {
    {Key::w, 0},   {Key::a, 1},      {Key::s, 2},       {Key::d, 3},          {Key::q, 4},
    {Key::e, 5},   {Key::space, 6},  {Key::left_shift, 7}, {Key::escape, 8},  {Key::r, 9},
    {Key::F1, 10}, {Key::F2, 11},    {Key::F12, 12},    {Key::left_control, 13},
};

TEST_F(InputTest, NoInputLeavesEveryFieldAtRest) {
    // Three frames in a row show that a state at rest stays at rest, not just that it starts
    // there.
    for (int i = 0; i < 3; ++i) {
        // Per-frame amounts left over from elsewhere are cleared too.
        input.mouse.scroll_x = 1.5;
        input.mouse.scroll_y = -2.0;
        frame({});
        EXPECT_EQ(bits(input.mouse.scroll_x), 0u);
        EXPECT_EQ(bits(input.mouse.scroll_y), 0u);
        // All eight words of each bitset, not only word 0, must stay empty.
        for (std::size_t w = 0; w < 8; ++w) {
            EXPECT_EQ(input.keys_pressed[w], 0u);
            EXPECT_EQ(input.keys_just_pressed[w], 0u);
            EXPECT_EQ(input.keys_just_released[w], 0u);
        }
        EXPECT_EQ(bits(input.mouse.dx), 0u);
        EXPECT_EQ(bits(input.mouse.dy), 0u);
        EXPECT_FALSE(input.camera_move_forward || input.camera_move_back || input.camera_move_left ||
                     input.camera_move_right || input.camera_move_up || input.camera_move_down ||
                     input.camera_orbit || input.should_close || input.toggle_wireframe ||
                     input.toggle_pipeline || input.reset_camera);
        EXPECT_EQ(modsByte(input), 0u);
        for (double c : input.cameraMoveDir()) EXPECT_EQ(bits(c), 0u);
        for (double c : input.cameraOrbitDelta()) EXPECT_EQ(bits(c), 0u);
    }
}

// Every poll of one update, in order: the 12 steps leave no room for another.
TEST_F(InputTest, PollsInTheDocumentedOrder) {
    auto& w = scripted_window::state();
    w.record_log = true;
    frame({});
    // With nothing pressed every right-hand modifier is polled as well, giving 27 getKey calls: 14
    // tracked keys, 7 movement and escape reads, 6 modifier reads.
    const std::vector<std::string> expected = {
        "pollEvents",
        "getKey(w)", "getKey(a)", "getKey(s)", "getKey(d)", "getKey(q)", "getKey(e)",
        "getKey(space)", "getKey(left_shift)", "getKey(escape)", "getKey(r)", "getKey(F1)",
        "getKey(F2)", "getKey(F12)", "getKey(left_control)",
        "getCursorPos",
        "getMouseButton(left)", "getMouseButton(right)", "getMouseButton(middle)",
        "getKey(w)", "getKey(s)", "getKey(a)", "getKey(d)", "getKey(space)", "getKey(left_shift)",
        "getKey(escape)",
        "getKey(left_shift)", "getKey(right_shift)",
        "getKey(left_control)", "getKey(right_control)",
        "getKey(left_alt)", "getKey(right_alt)",
    };
    EXPECT_EQ(w.log, expected);
    // A handle other than the one passed to update would be counted here, so zero shows update
    // polls only its own window.
    EXPECT_EQ(w.foreign_handle_calls, 0u);
}

// Per frame, the action of the key under test and the state expected after it.
struct EdgeCase {
    const char* name;
    std::vector<Action> actions;
    // Each vector holds one entry per frame, and a nonzero entry means the key's slot bit is
    // expected set in that bitset.
    std::vector<int> pressed, just_pressed, just_released;
};

// Trace of "repeat counts as up": press, repeat, press gives pressed 1,0,1, just_pressed 1,0,1 and
// just_released 0,1,0, so a repeat reads as up and ends the hold with a release edge.
TEST_F(InputTest, TrackedKeyEdgesUseTheirSlotAndOnlyPressCountsAsDown) {
    const EdgeCase cases[] = {
        {"held then released", {Action::press, Action::press, Action::press, Action::release},
         {1, 1, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}},
        {"repeat counts as up", {Action::press, Action::repeat, Action::press},
         {1, 0, 1}, {1, 0, 1}, {0, 1, 0}},
        {"repeat from up is no edge", {Action::repeat, Action::repeat}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const EdgeCase& c : cases) {
        for (const Slot& t : TRACKED) {
            SCOPED_TRACE(std::string(c.name) + ", key " + std::string(scripted_window::keyName(t.key)));
            // A fresh record per key keeps edges from the previous key's run out of this one.
            input = InputState{};
            // For example, r in slot 9 gives a mask of 0x200.
            const std::uint64_t mask = std::uint64_t{1} << t.slot;
            for (std::size_t f = 0; f < c.actions.size(); ++f) {
                frame({t.key}, c.actions[f]);
                EXPECT_EQ(input.keys_pressed[0], c.pressed[f] ? mask : 0u) << "frame " << f;
                EXPECT_EQ(input.keys_just_pressed[0], c.just_pressed[f] ? mask : 0u) << "frame " << f;
                EXPECT_EQ(input.keys_just_released[0], c.just_released[f] ? mask : 0u) << "frame " << f;
                EXPECT_EQ(input.isKeyJustPressed(t.slot), c.just_pressed[f] != 0);
                // Words 1 to 7 stay zero, so tracked keys never spill out of word 0.
                for (std::size_t w = 1; w < 8; ++w) {
                    EXPECT_EQ(input.keys_pressed[w] | input.keys_just_pressed[w] | input.keys_just_released[w], 0u);
                }
            }
        }
    }
}

struct MoveCase {
    const char* name;
    std::vector<Key> down;
    Action action;
    // Expected components: d0 is d positive and a negative, d1 is space positive and left_shift
    // negative, d2 is w positive and s negative.
    double d0, d1, d2;
};

TEST_F(InputTest, MoveDirectionIsUnitOrZero) {
    // H is the per-axis component of a unit vector along two axes, and T the same along three; "w
    // d" expects (H, 0, H).
    constexpr double H = 0.7071067811865475;
    constexpr double T = 0.5773502691896258;
    const MoveCase cases[] = {
        {"none", {}, Action::press, 0.0, 0.0, 0.0},
        {"w", {Key::w}, Action::press, 0.0, 0.0, 1.0},
        {"s", {Key::s}, Action::press, 0.0, 0.0, -1.0},
        {"a", {Key::a}, Action::press, -1.0, 0.0, 0.0},
        {"d", {Key::d}, Action::press, 1.0, 0.0, 0.0},
        {"space", {Key::space}, Action::press, 0.0, 1.0, 0.0},
        {"left_shift", {Key::left_shift}, Action::press, 0.0, -1.0, 0.0},
        {"w and s cancel", {Key::w, Key::s}, Action::press, 0.0, 0.0, 0.0},
        {"w d", {Key::w, Key::d}, Action::press, H, 0.0, H},
        {"a left_shift", {Key::a, Key::left_shift}, Action::press, -H, -H, 0.0},
        {"w d space", {Key::w, Key::d, Key::space}, Action::press, T, T, T},
        {"s a left_shift", {Key::s, Key::a, Key::left_shift}, Action::press, -T, -T, -T},
        {"all six", {Key::w, Key::s, Key::a, Key::d, Key::space, Key::left_shift}, Action::press,
         0.0, 0.0, 0.0},
        {"w on repeat", {Key::w}, Action::repeat, 0.0, 0.0, 0.0},
        {"right_shift moves nothing", {Key::right_shift}, Action::press, 0.0, 0.0, 0.0},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Bitwise checks mean the normalised result must produce exactly these doubles, and
        // cancelled axes must come out as +0.0.
        input = InputState{};
        auto& w = scripted_window::state();
        w.keys.fill(Action::release);
        for (Key k : c.down) w.setKey(k, c.action);
        input.update(scripted_window::handle());
        const auto dir = input.cameraMoveDir();
        // Only left_shift moves down, and a repeat does not count as held, so "w on repeat" and
        // "right_shift moves nothing" both expect zero.
        EXPECT_EQ(bits(dir[0]), bits(c.d0)) << dir[0];
        EXPECT_EQ(bits(dir[1]), bits(c.d1)) << dir[1];
        EXPECT_EQ(bits(dir[2]), bits(c.d2)) << dir[2];
    }
}

TEST_F(InputTest, EscapeLatchesShouldClose) {
    // Trace: release, repeat, press, release, release gives false, false, true, true, true, so a
    // repeat never sets the flag and a press sets it for good.
    const std::vector<Action> escape = {Action::release, Action::repeat, Action::press,
                                        Action::release, Action::release};
    const std::vector<bool> expected = {false, false, true, true, true};
    for (std::size_t f = 0; f < escape.size(); ++f) {
        frame({Key::escape}, escape[f]);
        EXPECT_EQ(input.should_close, expected[f]) << "frame " << f;
    }
}

TEST_F(InputTest, ActionFlagsLastOneFramePerPress) {
    struct FlagCase {
        Key key;
        // A pointer to member lets one loop check each key against its own flag.
        bool InputState::*flag;
    };
    const FlagCase cases[] = {
        {Key::r, &InputState::reset_camera},
        {Key::F1, &InputState::toggle_wireframe},
        {Key::F2, &InputState::toggle_pipeline},
    };
    const std::vector<Action> actions = {Action::press, Action::press, Action::release,
                                         Action::press, Action::repeat};
    // A flag is raised only on the frame of a press edge: a second held press, a release, and a
    // repeat after a press all leave it false.
    const std::vector<bool> expected = {true, false, false, true, false};
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(std::string(scripted_window::keyName(c.key)));
        input = InputState{};
        for (std::size_t f = 0; f < actions.size(); ++f) {
            frame({c.key}, actions[f]);
            EXPECT_EQ(input.*c.flag, expected[f]) << "frame " << f;
            // Exactly one flag is up on a raising frame, so no key sets another key's flag.
            int raised = int{input.reset_camera} + int{input.toggle_wireframe} + int{input.toggle_pipeline};
            EXPECT_EQ(raised, expected[f] ? 1 : 0) << "frame " << f;
        }
    }
}

TEST_F(InputTest, CursorDeltasStartFromOrigin) {
    auto& w = scripted_window::state();
    const std::vector<glfw_stub::CursorPos> cursor = {{10.0, -4.0}, {13.5, -4.0}, {13.5, 2.0}};
    // A default record's previous cursor is the origin, so the first delta equals the first
    // position, 10,-4; the next is 13.5-10 = 3.5 and 0.
    const std::vector<std::pair<double, double>> delta = {{10.0, -4.0}, {3.5, 0.0}, {0.0, 6.0}};
    for (std::size_t f = 0; f < cursor.size(); ++f) {
        w.cursor = cursor[f];
        frame({});
        EXPECT_EQ(input.mouse.x, cursor[f].x);
        EXPECT_EQ(input.mouse.y, cursor[f].y);
        EXPECT_EQ(input.mouse.dx, delta[f].first) << "frame " << f;
        EXPECT_EQ(input.mouse.dy, delta[f].second) << "frame " << f;
    }
}

TEST_F(InputTest, OrbitDeltaOnlyWhileRightButtonIsPressed) {
    struct ButtonCase {
        glfw_stub::MouseButton button;
        Action action;
        bool left, right, middle;
    };
    const ButtonCase cases[] = {
        {glfw_stub::MouseButton::right, Action::press, false, true, false},
        {glfw_stub::MouseButton::right, Action::repeat, false, false, false},
        {glfw_stub::MouseButton::left, Action::press, true, false, false},
        {glfw_stub::MouseButton::middle, Action::press, false, false, true},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << static_cast<int>(c.button) << " action "
                                        << static_cast<int>(c.action));
        // The double is reset per case so that the previous case's button is not still held.
        scripted_window::reset();
        input = InputState{};
        auto& w = scripted_window::state();
        w.setButton(c.button, c.action);
        w.cursor = {7.0, -2.0};
        frame({});
        EXPECT_EQ(input.mouse.left_pressed, c.left);
        EXPECT_EQ(input.mouse.right_pressed, c.right);
        EXPECT_EQ(input.mouse.middle_pressed, c.middle);
        // Orbiting follows the right button only, and a repeat on it counts as not pressed.
        EXPECT_EQ(input.camera_orbit, c.right);
        const auto orbit = input.cameraOrbitDelta();
        // The cursor moves from the origin to 7,-2 in this first frame, so while orbiting the
        // orbit delta equals that cursor delta.
        EXPECT_EQ(orbit[0], c.right ? 7.0 : 0.0);
        EXPECT_EQ(orbit[1], c.right ? -2.0 : 0.0);
    }
}

TEST_F(InputTest, ModifiersPollTheRightKeyOnlyWhenTheLeftIsUp) {
    struct ModCase {
        const char* name;
        std::vector<Key> down;
        std::uint8_t mods;
        // Total getKey calls: the baseline of 27, less one for each left modifier held, since its
        // right-hand partner is then not polled.
        std::size_t key_polls;
        std::size_t right_shift_polls, right_control_polls, right_alt_polls;
    };
    const ModCase cases[] = {
        {"none", {}, 0b000, 27, 1, 1, 1},
        {"left_shift", {Key::left_shift}, 0b001, 26, 0, 1, 1},
        {"right_shift", {Key::right_shift}, 0b001, 27, 1, 1, 1},
        {"right_control", {Key::right_control}, 0b010, 27, 1, 1, 1},
        {"left_control left_alt", {Key::left_control, Key::left_alt}, 0b110, 25, 1, 0, 0},
        {"right_alt", {Key::right_alt}, 0b100, 27, 1, 1, 1},
        {"all left", {Key::left_shift, Key::left_control, Key::left_alt}, 0b111, 24, 0, 0, 0},
    };
    for (const ModCase& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_window::reset();
        input = InputState{};
        auto& w = scripted_window::state();
        // No reset of the key array is needed beyond scripted_window::reset, which starts every
        // key released.
        for (Key k : c.down) w.setKey(k, Action::press);
        input.update(scripted_window::handle());
        EXPECT_EQ(modsByte(input), c.mods);
        EXPECT_EQ(w.get_key_calls, c.key_polls);
        EXPECT_EQ(w.keyPolls(Key::right_shift), c.right_shift_polls);
        EXPECT_EQ(w.keyPolls(Key::right_control), c.right_control_polls);
        EXPECT_EQ(w.keyPolls(Key::right_alt), c.right_alt_polls);
        // Modifier short-circuiting changes only getKey counts: one event poll, one cursor read
        // and three button reads happen in every case.
        EXPECT_EQ(w.poll_events_calls, 1u);
        EXPECT_EQ(w.get_cursor_pos_calls, 1u);
        EXPECT_EQ(w.get_mouse_button_calls, 3u);
    }
    // Releasing clears the bits again.
    frame({});
    EXPECT_EQ(modsByte(input), 0u);
}

// A default record's event list has no storage, so deinit neither allocates nor frees through the
// allocator.
TEST_F(InputTest, DeinitOfTheDefaultRecordFreesNothing) {
    base::CountingAllocator counting(base::mallocAllocator());
    input.deinit(counting.allocator());
    EXPECT_EQ(counting.allocations(), 0u);
    EXPECT_EQ(counting.frees(), 0u);
}

TEST_F(InputTest, UpdateEmptiesTheEventListKeepingItsStorage) {
    base::CountingAllocator counting(base::mallocAllocator());
    const base::Allocator a = counting.allocator();
    // Nothing in the product fills the list, so the test gives it storage.
    auto storage = a.alloc<vorn_input::InputEvent>(16);
    ASSERT_TRUE(storage.has_value());
    for (std::uint32_t i = 0; i < 9; ++i) {
        vorn_input::InputEvent& e = (*storage)[i];
        e.tag = vorn_input::InputEvent::Tag::char_input;
        // Each event gets a different payload value, so the entries are distinguishable.
        e.payload.char_input = 0x41 + i;
    }
    // Nine events in storage for sixteen, so a length of zero alone would not show that the
    // capacity is kept.
    input.events = {.items = storage->data(), .len = 9, .capacity = storage->size()};
    // Allocations counted from here on can only come from the updates below.
    const std::size_t allocations = counting.allocations();

    frame({Key::w});
    frame({});

    EXPECT_EQ(input.events.len, 0u);
    // update drops the events by zeroing the length while keeping the same buffer and capacity,
    // and allocates nothing.
    EXPECT_EQ(input.events.items, storage->data());
    EXPECT_EQ(input.events.capacity, 16u);
    EXPECT_EQ(counting.allocations(), allocations);

    // The whole capacity goes, not only the length.
    input.deinit(a);
    // One free with no live bytes left shows the whole sixteen-element block was returned, after
    // which deinit nulls the pointer and zeroes the capacity.
    EXPECT_EQ(counting.frees(), 1u);
    EXPECT_EQ(counting.liveBytes(), 0u);
    EXPECT_EQ(input.events.items, nullptr);
    EXPECT_EQ(input.events.capacity, 0u);
}

// The event vocabulary's codes: keys at their GLFW key codes, buttons and
// tags numbered from 0, and the modifier bits read through the byte.
TEST(InputVocabulary, CodesCarryTheirNumbers) {
    using vorn_input::InputEvent;
    using vorn_input::Key;  // not the window layer's
    using vorn_input::KeyMods;
    using vorn_input::MouseButton;
    struct Code {
        const char* name;
        std::uint32_t actual;
        std::uint32_t expected;
    };
    const auto modsByteOf = [](KeyMods m) -> std::uint32_t { return std::bit_cast<std::uint8_t>(m); };
// The stringised member names the failing code in the message.
#define CODE(member, value) {#member, static_cast<std::uint32_t>(member), value}
    const Code codes[] = {
        CODE(Key::a, 65), CODE(Key::b, 66), CODE(Key::c, 67), CODE(Key::d, 68), CODE(Key::e, 69),
        CODE(Key::f, 70), CODE(Key::q, 81), CODE(Key::r, 82), CODE(Key::s, 83), CODE(Key::w, 87),
        CODE(Key::x, 88), CODE(Key::z, 90), CODE(Key::space, 32), CODE(Key::escape, 256), CODE(Key::enter, 257),
        CODE(Key::tab, 258), CODE(Key::left_shift, 340), CODE(Key::right_shift, 344), CODE(Key::left_ctrl, 341),
        CODE(Key::right_ctrl, 345), CODE(Key::left_alt, 342), CODE(Key::right_alt, 346), CODE(Key::up, 265),
        CODE(Key::down, 264), CODE(Key::left, 263), CODE(Key::right, 262), CODE(Key::f1, 290),
        CODE(Key::f2, 291), CODE(Key::f3, 292), CODE(Key::f4, 293), CODE(Key::f5, 294), CODE(Key::f12, 301),
        CODE(MouseButton::left, 0), CODE(MouseButton::right, 1), CODE(MouseButton::middle, 2),
        CODE(InputEvent::Tag::key_press, 0), CODE(InputEvent::Tag::key_release, 1),
        CODE(InputEvent::Tag::key_repeat, 2), CODE(InputEvent::Tag::mouse_move, 3),
        CODE(InputEvent::Tag::mouse_press, 4), CODE(InputEvent::Tag::mouse_release, 5),
        CODE(InputEvent::Tag::mouse_scroll, 6), CODE(InputEvent::Tag::char_input, 7),
        {"KeyMods{}", modsByteOf(KeyMods{}), 0b000},
        {"KeyMods.shift", modsByteOf(KeyMods{.shift = true}), 0b001},
        {"KeyMods.control", modsByteOf(KeyMods{.control = true}), 0b010},
        {"KeyMods.alt", modsByteOf(KeyMods{.alt = true}), 0b100},
    };
#undef CODE
    for (const Code& c : codes) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(InputDeathTest, SlotBeyondSevenBitsStops) {
    const InputState input{};
    // Slot 128 is the first value that needs an eighth bit; the death test expects the process to
    // abort with this message on stderr.
    EXPECT_EXIT(static_cast<void>(input.isKeyJustPressed(128)), testing::KilledBySignal(SIGABRT),
                "key slot out of range");
}

}  // namespace
