#include "model/collection/HotKeyRegistrar.h"

#include <atomic>

namespace qb {

namespace {

std::atomic<HotKeyRegistrar*> gRegistrar{nullptr};

}  // namespace

HotKeyChord ShortcutToKeyAndModifiers(std::uint16_t shortcut) {
    HotKeyChord chord;
    chord.Key = shortcut & 0xFFu;
    if (shortcut & 0x8000u) chord.Modifiers |= kHotKeyAlt;
    if (shortcut & 0x4000u) chord.Modifiers |= kHotKeyCtrl;
    if (shortcut & 0x2000u) chord.Modifiers |= kHotKeyShift;
    return chord;
}

void InstallHotKeyRegistrar(HotKeyRegistrar* registrar) {
    gRegistrar.store(registrar);
}

HotKeyRegistrar* InstalledHotKeyRegistrar() {
    return gRegistrar.load();
}

}  // namespace qb
