// Global keys on a real X server (Xvfb), pressed with xdotool as a user would: a grabbed
// key reaches us whatever the lock keys, a held key is one press, a key another client
// holds is refused, and a released key is free again.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "XvfbDisplay.h"
#include "platform/ToolProgram.h"
#include "platform/VirtualKeys.h"
#include "platform/X11KeyGrabber.h"

namespace qb {
namespace {

class X11KeyGrabberTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!display_.Available()) GTEST_SKIP() << display_.Reason();
        if (!ToolOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
        std::string error;
        grabber_ = X11KeyGrabber::Connect(
            [this](int id) {
                std::lock_guard<std::mutex> lock(mutex_);
                presses_.push_back(id);
            },
            &error);
        ASSERT_TRUE(grabber_) << error;
    }

    std::vector<int> Presses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return presses_;
    }
    // Waits up to five seconds for `count` presses.
    std::vector<int> WaitForPresses(std::size_t count) {
        for (int i = 0; i < 500 && Presses().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A moment more, to see presses that should not have come.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return Presses();
    }
    static void Xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ToolResult result = RunTool(command);
        ASSERT_TRUE(result.Succeeded()) << result.Errors;
    }

    test::XvfbDisplay display_;
    std::unique_ptr<X11KeyGrabber> grabber_;
    std::mutex mutex_;
    std::vector<int> presses_;
};

TEST_F(X11KeyGrabberTest, GrabbedKeysArriveWithAnyLockKeysAndOnlyThem) {
    std::string error;
    ASSERT_TRUE(grabber_->Grab(3, VirtualKeyToKeysym('B'), kX11Control | kX11Alt, &error)) << error;
    ASSERT_TRUE(grabber_->Grab(9999, VirtualKeyToKeysym(0x77), kX11Shift, &error)) << error;  // F8

    Xdotool({"key", "ctrl+alt+b"});
    Xdotool({"key", "ctrl+b"});  // other modifiers: not ours
    Xdotool({"key", "shift+F8"});
    Xdotool({"key", "Num_Lock", "ctrl+alt+b", "Num_Lock"});
    Xdotool({"key", "Caps_Lock", "shift+F8", "Caps_Lock"});
    EXPECT_EQ(WaitForPresses(4), (std::vector<int>{3, 9999, 3, 9999}));

    grabber_->Ungrab(3);
    Xdotool({"key", "ctrl+alt+b"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Presses().size(), 4u);
}

TEST_F(X11KeyGrabberTest, KeyHeldByAnotherClientIsRefusedUntilReleased) {
    xcb_connection_t* other = xcb_connect(display_.Name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // The other program holds every key with Ctrl, F9 among them.
    std::string error;
    const xcb_setup_t* setup = xcb_get_setup(other);
    for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
        xcb_grab_key(other, 1, root, XCB_MOD_MASK_CONTROL, code, XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));  // round trip

    EXPECT_FALSE(grabber_->Grab(1, XK_F9, kX11Control, &error));
    EXPECT_EQ(error, "Another program holds this key.");
    // Without Ctrl the key is free, and the refused grab left nothing half taken.
    EXPECT_TRUE(grabber_->Grab(2, XK_F9, kX11Control | kX11Alt, &error)) << error;

    xcb_disconnect(other);  // the other program ends: its grabs go with it
    bool grabbed = false;   // once the server has seen it go
    for (int i = 0; i < 200 && !grabbed; ++i) {
        grabbed = grabber_->Grab(1, XK_F9, kX11Control, &error);
        if (!grabbed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(grabbed) << error;
    Xdotool({"key", "ctrl+F9"});
    EXPECT_EQ(WaitForPresses(1), (std::vector<int>{1}));
}

TEST_F(X11KeyGrabberTest, HeldKeyIsOnePressAndUnknownKeysAreRefused) {
    std::string error;
    ASSERT_TRUE(grabber_->Grab(7, VirtualKeyToKeysym(0x75), kX11Alt, &error)) << error;  // F6
    // Held for a second: the server repeats the key, we report it once.
    Xdotool({"keydown", "alt+F6"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Xdotool({"keyup", "alt+F6"});
    Xdotool({"key", "alt+F6"});
    EXPECT_EQ(WaitForPresses(2), (std::vector<int>{7, 7}));

    EXPECT_FALSE(grabber_->Grab(8, VirtualKeyToKeysym(0xFF), kX11Alt, &error));
    EXPECT_EQ(error, "The keyboard has no such key.");
    EXPECT_FALSE(grabber_->Grab(7, XK_F2, 0, &error));  // the number is taken
}

TEST(X11KeyGrabberConnectTest, NoDisplayIsReportedPlainly) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    std::string error;
    EXPECT_FALSE(X11KeyGrabber::Connect([](int) {}, &error));
    EXPECT_NE(error.find("Wayland"), std::string::npos) << error;
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(X11KeyGrabber::Connect([](int) {}, &error));
    EXPECT_NE(error.find("X11 display"), std::string::npos) << error;
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace qb
