#pragma once
// A box that takes the key combination the user presses as a task hot key: the stored
// 16-bit form (key code in the low byte; 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt).

#include <QLineEdit>
#include <cstdint>

namespace qb {

class HotKeyEdit final : public QLineEdit {
    Q_OBJECT
  public:
    explicit HotKeyEdit(QWidget* parent = nullptr);
    std::uint16_t Shortcut() const { return shortcut_; }
    void SetShortcut(std::uint16_t shortcut);

    // The combination as text ("Ctrl+Alt+B"); empty for none.
    static QString Text(std::uint16_t shortcut);
    // The key code of a Qt key; 0 for a key a hot key cannot use.
    static std::uint8_t KeyCodeOf(int qtKey);

  signals:
    void ShortcutChanged(std::uint16_t shortcut);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::uint16_t shortcut_ = 0;
};

}  // namespace qb
