/*
 * Builds and sends the test message of the e-mail settings. EmailSettingsOf copies the
 * application's stored defaults into a task's e-mail settings. SendTestEmailNow copies those
 * settings into an SMTP server description, adds the trusted certificate file from the options and
 * the TLS policy mapped from the encryption setting, and sends the fixed body with SendSmtpMail.
 * The body and the outcome texts are looked up through GetLangString by their keys.
 */
#include "engine/log/TestEmail.h"

#include "common/language.h"
#include "engine/storage/ConnectionEncryption.h"
#include "model/settings/Settings.h"
#include "model/task/TaskSettingGroups.h"
#include "net/smtp/SmtpClient.h"

namespace qb {

std::string TestEmailBody() {
    return GetLangString(
        "If you see this text in your email client - \nthe test message from Quillbarrow "
        "delivered successfully!",
        "strEmailTest");
}

TEmailSettings EmailSettingsOf(const TTaskDefaults& defaults) {
    TEmailSettings settings;
    settings.UseDefault = false;
    settings.SmtpServer = defaults.EmailSmtpServer;
    settings.SmtpServerPort = defaults.EmailSmtpServerPort;
    settings.SmtpServerAuthUse = defaults.EmailSmtpServerAuthUse;
    settings.SmtpServerAuthUser = defaults.EmailSmtpServerAuthUser;
    settings.SmtpServerAuthPassword = defaults.EmailSmtpServerAuthPassword;
    // The stored encryption is kept as a name and turned into a policy by its position in
    // EncryptionPolicyNames; a name not in that list (IndexOf below 0) falls back to
    // epRequiredForPassword.
    const int encryption = EncryptionPolicyNames().IndexOf(defaults.EmailSmtpServerEncryption);
    settings.SmtpServerEncryption =
        encryption >= 0 ? TEncryptionPolicy(encryption) : epRequiredForPassword;
    settings.To = defaults.EmailTo;
    settings.From = defaults.EmailFrom;
    settings.Subject = defaults.EmailSubject;
    return settings;
}

bool SendTestEmailNow(const TEmailSettings& settings, const std::string& to, std::string* error) {
    SmtpServerSettings server;
    server.host = settings.SmtpServer;
    server.port = settings.SmtpServerPort;
    server.authUse = settings.SmtpServerAuthUse;
    server.user = settings.SmtpServerAuthUser;
    server.password = settings.SmtpServerAuthPassword;
    // The certificate file does not come from `settings`: it is read from the global options at
    // each send.
    server.trustedCaFile = Options()->Performance.TrustedCertificatesFile;
    server.encryption = TlsPolicyOf(settings.SmtpServerEncryption);
    // The reason is collected locally and copied out only on failure and only when `error` is not
    // null, so on success the caller's string is left untouched.
    std::string reason;
    const bool sent = SendSmtpMail(
        server, SmtpMail{to, settings.From, settings.Subject, TestEmailBody()}, reason);
    if (!sent && error) *error = reason;
    return sent;
}

std::string TestEmailSentText() {
    return GetLangString(
        "It seems that email was successfully sent. Please check your mailbox using your "
        "foworite email client to !",
        "strEmailCheckMailbox");
}

std::string TestEmailFailedText() {
    return GetLangString("Email can't be sent!", "strEmailCantSend");
}

}  // namespace qb
