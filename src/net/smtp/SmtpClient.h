#pragma once
// Sends one plain-text e-mail over SMTP (RFC 5321): EHLO (HELO when EHLO is refused),
// STARTTLS as the encryption policy asks, AUTH LOGIN when asked for and offered, then
// the envelope and the message. Nothing is queued or retried.
//
// Transport security: unless the policy is Never, a server that offers STARTTLS gets
// the mail encrypted, and a refused STARTTLS or a certificate that cannot be verified
// ends the attempt, so the password never travels in the clear where encryption was
// possible. By default a server without STARTTLS gets no password at all. A server with a
// self-signed certificate is trusted by naming that certificate (or its private authority) as a PEM
// file in `trustedCaFile`, or by adding it to the system store (update-ca-certificates).

#include <string>
#include <vector>

#include "net/NetTlsPolicy.h"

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
    TlsPolicy encryption = TlsPolicy::RequiredForPassword;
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
// `warnings`, when given, receives what the user should know although the mail went:
// a password sent in plain text because the policy allowed it.
bool SendSmtpMail(const SmtpServerSettings& server, const SmtpMail& mail, std::string& error,
                  std::vector<std::string>* warnings = nullptr);

// The alert mailer's call: the settings as the alert options hold them, the default
// time-out and only the system's trusted certificates. `error`, when given, receives the
// reason of a failure.
bool SendEmail(const std::string& to, const std::string& from, const std::string& subject,
               const std::string& password, const std::string& user, bool authUse,
               const std::string& host, int port, const std::string& body,
               std::string* error = nullptr, TlsPolicy encryption = TlsPolicy::RequiredForPassword);

}  // namespace qb
