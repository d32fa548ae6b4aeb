/*
 * Checks the scripted window double that the other suites rely on. One test follows a whole
 * start-up, three frames and shutdown through the glfw_stub calls and checks what the double
 * records: the call log, the hints, the createWindow arguments and the per-key poll counts. It
 * also shows that time_script values are served before the fixed time and that an on_poll_events
 * hook can change state between frames. A second test forces createWindow to fail and checks that
 * reset clears every flag and counter.
 */
#include "fakes/scripted_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glfw_stub::Action;
using glfw_stub::Key;
using glfw_stub::Window;
using glfw_stub::WindowHint;

// Other suites script the application through this double; its scripting
// must do what its header promises.
TEST(ScriptedWindowTest, ScriptsStartUpClockFramesAndShutdown) {
    scripted_window::reset();
    auto& w = scripted_window::state();
    w.record_log = true;
    w.time = 9.0;
    // getTime serves these in order and falls back to time, 9.0, once they run out.
    w.time_script = {0.0, 0.5, 0.25};
    // The hook fires on the second poll, since escape reads release after the first poll and press
    // after the second, so n counts from zero.
    w.on_poll_events = [](std::size_t n) {
        auto& s = scripted_window::state();
        if (n == 1) {
            s.setKey(Key::escape, Action::press);
            // A zero framebuffer height is set here and read back after the loop.
            s.framebuffer = {640, 0};
        }
    };

    ASSERT_TRUE(glfw_stub::init().has_value());
    glfw_stub::windowHint(WindowHint::client_api, WindowHint::no_api);
    glfw_stub::windowHint(WindowHint::resizable, true);
    const auto window = glfw_stub::createWindow(1280, 720, "Vorn", nullptr);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(*window, scripted_window::handle());

    std::vector<double> times;
    std::vector<Action> escape;
    for (int frame = 0; frame < 3; ++frame) {
        times.push_back(glfw_stub::getTime());
        glfw_stub::pollEvents();
        escape.push_back(Window::getKey(*window, Key::escape));
    }
    times.push_back(glfw_stub::getTime());
    EXPECT_EQ(times, (std::vector<double>{0.0, 0.5, 0.25, 9.0}));
    EXPECT_EQ(escape, (std::vector<Action>{Action::release, Action::press, Action::press}));
    EXPECT_EQ(Window::getFramebufferSize(*window).height, 0);
    // Pressing escape does not make the double report that the window should close.
    EXPECT_FALSE(Window::shouldClose(*window));
    Window::destroy(*window);
    glfw_stub::terminate();

    const std::vector<std::string> expected = {
        "init", "windowHint(client_api, no_api)", "windowHint(resizable, true)",
        "createWindow(1280,720,Vorn,null)",
        "getTime", "pollEvents", "getKey(escape)",
        "getTime", "pollEvents", "getKey(escape)",
        "getTime", "pollEvents", "getKey(escape)",
        "getTime", "getFramebufferSize", "shouldClose", "destroy", "terminate",
    };
    EXPECT_EQ(w.log, expected);
    EXPECT_EQ(w.hints, (std::vector<scripted_window::HintCall>{
                           {.hint = WindowHint::client_api, .value = WindowHint::no_api},
                           {.hint = WindowHint::resizable, .value = true}}));
    ASSERT_EQ(w.create_window.size(), 1u);
    EXPECT_EQ(w.create_window[0].width, 1280);
    EXPECT_EQ(w.create_window[0].height, 720);
    EXPECT_EQ(w.create_window[0].title, "Vorn");
    // The double records whether the title it was given was terminated.
    EXPECT_TRUE(w.create_window[0].title_terminated);
    EXPECT_EQ(w.create_window[0].monitor, nullptr);
    EXPECT_EQ(w.keyPolls(Key::escape), 3u);
    EXPECT_EQ(w.foreign_handle_calls, 0u);
}

TEST(ScriptedWindowTest, CreateWindowFailsOnRequestAndResetForgetsEverything) {
    scripted_window::reset();
    auto& w = scripted_window::state();
    w.fail_create_window = true;
    const auto window = glfw_stub::createWindow(1, 2, "x", nullptr);
    ASSERT_FALSE(window.has_value());
    // A forced failure is reported as OutOfMemory, and the call is still counted.
    EXPECT_EQ(window.error(), base::Error::OutOfMemory);
    EXPECT_EQ(w.create_window_calls, 1u);
    // A null handle counts as a foreign handle.
    Window::getKey(nullptr, Key::w);
    EXPECT_EQ(w.foreign_handle_calls, 1u);

    // reset clears the same state object, so the reference w stays valid and shows the cleared
    // fields.
    scripted_window::reset();
    EXPECT_FALSE(w.fail_create_window);
    EXPECT_EQ(w.create_window_calls, 0u);
    EXPECT_TRUE(w.create_window.empty());
    EXPECT_EQ(w.get_key_calls, 0u);
    EXPECT_TRUE(glfw_stub::createWindow(1, 2, "x", nullptr).has_value());
}

}  // namespace
