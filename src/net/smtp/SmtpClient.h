#pragma once
// Sends one plain-text e-mail over SMTP (RFC 5321): EHLO (HELO when EHLO is refused),
// STARTTLS whenever the server offers it, AUTH LOGIN when asked for and offered, then
// the envelope and the message. Nothing is queued or retried.
//
// Transport security: when the server offers STARTTLS the mail always goes encrypted,
// and a certificate that cannot be verified ends the attempt, so the password never
// travels in the clear where encryption was possible. A server with a self-signed
// certificate is trusted by naming that certificate (or its private authority) as a PEM
// file in `trustedCaFile`, or by adding it to the system store (update-ca-certificates).

#include <string>

namespace qb {

constexpr int kSmtpDefaultTimeoutMs = 30000;

struct SmtpServerSettings {
    std::string host;
    int port = 25;
    bool authUse = false;
    std::string user;
    std::string password;
    // PEM file with certificates trusted besides the system store; may be empty.
    std::string trustedCaFile;
    // For the connection and for each reply, each on its own.
    int timeoutMs = kSmtpDefaultTimeoutMs;
};

struct SmtpMail {
    std::string to;    // comma-separated list, see ParseMailAddressList
    std::string from;  // one entry of the same form
    std::string subject;
    std::string body;  // lines end with LF (CR LF is taken as well)
};

// True when the server accepted the message for delivery. Otherwise false with a
// readable reason in `error` (never holding the password): the server down or not
// answering in time, a refused login, a refused sender or recipient, a broken
// connection, a certificate that is not trusted, no recipient at all.
bool SendSmtpMail(const SmtpServerSettings& server, const SmtpMail& mail, std::string& error);

// The alert mailer's call: the settings as the alert options hold them, the default
// time-out and only the system's trusted certificates. `error`, when given, receives the
// reason of a failure.
bool SendEmail(const std::string& to, const std::string& from, const std::string& subject,
               const std::string& password, const std::string& user, bool authUse,
               const std::string& host, int port, const std::string& body,
               std::string* error = nullptr);

}  // namespace qb
