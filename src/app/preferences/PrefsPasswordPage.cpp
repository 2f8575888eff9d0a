// "Task Password": the password that protects tasks using the defaults. It can be changed
// only by someone who types the current one.

#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>

#include "app/preferences/PrefsForm.h"
#include "common/language.h"

namespace qb {

QWidget* MakePasswordPage(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    // Copied once when the page is built, and the typed current password is compared with this
    // copy. With an empty stored password, the empty field already matches.
    const std::string stored = b.Initial().TaskDefaults.Password;
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    auto make = [](const QString& name, const QString& accessible) {
        auto* edit = new QLineEdit;
        edit->setEchoMode(QLineEdit::Password);
        OptionBindings::Name(edit, name, accessible);
        return edit;
    };
    QLineEdit* current =
        make(QStringLiteral("CurrentPasswordEdit"), QStringLiteral("Current password"));
    auto* change = new QCheckBox(QStringLiteral("Change password:"));
    OptionBindings::Name(change, QStringLiteral("ChangePasswordCheck"), change->text());
    QLineEdit* fresh = make(QStringLiteral("NewPasswordEdit"), QStringLiteral("New password"));
    QLineEdit* confirm =
        make(QStringLiteral("ConfirmPasswordEdit"), QStringLiteral("Confirm password"));
    auto* reminder =
        new QLineEdit(QString::fromStdString(b.Initial().TaskDefaults.PasswordReminder));
    OptionBindings::Name(reminder, QStringLiteral("PasswordReminderEdit"),
                         QStringLiteral("Reminder phrase"));
    layout->addRow(QStringLiteral("Current password:"), current);
    layout->addRow(change);
    layout->addRow(QStringLiteral("New password:"), fresh);
    layout->addRow(QStringLiteral("Confirm password:"), confirm);
    layout->addRow(
        new QLabel(QStringLiteral("Reminder phrase (to be shown if you forget your password):")));
    layout->addRow(reminder);

    auto matches = [current, stored] { return current->text().toStdString() == stored; };
    // The change check box is usable only while the typed password matches; the new, confirm and
    // reminder fields also need the box ticked.
    auto update = [=] {
        change->setEnabled(matches());
        const bool editable = matches() && change->isChecked();
        for (QWidget* w : {static_cast<QWidget*>(fresh), static_cast<QWidget*>(confirm),
                           static_cast<QWidget*>(reminder)})
            w->setEnabled(editable);
    };
    QObject::connect(current, &QLineEdit::textChanged, page, update);
    QObject::connect(change, &QCheckBox::toggled, page, update);
    // Sets the starting enabled state before anything is typed.
    update();

    form.AddCheck([&form, matches, change, fresh, confirm] {
        // Passes when no change is requested or when both new entries agree; an empty new password
        // with an empty confirmation also passes.
        if (!matches() || !change->isChecked() || fresh->text() == confirm->text()) return true;
        // On a mismatch, the sub-page and the new password field are brought forward before the
        // message, and returning false stops accept().
        form.ShowPage(TPrefsForm::TaskDefaults, TPrefsForm::TaskPassword);
        fresh->setFocus();
        QMessageBox::critical(
            &form, QString::fromStdString(GetLangString("Error", "strError")),
            QString::fromStdString(GetLangString(
                "The two \"Tasks Protection\" passwords entries do not match. Please reenter "
                "passwords.",
                "strPreferencesPasswordEntriesDoNotMatch")));
        return false;
    });
    b.Add([matches, change, fresh, reminder](TOptions& o) {
        // Without a matching current password and a ticked box, the stored password and reminder
        // stay as they were.
        if (!matches() || !change->isChecked()) return;
        o.TaskDefaults.Password = fresh->text().toStdString();
        o.TaskDefaults.PasswordReminder = reminder->text().toStdString();
    });
    return page;
}

}  // namespace qb
