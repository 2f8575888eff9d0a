/*
 * Maps the collection's hot keys onto an X11 key grabber. Connect wraps the handler so that each
 * press, reported from the grabber's thread, is posted to the main thread and runs only while this
 * object lives. Register translates the modifier bits and the virtual key into X11 values before
 * grabbing.
 */
#include "schedule/GlobalHotKeys.h"

#include "engine/run/MainThread.h"
#include "platform/VirtualKeys.h"
#include "platform/X11KeyGrabber.h"

namespace qb {

std::unique_ptr<GlobalHotKeys> GlobalHotKeys::Connect(MainThread& mainThread,
                                                      std::function<void(int id)> onHotKey,
                                                      std::string* error) {
    std::unique_ptr<GlobalHotKeys> keys(new GlobalHotKeys());
    auto handler = std::make_shared<std::function<void(int)>>(std::move(onHotKey));
    keys->grabber_ = X11KeyGrabber::Connect(
        [&mainThread, handler, alive = keys->alive_](int id) {
            mainThread.post([handler, alive, id] {
                // alive_ is read and cleared only on the main thread, so a press posted before
                // destruction does nothing when it runs later.
                if (*alive) (*handler)(id);
            });
        },
        error);
    if (!keys->grabber_) return nullptr;
    return keys;
}

GlobalHotKeys::~GlobalHotKeys() {
    *alive_ = false;
    grabber_.reset();  // ends the reader thread: no press is posted after this
}

bool GlobalHotKeys::Register(int id, std::uint32_t key, std::uint32_t modifiers) {
    std::uint16_t x11 = 0;
    if (modifiers & kHotKeyAlt) x11 |= kX11Alt;
    if (modifiers & kHotKeyCtrl) x11 |= kX11Control;
    if (modifiers & kHotKeyShift) x11 |= kX11Shift;
    return grabber_->Grab(id, VirtualKeyToKeysym(key), x11, nullptr);
}

void GlobalHotKeys::Unregister(int id) {
    grabber_->Ungrab(id);
}

}  // namespace qb
