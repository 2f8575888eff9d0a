/*
 * A read-only line edit that records one key press as a 16-bit shortcut. The low byte is a key
 * code, and the Shift, Ctrl and Alt bits sit above it. keyPressEvent turns a key into a code
 * through KeyCodeOf, adds the modifier bits, and calls SetShortcut, which stores the shortcut,
 * shows it through Text and emits ShortcutChanged. Backspace with no modifier clears the shortcut,
 * and Tab moves the focus on as usual.
 */
#include "app/properties/HotKeyEdit.h"

#include <QKeyEvent>

namespace qb {

namespace {

// These bits sit above the low byte, so a key code of up to 0xFF never collides with them.
constexpr std::uint16_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

struct NamedKey {
    int qtKey;
    std::uint8_t code;
    const char* name;
};

// Keys other than letters, digits and function keys.
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Space, 0x20, "Space"},   {Qt::Key_PageUp, 0x21, "PgUp"},
    {Qt::Key_PageDown, 0x22, "PgDn"}, {Qt::Key_End, 0x23, "End"},
    {Qt::Key_Home, 0x24, "Home"},     {Qt::Key_Left, 0x25, "Left"},
    {Qt::Key_Up, 0x26, "Up"},         {Qt::Key_Right, 0x27, "Right"},
    {Qt::Key_Down, 0x28, "Down"},     {Qt::Key_Insert, 0x2D, "Ins"},
    {Qt::Key_Delete, 0x2E, "Del"},    {Qt::Key_Pause, 0x13, "Pause"},
};

}  // namespace

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Letters and digits use the Qt key value itself, which equals the character's code. F keys count
// up from 0x70; for example, F5 gives 0x74 and F24 gives 0x87. Any other unmatched key gives 0.
std::uint8_t HotKeyEdit::KeyCodeOf(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint8_t>(qtKey);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<std::uint8_t>(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<std::uint8_t>(0x70 + (qtKey - Qt::Key_F1));
    for (const NamedKey& k : kNamedKeys)
        if (k.qtKey == qtKey) return k.code;
    return 0;
}

// Modifiers are always written in the order Ctrl, Alt, Shift; for example, 0x4000 | 0x74 gives
// "Ctrl+F5". A code with no known name is shown as "#" followed by its decimal value.
QString HotKeyEdit::Text(std::uint16_t shortcut) {
    const std::uint8_t code = shortcut & 0xFF;
    if (code == 0) return {};
    QString text;
    if (shortcut & kCtrl) text += QStringLiteral("Ctrl+");
    if (shortcut & kAlt) text += QStringLiteral("Alt+");
    if (shortcut & kShift) text += QStringLiteral("Shift+");
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return text + QChar(code);
    if (code >= 0x70 && code <= 0x87) return text + QStringLiteral("F%1").arg(code - 0x70 + 1);
    for (const NamedKey& k : kNamedKeys)
        if (k.code == code) return text + QLatin1String(k.name);
    return text + QStringLiteral("#%1").arg(code);
}

void HotKeyEdit::SetShortcut(std::uint16_t shortcut) {
    shortcut_ = shortcut;
    setText(Text(shortcut));
    // Emits the signal even when the value is unchanged.
    emit ShortcutChanged(shortcut);
}

void HotKeyEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        QLineEdit::keyPressEvent(event);  // moving on, not a hot key
        return;
    }
    // Backspace with a modifier falls through; KeyCodeOf returns 0 for it, so it is ignored.
    if (key == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        SetShortcut(0);
        return;
    }
    const std::uint8_t code = KeyCodeOf(key);
    if (code == 0) return;  // a modifier alone, or a key hot keys cannot use
    std::uint16_t shortcut = code;
    if (event->modifiers() & Qt::ShiftModifier) shortcut |= kShift;
    if (event->modifiers() & Qt::ControlModifier) shortcut |= kCtrl;
    if (event->modifiers() & Qt::AltModifier) shortcut |= kAlt;
    SetShortcut(shortcut);
}

}  // namespace qb
