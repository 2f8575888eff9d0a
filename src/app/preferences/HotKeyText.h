#pragma once
// The stored 16-bit shortcut (key code in the low byte as the desktop's virtual key codes
// number them; 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) and Qt's key sequences.

#include <QKeySequence>
#include <cstdint>

namespace qb {

// Letters, digits and F1-F24 with their modifiers; 0 for a key the shortcut cannot hold.
std::uint16_t KeySequenceToShortcut(const QKeySequence& sequence);
QKeySequence ShortcutToKeySequence(std::uint16_t shortcut);

}  // namespace qb
