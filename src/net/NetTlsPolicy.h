#pragma once
// When a connection to an FTP or mail server must be encrypted (explicit TLS: FTP's
// AUTH TLS, SMTP's STARTTLS). Whatever the policy, a server that offers encryption and
// then refuses to start it is a downgrade, and the connection fails.

namespace qb {

enum class TlsPolicy {
    // Encryption is required whenever a password will be sent, and used when offered
    // otherwise: the default of new tasks and of the e-mail options.
    RequiredForPassword,
    Required,     // no encryption, no connection
    WhenOffered,  // plain text where the server offers no encryption (with a warning
                  // when a password goes that way)
    Never,        // plain text even where encryption is offered
};

// Whether a connection that sends a password (or not) may only go encrypted.
bool TlsRequired(TlsPolicy policy, bool sendsPassword);

}  // namespace qb
