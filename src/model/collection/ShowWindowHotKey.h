#pragma once
// The global hot key that brings the main window to the front ("StartupHotKeyUse",
// "StartupHotKey"). Registered under kShowWindowHotKeyId through the installed registrar;
// the window that installed the registrar reacts to it.

namespace qb {

struct TStartupOptions;

// Releases the key and registers it again as `options` ask. True when no key is wanted or
// the key was registered; false when the system (or the lack of a registrar) refuses it.
bool RegisterShowWindowHotKey(const TStartupOptions& options);

}  // namespace qb
