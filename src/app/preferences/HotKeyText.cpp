/*
 * Converts between Qt key sequences and the stored 16-bit shortcut. Both directions accept the
 * same keys and modifier bits, so a shortcut written by one reads back through the other.
 */
#include "app/preferences/HotKeyText.h"

namespace qb {

// Only the first key of the sequence is used, and modifiers other than Shift, Ctrl and Alt are
// dropped; Ctrl+Shift+F3 gives 0x72 | 0x2000 | 0x4000 = 0x6072.
std::uint16_t KeySequenceToShortcut(const QKeySequence& sequence) {
    if (sequence.isEmpty()) return 0;
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    std::uint16_t code = 0;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        code = static_cast<std::uint16_t>(key);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        code = static_cast<std::uint16_t>(0x70 + (key - Qt::Key_F1));
    if (code == 0) return 0;
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & Qt::ShiftModifier) code |= 0x2000;
    if (mods & Qt::ControlModifier) code |= 0x4000;
    if (mods & Qt::AltModifier) code |= 0x8000;
    return code;
}

QKeySequence ShortcutToKeySequence(std::uint16_t shortcut) {
    // Bits 0x0100 to 0x1000 are ignored; 0x87 is F24 (0x70 + 23).
    const int code = shortcut & 0xFF;
    int key = 0;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        key = code;
    else if (code >= 0x70 && code <= 0x87)
        key = Qt::Key_F1 + (code - 0x70);
    if (key == 0) return {};
    Qt::KeyboardModifiers mods;
    if (shortcut & 0x2000) mods |= Qt::ShiftModifier;
    if (shortcut & 0x4000) mods |= Qt::ControlModifier;
    if (shortcut & 0x8000) mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

}  // namespace qb
