#include "model/collection/ShowWindowHotKey.h"

#include "model/collection/HotKeyRegistrar.h"
#include "model/settings/Settings.h"

namespace qb {

bool RegisterShowWindowHotKey(const TStartupOptions& options) {
    HotKeyRegistrar* registrar = InstalledHotKeyRegistrar();
    if (registrar) registrar->Unregister(kShowWindowHotKeyId);
    if (!options.StartupHotKeyUse || options.StartupHotKey == 0) return true;
    if (!registrar) return false;
    const HotKeyChord chord = ShortcutToKeyAndModifiers(options.StartupHotKey);
    return registrar->Register(kShowWindowHotKeyId, chord.Key, chord.Modifiers);
}

}  // namespace qb
