#pragma once
// The ask dialog of a task run: a white header with the task's name, what happened and
// a picture of it, the message (scrolling when long), and a centred row of buttons
// chosen by letters:
//   "C" Continue 6, "I" Ignore 5, "K" Skip 7, "O" OK 6, "R" Retry 4, "S" Stop 3, "Y" Yes 6.
// Escape presses OK or Stop when one of them is shown; the close box answers 2. The
// dialog opens where the user left the last one (centred the first time in a process).

#include <QDialog>
#include <QString>
#include <string>

class QKeyEvent;

namespace qb {

class TAlertsForm final : public QDialog {
    Q_OBJECT
  public:
    // A dialog for a question of `kind` (0 start ... 6 warning) about `taskName`.
    TAlertsForm(const QString& taskName, int kind, const QString& text, const QString& buttons);

    // Shows the dialog modally and returns the result of the button pressed, 2 for the
    // close box, and 0 without a dialog (a kind above 6).
    static int Ask(const std::string& taskName, int kind, const std::string& text,
                   const std::string& buttons);

    // The left edge of button `index` of `count` in a row across `width` pixels: the
    // buttons are 81 wide, 6 apart, and the row is centred; halves round to even.
    static int ButtonLeft(int width, int count, int index);

  public slots:
    // The close box (and anything else that dismisses the dialog) answers 2.
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qb
