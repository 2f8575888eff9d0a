/*
 * Shows a modal password dialog for a task: a line edit that hides what is typed, OK and Cancel,
 * and a Reminder button that shows the stored reminder text in a message box. Ask builds the
 * dialog, runs it and copies the typed text out only when OK was chosen.
 */
#include "app/properties/PasswordPrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/properties/TaskPage.h"

namespace qb {

PasswordPrompt::PasswordPrompt(const QString& taskName, const std::string& reminder,
                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Tr("Task Password", "strPasswordPromptTitle"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        Tr("The task \"%1\" is protected. Please enter its password:", "strPasswordPromptText")
            .arg(taskName),
        this));
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    Name(edit_, "EditPassword", QStringLiteral("Password"));
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Because of HelpRole this button neither accepts nor rejects the dialog; it only shows the
    // reminder.
    QPushButton* remind =
        buttons->addButton(Tr("Reminder", "strPasswordReminder"), QDialogButtonBox::HelpRole);
    Name(remind, "ButtonReminder", QStringLiteral("Reminder"));
    // With no reminder, the button stays visible but disabled.
    remind->setEnabled(!reminder.empty());
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The reminder is converted once and captured by value, so the lambda does not depend on the
    // caller's string.
    const QString reminderText = QString::fromStdString(reminder);
    connect(remind, &QPushButton::clicked, this, [this, reminderText] {
        QMessageBox::information(this, Tr("Reminder", "strPasswordReminder"), reminderText);
    });
}

std::string PasswordPrompt::Password() const {
    return edit_->text().toStdString();
}

bool PasswordPrompt::Ask(QWidget* parent, const QString& taskName, const std::string& reminder,
                         std::string& password) {
    PasswordPrompt prompt(taskName, reminder, parent);
    // On cancel, `password` is left as it was and false is returned.
    if (prompt.exec() != QDialog::Accepted) return false;
    password = prompt.Password();
    return true;
}

}  // namespace qb
