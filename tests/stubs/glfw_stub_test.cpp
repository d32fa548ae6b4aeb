/*
 * Tests that glfw_stub's hint, key, action and mouse-button enumerations carry GLFW's numeric
 * codes, and that window creation and every query return one fixed answer whatever their
 * arguments. The query test repeats its checks over three rounds, with destroy, a late hint and
 * terminate run inside each round. This shows that no call changes what later calls return.
 */
#include "stubs/glfw_stub.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

using glfw_stub::Action;
using glfw_stub::Key;
using glfw_stub::MouseButton;
using glfw_stub::Window;
using glfw_stub::WindowHint;

// The keys the query test passes to getKey: the same eighteen members whose codes the table below
// checks.
constexpr Key kAllKeys[] = {Key::a,     Key::w,           Key::s,          Key::d,           Key::q,
                            Key::e,     Key::r,           Key::F1,         Key::F2,          Key::F12,
                            Key::space, Key::escape,      Key::left_shift, Key::right_shift, Key::left_control,
                            Key::right_control, Key::left_alt, Key::right_alt};

// Every code of the four enumerations, against GLFW's published values.
TEST(GlfwStub, CodesCarryGlfwValues) {
    // Each row keeps the member's spelling next to both numbers, so a failing expectation names
    // the code that is off.
    struct Code {
        const char* name;
        std::int32_t actual;
        std::int32_t glfw;
    };
// #member turns the qualified name into text, such as "Key::a", and the cast reads the
// enumerator's underlying number for comparison with the literal beside it.
#define CODE(member, value) {#member, static_cast<std::int32_t>(member), value}
    const Code codes[] = {
        CODE(WindowHint::client_api, 0x22001),
        CODE(WindowHint::resizable, 0x20003),
        CODE(WindowHint::no_api, 0),
        CODE(Key::a, 65),
        CODE(Key::w, 87),
        CODE(Key::s, 83),
        CODE(Key::d, 68),
        CODE(Key::q, 81),
        CODE(Key::e, 69),
        CODE(Key::r, 82),
        CODE(Key::F1, 290),
        CODE(Key::F2, 291),
        CODE(Key::F12, 301),
        CODE(Key::space, 32),
        CODE(Key::escape, 256),
        CODE(Key::left_shift, 340),
        CODE(Key::right_shift, 344),
        CODE(Key::left_control, 341),
        CODE(Key::right_control, 345),
        CODE(Key::left_alt, 342),
        CODE(Key::right_alt, 346),
        CODE(Action::release, 0),
        CODE(Action::press, 1),
        CODE(Action::repeat, 2),
        CODE(MouseButton::left, 0),
        CODE(MouseButton::right, 1),
        CODE(MouseButton::middle, 2),
    };
#undef CODE
    // EXPECT_EQ does not stop the test, so one run reports every mismatched row, each tagged with
    // its name.
    for (const Code& c : codes) EXPECT_EQ(c.actual, c.glfw) << c.name;
}

// createWindow ignores its arguments: both calls return the same handle.
TEST(GlfwStub, CreateWindowAlwaysGivesTheAllOnesHandle) {
    glfw_stub::Monitor monitor;
    const auto a = glfw_stub::createWindow(1280, 720, "Vorn", nullptr);
    // Width 0, a negative height, an empty title and a non-null monitor still succeed.
    const auto b = glfw_stub::createWindow(0, -5, "", &monitor);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    // bit_cast reads the pointer's bits as an integer so they can be compared with all ones, ~0.
    EXPECT_EQ(std::bit_cast<std::uintptr_t>(*a), ~std::uintptr_t{0});
    EXPECT_EQ(*a, *b);
}

TEST(GlfwStub, EveryQueryGivesItsFixedAnswer) {
    ASSERT_TRUE(glfw_stub::init().has_value());
    glfw_stub::windowHint(WindowHint::client_api, WindowHint::no_api);
    glfw_stub::windowHint(WindowHint::resizable, true);
    Window* window = *glfw_stub::createWindow(640, 480, "small", nullptr);
    // A second, made-up address shows that the native-window getters ignore which window they are
    // given.
    Window* other = reinterpret_cast<Window*>(std::uintptr_t{0x1000});

    // Each round after the first runs after destroy, a hint on a created window and terminate, so
    // all three rounds must give identical answers.
    for (int round = 0; round < 3; ++round) {
        glfw_stub::pollEvents();
        // Comparing the raw 64 bits with zero tells +0.0 from -0.0, which a floating-point ==
        // would treat as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(glfw_stub::getTime()), 0u);  // +0.0 exactly
        EXPECT_FALSE(Window::shouldClose(window));
        for (Key key : kAllKeys) EXPECT_EQ(Window::getKey(window, key), Action::release);
        for (MouseButton b : {MouseButton::left, MouseButton::right, MouseButton::middle})
            EXPECT_EQ(Window::getMouseButton(window, b), Action::release);
        const auto cursor = Window::getCursorPos(window);
        EXPECT_EQ(cursor.x, 0.0);
        EXPECT_EQ(cursor.y, 0.0);
        const auto fb = Window::getFramebufferSize(window);
        // The window was made at 640×480 but reports 1280×720, so the framebuffer size is fixed
        // and not taken from createWindow.
        EXPECT_EQ(fb.width, 1280);
        EXPECT_EQ(fb.height, 720);
        for (Window* w : {window, other}) {
            EXPECT_EQ(glfw_stub::getWin32Window(w), nullptr);
            EXPECT_EQ(glfw_stub::getX11Window(w), nullptr);
            EXPECT_EQ(glfw_stub::getWaylandWindow(w), nullptr);
            EXPECT_EQ(glfw_stub::getCocoaWindow(w), nullptr);
        }
        EXPECT_EQ(glfw_stub::getX11Display(), nullptr);
        EXPECT_EQ(glfw_stub::getWaylandDisplay(), nullptr);
        // Destroying, hinting after creation and stopping change nothing.
        Window::destroy(window);
        glfw_stub::windowHint(WindowHint::resizable, false);
        glfw_stub::terminate();
    }
}

}  // namespace
