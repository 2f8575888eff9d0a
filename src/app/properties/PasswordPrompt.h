#pragma once
// The prompt for a task's password before its settings are opened, with a button that
// shows the password's reminder when the task has one. The box never echoes.

#include <QDialog>
#include <string>

class QLineEdit;

namespace qb {

class PasswordPrompt final : public QDialog {
    Q_OBJECT
  public:
    PasswordPrompt(const QString& taskName, const std::string& reminder, QWidget* parent = nullptr);
    std::string Password() const;

    // Asks for the password of `taskName`; false when the user cancelled.
    static bool Ask(QWidget* parent, const QString& taskName, const std::string& reminder,
                    std::string& password);

  private:
    QLineEdit* edit_;
};

}  // namespace qb
