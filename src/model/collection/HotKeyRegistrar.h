#pragma once
// System-wide hot keys as the task collection needs them: register a key with its
// modifiers under a number, and release it again. The desktop session's implementation
// (X11 key grabs) is installed by the user interface; without one, every registration
// fails, as it does on a session that offers no global shortcuts.

#include <cstdint>

namespace qb {

// The modifiers of a registered hot key.
constexpr std::uint32_t kHotKeyAlt = 1;
constexpr std::uint32_t kHotKeyCtrl = 2;
constexpr std::uint32_t kHotKeyShift = 4;

// The number under which the show-main-window hot key is registered; the task hot keys
// use 0 to 99.
constexpr int kShowWindowHotKeyId = 9999;
// The number a candidate key is tried under and released again. Not the show-window
// number: releasing that would silently drop the show-window hot key.
constexpr int kHotKeyProbeId = 9998;

struct HotKeyChord {
    std::uint32_t Key = 0;        // the key code (low byte of the shortcut)
    std::uint32_t Modifiers = 0;  // kHotKeyAlt | kHotKeyCtrl | kHotKeyShift
    bool operator==(const HotKeyChord&) const = default;
};

// Splits a stored 16-bit shortcut (key code in the low byte; 0x2000 Shift, 0x4000 Ctrl,
// 0x8000 Alt) into its key and the hot-key modifiers.
HotKeyChord ShortcutToKeyAndModifiers(std::uint16_t shortcut);

class HotKeyRegistrar {
  public:
    virtual ~HotKeyRegistrar() = default;
    // Registers the key under `id` (replacing nothing: the caller unregisters first).
    // False when the system refuses it, for example because another program holds it.
    virtual bool Register(int id, std::uint32_t key, std::uint32_t modifiers) = 0;
    // Releases `id`; nothing when it is not registered.
    virtual void Unregister(int id) = 0;
};

// Installs the session's registrar (not owned; it must outlive its installation).
// Null uninstalls it.
void InstallHotKeyRegistrar(HotKeyRegistrar* registrar);
// The installed registrar, or null while none is.
HotKeyRegistrar* InstalledHotKeyRegistrar();

}  // namespace qb
