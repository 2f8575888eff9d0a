#pragma once
// The exit confirmation: says that scheduled tasks stop running with the program and
// asks whether to exit, with "Don't show this message again".

#include <QDialog>

class QCheckBox;

namespace qb {

class TShutdownForm final : public QDialog {
    Q_OBJECT
  public:
    explicit TShutdownForm(QWidget* parent = nullptr);
    bool DontShowAgain() const;

    // Asks, when "StartupConfirmShutdown" wants that, and stores the check box with a Yes.
    // True when the program may end.
    static bool ConfirmExit(QWidget* parent);

  private:
    QCheckBox* dontShow_;
};

}  // namespace qb
