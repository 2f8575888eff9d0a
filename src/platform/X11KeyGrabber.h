#pragma once
// System-wide keys on an X11 display: each key with its modifiers is grabbed on the root
// window through a connection of our own, so the desktop program and the daemon alike
// receive it whatever window has the focus. A key another client holds is refused, as
// the X server refuses the grab. The lock keys do not matter: every grab is made with
// and without NumLock and CapsLock.
//
// Presses are reported on the grabber's own thread; the key's auto-repeat while it is
// held down is not reported again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace qb {

// X11 modifier bits (the core protocol's masks).
constexpr std::uint16_t kX11Shift = 1 << 0;
constexpr std::uint16_t kX11Control = 1 << 2;
constexpr std::uint16_t kX11Alt = 1 << 3;  // Mod1

class X11KeyGrabber {
  public:
    using PressHandler = std::function<void(int id)>;

    // Connects to `display` (empty: $DISPLAY). Null with the reason in `error` when there
    // is no X11 display to connect to.
    static std::unique_ptr<X11KeyGrabber> Connect(PressHandler onPress, std::string* error,
                                                  const std::string& display = {});
    ~X11KeyGrabber();
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    // Grabs the key of `keysym` with `modifiers` (kX11* bits) under `id`. False with the
    // reason in `error` when the keyboard has no such key or another client holds it.
    bool Grab(int id, std::uint32_t keysym, std::uint16_t modifiers, std::string* error);
    // Releases `id`; nothing when it is not grabbed.
    void Ungrab(int id);

  private:
    struct Grabbed {
        std::uint8_t Keycode = 0;
        std::uint16_t Modifiers = 0;
    };

    X11KeyGrabber(xcb_connection_t* connection, std::uint32_t root, PressHandler onPress);
    void ReadEvents();
    std::vector<std::uint16_t> LockVariants() const;
    std::uint8_t KeycodeOf(std::uint32_t keysym) const;
    void ReleaseGrab(const Grabbed& grab);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    PressHandler onPress_;
    std::uint16_t numLockMask_ = 0;
    std::mutex mutex_;
    std::map<int, Grabbed> grabs_;
    std::uint8_t heldKeycode_ = 0;  // the grabbed key down now (auto-repeat filter)
    int wakeFd_ = -1;
    std::thread reader_;
};

}  // namespace qb
