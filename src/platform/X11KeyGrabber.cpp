/*
 * Grabs chosen keys on an X11 display's root window and reports their presses from a reader
 * thread. Connect opens the connection and finds the root of the requested screen; the constructor
 * learns NumLock's modifier bit and starts ReadEvents, which polls both the connection and an
 * eventfd. Grab and Ungrab change the id-to-grab map under mutex_, which ReadEvents also locks
 * while matching a press. Each grab is issued once per lock-key variant, so NumLock and CapsLock
 * do not stop a match. The destructor releases every grab, wakes the reader through the eventfd,
 * joins it, and only then disconnects.
 */
#include "platform/X11KeyGrabber.h"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace qb {

namespace {

constexpr std::uint16_t kLockMask = XCB_MOD_MASK_LOCK;  // CapsLock
// The modifiers a press must match; the lock keys and others are ignored.
constexpr std::uint16_t kRelevant = kX11Shift | kX11Control | kX11Alt | XCB_MOD_MASK_4;

// xcb replies and events are allocated with malloc, so they are released with free through this
// deleter.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

std::unique_ptr<X11KeyGrabber> X11KeyGrabber::Connect(PressHandler onPress, std::string* error,
                                                      const std::string& display) {
    // An empty display argument falls back to $DISPLAY; an unset or empty value counts as no X11
    // display at all.
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (!name || !*name) {
        // WAYLAND_DISPLAY only chooses the wording of the error; no connection is tried.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (error)
            *error = wayland && *wayland
                         ? "Global hot keys need an X11 session; this Wayland session lets no "
                           "program take keys for the whole desktop."
                         : "Global hot keys need a desktop session with an X11 display.";
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    // xcb_connect returns a connection object even when it fails, which is why it is still
    // disconnected here.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        if (error) *error = std::string("Can't connect to the X11 display ") + name + ".";
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Advances to the screen number parsed from the display name, e.g. ":0.1" gives 1 and skips
    // one screen; a number past the last screen leaves rem at 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        if (error) *error = std::string("The X11 display ") + name + " has no such screen.";
        return nullptr;
    }
    return std::unique_ptr<X11KeyGrabber>(
        new X11KeyGrabber(connection, screens.data->root, std::move(onPress)));
}

X11KeyGrabber::X11KeyGrabber(xcb_connection_t* connection, std::uint32_t root, PressHandler onPress)
    : connection_(connection), root_(root), onPress_(std::move(onPress)) {
    // Which modifier bit NumLock sets on this keyboard.
    const std::uint8_t numLock = KeycodeOf(XK_Num_Lock);
    // The mapping lists keycodes_per_modifier keycodes for each of the 8 modifiers; the row
    // holding NumLock's keycode gives the mask, e.g. row 4 gives 1 << 4 (Mod2). Without a NumLock
    // key the mask stays 0 and only CapsLock variants are grabbed.
    Reply<xcb_get_modifier_mapping_reply_t> mapping(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (mapping && numLock) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i)
                if (codes[modifier * perModifier + i] == numLock)
                    numLockMask_ = static_cast<std::uint16_t>(1u << modifier);
    }
    // The eventfd only wakes the reader from poll at destruction; it exists before the thread
    // starts, so ReadEvents always polls a valid descriptor.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader_ = std::thread([this] { ReadEvents(); });
}

X11KeyGrabber::~X11KeyGrabber() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, grab] : grabs_) ReleaseGrab(grab);
        grabs_.clear();
        xcb_flush(connection_);
    }
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // The reader also ends when the connection goes.
    }
    // Joined before xcb_disconnect, since ReadEvents uses connection_ until it returns.
    if (reader_.joinable()) reader_.join();
    ::close(wakeFd_);
    xcb_disconnect(connection_);
}

// Two or four masks: none and CapsLock, plus NumLock and NumLock with CapsLock when NumLock has a
// bit. A grab made with each of them matches whatever state those locks are in.
std::vector<std::uint16_t> X11KeyGrabber::LockVariants() const {
    std::vector<std::uint16_t> variants = {0, kLockMask};
    if (numLockMask_) {
        variants.push_back(numLockMask_);
        variants.push_back(numLockMask_ | kLockMask);
    }
    return variants;
}

// Fetches the whole keyboard mapping on each call; returns the first keycode found, searching
// every key's unshifted keysym before any shifted one, and 0 when none matches.
std::uint8_t X11KeyGrabber::KeycodeOf(std::uint32_t keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
    if (!mapping) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    // The unshifted column first, then the shifted one.
    for (int column = 0; column < std::min(perCode, 2); ++column)
        for (int i = 0; i < count; ++i)
            if (syms[i * perCode + column] == keysym)
                return static_cast<std::uint8_t>(setup->min_keycode + i);
    return 0;
}

bool X11KeyGrabber::Grab(int id, std::uint32_t keysym, std::uint16_t modifiers,
                         std::string* error) {
    // A keysym of 0 is refused without asking the server.
    const std::uint8_t keycode = keysym ? KeycodeOf(keysym) : 0;
    if (!keycode) {
        if (error) *error = "The keyboard has no such key.";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // An id already in use is refused, not replaced; Ungrab it first to change its key.
    if (grabs_.count(id)) {
        if (error) *error = "The hot key number is in use.";
        return false;
    }
    // Masked with kRelevant, the same mask ReadEvents applies to a press's state, so the stored
    // value compares directly.
    const Grabbed grab{keycode, static_cast<std::uint16_t>(modifiers & kRelevant)};
    std::vector<std::uint16_t> done;
    for (std::uint16_t variant : LockVariants()) {
        // Each variant is checked synchronously; on the first refusal the variants already taken
        // are ungrabbed, so no partial grab remains.
        xcb_generic_error_t* failure = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, grab.Modifiers | variant,
                                              keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (failure) {
            std::free(failure);
            for (std::uint16_t undo : done)
                xcb_ungrab_key(connection_, keycode, root_, grab.Modifiers | undo);
            xcb_flush(connection_);
            if (error) *error = "Another program holds this key.";
            return false;
        }
        done.push_back(variant);
    }
    // Recorded only after every variant succeeded.
    grabs_[id] = grab;
    return true;
}

// Callers hold mutex_ and flush afterwards; numLockMask_ is set only in the constructor, so these
// are the same variants Grab used.
void X11KeyGrabber::ReleaseGrab(const Grabbed& grab) {
    for (std::uint16_t variant : LockVariants())
        xcb_ungrab_key(connection_, grab.Keycode, root_, grab.Modifiers | variant);
}

void X11KeyGrabber::Ungrab(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = grabs_.find(id);
    if (found == grabs_.end()) return;
    ReleaseGrab(found->second);
    xcb_flush(connection_);
    grabs_.erase(found);
}

// Drains every queued event, then sleeps in poll: with no timeout normally, 50 ms while a release
// awaits its possible repeat press.
void X11KeyGrabber::ReadEvents() {
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // While a key is held the server repeats it as a release and a press with the same
    // time. A release is therefore taken as real only when no such press follows at once.
    bool releasePending = false;
    xcb_timestamp_t releaseTime = 0;
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
            Reply<xcb_generic_event_t> event(raw);
            // The top bit of response_type marks events sent through SendEvent; masking it treats
            // those like real ones.
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_KEY_RELEASE) {
                const auto* release = reinterpret_cast<xcb_key_release_event_t*>(raw);
                // Only a release of the currently held grabbed key can start a repeat check; other
                // releases are ignored.
                if (release->detail == heldKeycode_) {
                    releasePending = true;
                    releaseTime = release->time;
                }
                continue;
            }
            if (type != XCB_KEY_PRESS) continue;
            const auto* press = reinterpret_cast<xcb_key_press_event_t*>(raw);
            // Example: a release at time 1000 followed by a press of the same key at 1000 or 1001
            // is auto-repeat and dropped; a press at 1002 counts as new.
            if (releasePending && press->detail == heldKeycode_ && press->time - releaseTime <= 1) {
                releasePending = false;  // a repeat of the held key
                continue;
            }
            releasePending = false;
            int id = -1;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Modifiers must be equal, so Ctrl+Shift+K does not fire a Ctrl+K grab; if several
                // grabs match, the last id in map order wins.
                for (const auto& [grabId, grab] : grabs_)
                    if (grab.Keycode == press->detail &&
                        grab.Modifiers == (press->state & kRelevant))
                        id = grabId;
            }
            // Only a matched press becomes the held key; 0 turns the repeat filter off.
            heldKeycode_ = id < 0 ? 0 : press->detail;
            // Called outside the lock on the reader thread, so the handler may call Grab or Ungrab
            // without deadlock.
            if (id >= 0 && onPress_) onPress_(id);
        }
        // A broken connection ends the thread; the destructor still joins it.
        if (xcb_connection_has_error(connection_)) return;
        fds[0].revents = fds[1].revents = 0;
        const int ready = ::poll(fds, 2, releasePending ? 50 : -1);
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (ready < 0) continue;
        if (ready == 0) {  // nothing followed the release: the key is up
            releasePending = false;
            heldKeycode_ = 0;
        }
        // A readable wake descriptor means the destructor is running; checked after the timeout
        // case so the held state is reset first.
        if (fds[1].revents) return;
    }
}

}  // namespace qb
