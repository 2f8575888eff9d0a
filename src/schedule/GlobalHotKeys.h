#pragma once
// The session's global hot keys as the task collection registers them: the stored
// virtual-key codes and modifiers mapped to X11 keys and grabbed on the display. A press
// is handed to the main thread, where `onHotKey` gets the number it was registered under.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/collection/HotKeyRegistrar.h"

namespace qb {

class MainThread;
class X11KeyGrabber;

class GlobalHotKeys final : public HotKeyRegistrar {
  public:
    // Null with the reason in `error` when the session offers no global keys (no X11
    // display: a Wayland session or none).
    static std::unique_ptr<GlobalHotKeys> Connect(MainThread& mainThread,
                                                  std::function<void(int id)> onHotKey,
                                                  std::string* error);
    ~GlobalHotKeys() override;

    bool Register(int id, std::uint32_t key, std::uint32_t modifiers) override;
    void Unregister(int id) override;

  private:
    GlobalHotKeys() = default;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // main thread only
    std::unique_ptr<X11KeyGrabber> grabber_;
};

}  // namespace qb
