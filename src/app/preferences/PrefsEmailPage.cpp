// "Email Settings": the mail server and addresses alerts use, with a test message sent
// with the values in the fields.

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>

#include "app/preferences/PrefsForm.h"
#include "app/preferences/TestEmailSender.h"
#include "model/task/TaskEnums.h"
#include "model/task/TaskSettingGroups.h"

namespace qb {

// Every control is made through the form's bindings, so its value reaches the options only through
// Result() at OK; the test button reads the controls directly instead.
QWidget* MakeEmailSettingsPage(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    QLineEdit* server = b.Text(
        QStringLiteral("SmtpServerEdit"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailSmtpServer; });
    // The spin box holds the port to the range 1 to 65535.
    QSpinBox* port = b.Number(
        QStringLiteral("SmtpPortSpin"), 1, 65535,
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailSmtpServerPort; });
    QCheckBox* auth = b.Check(
        QStringLiteral("Perform SMTP Authentication (RFC 2554)"), QStringLiteral("SmtpAuthCheck"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailSmtpServerAuthUse; });
    QLineEdit* user = b.Text(
        QStringLiteral("SmtpUserEdit"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailSmtpServerAuthUser; });
    QLineEdit* password = b.Text(
        QStringLiteral("SmtpPasswordEdit"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailSmtpServerAuthPassword; }, true);
    // The stored value is the policy's name, not the shown text; a stored name not in the list
    // shows the first item.
    QComboBox* encryption = b.Choice(
        QStringLiteral("SmtpEncryptionCombo"),
        {{QStringLiteral("Required when a password is sent"), "RequiredForPassword"},
         {QStringLiteral("Required"), "Required"},
         {QStringLiteral("When offered (plain text otherwise)"), "WhenOffered"},
         {QStringLiteral("Never (plain text)"), "Never"}},
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailSmtpServerEncryption; });
    QLineEdit* to = b.Text(
        QStringLiteral("EmailToEdit"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailTo; });
    QLineEdit* from = b.Text(
        QStringLiteral("EmailFromEdit"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailFrom; });
    QLineEdit* subject = b.Text(
        QStringLiteral("EmailSubjectEdit"),
        [](TOptions & o) -> auto& { return o.TaskDefaults.EmailSubject; });
    layout->addRow(QStringLiteral("SMTP Server:"), server);
    layout->addRow(QStringLiteral("Port:"), port);
    layout->addRow(auth);
    layout->addRow(QStringLiteral("User name:"), user);
    layout->addRow(QStringLiteral("Password:"), password);
    layout->addRow(QStringLiteral("Encryption (TLS):"), encryption);
    layout->addRow(QStringLiteral("To:"), to);
    layout->addRow(QStringLiteral("From:"), from);
    layout->addRow(QStringLiteral("Subject:"), subject);
    // User name and password can be edited only while authentication is on; their texts are kept
    // and still written back when it is off.
    auto syncAuth = [auth, user, password] {
        user->setEnabled(auth->isChecked());
        password->setEnabled(auth->isChecked());
    };
    QObject::connect(auth, &QCheckBox::toggled, page, syncAuth);
    // Called once so the box's initial state is applied before any toggle.
    syncAuth();

    auto* test = new QPushButton(QStringLiteral("Send Test &Email"));
    OptionBindings::Name(test, QStringLiteral("SendTestEmailButton"), test->text());
    layout->addRow(test);
    // The test uses the fields as they stand, unsaved, with UseDefault set to false.
    QObject::connect(test, &QPushButton::clicked, page, [=] {
        TEmailSettings settings;
        settings.UseDefault = false;
        // Only the server name is trimmed; user, password and addresses are sent as typed.
        settings.SmtpServer = server->text().trimmed().toStdString();
        settings.SmtpServerPort = port->value();
        settings.SmtpServerAuthUse = auth->isChecked();
        settings.SmtpServerAuthUser = user->text().toStdString();
        settings.SmtpServerAuthPassword = password->text().toStdString();
        // The chosen policy name is looked up in EncryptionPolicyNames; a name it does not hold
        // falls back to epRequiredForPassword.
        const int policy =
            EncryptionPolicyNames().IndexOf(encryption->currentData().toString().toStdString());
        settings.SmtpServerEncryption =
            policy >= 0 ? TEncryptionPolicy(policy) : epRequiredForPassword;
        settings.From = from->text().toStdString();
        settings.Subject = subject->text().toStdString();
        // The recipient is the To field; the dialog's window and the button are passed along with
        // the settings.
        SendTestEmailInBackground(page->window(), test, settings, to->text().toStdString());
    });
    return page;
}

}  // namespace qb
