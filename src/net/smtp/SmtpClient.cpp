/*
 * Sends one plain mail over SMTP. SendSmtpMail parses the recipient and sender lists. An
 * SmtpSession then connects, expects the 220 greeting, and says EHLO, or HELO when EHLO is
 * refused. It switches to TLS when the server offers STARTTLS and the policy allows it, and logs
 * in with AUTH LOGIN when login is set up and offered. It then issues MAIL FROM, one RCPT TO per
 * recipient, DATA and QUIT. Each command waits for ReadReply's complete, possibly multi-line
 * reply, and any unexpected code goes through Refused. features_ always reflects the latest EHLO
 * reply, and secure_ records whether TLS is active.
 */
#include "net/smtp/SmtpClient.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <vector>

#include "common/Text.h"
#include "common/Utils.h"
#include "net/NetConnection.h"
#include "net/smtp/SmtpAddressList.h"
#include "net/smtp/SmtpMessage.h"

namespace qb {

namespace {

// Caps the lines of one reply. A longer reply is treated as not SMTP, which bounds memory when a
// server keeps sending continuation lines.
constexpr std::size_t kMaxReplyLines = 1000;

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;  // the texts after the code

    // The reply for a message: code and text on one line, control characters removed.
    std::string Text() const {
        std::string text = std::to_string(code);
        for (const std::string& line : lines) {
            std::string clean;
            for (unsigned char c : line) clean += (c < 32 || c == 127) ? ' ' : char(c);
            clean = Trim(clean);
            if (!clean.empty()) text += " " + clean;
        }
        if (text.size() > 400) text = text.substr(0, 400) + "...";
        return text;
    }
};

struct ServerFeatures {
    bool startTls = false;
    bool authLogin = false;
    bool eightBitMime = false;
};

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Worked example: "AUTH PLAIN LOGIN" becomes " PLAIN LOGIN ". Padding with blanks makes " LOGIN "
// match only the whole mechanism name, so "LOGINX" would not count.
ServerFeatures FeaturesOf(const SmtpReply& ehlo) {
    ServerFeatures f;
    // The first line is the server's greeting text, the others one extension each.
    for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
        std::string line = Upper(Trim(ehlo.lines[i]));
        if (line == "STARTTLS")
            f.startTls = true;
        else if (line == "8BITMIME")
            f.eightBitMime = true;
        else if (line.starts_with("AUTH ") || line.starts_with("AUTH=")) {
            std::string list = " " + line.substr(5) + " ";
            for (char& c : list)
                if (c == '\t') c = ' ';
            if (list.find(" LOGIN ") != std::string::npos) f.authLogin = true;
        }
    }
    return f;
}

// The name this computer gives in EHLO: its host name when that is a plain domain name,
// else "localhost" (a name with other characters would make the command invalid).
std::string ClientName() {
    // A name is used only if it has 1 to 253 characters, all letters, digits, '-' or '.'.
    std::string name = ComputerName();
    bool plain = !name.empty() && name.size() <= 253;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '-' || c == '.')) plain = false;
    return plain ? name : "localhost";
}

class SmtpSession {
  public:
    SmtpSession(const SmtpServerSettings& server, std::vector<std::string>* warnings)
        : server_(server), warnings_(warnings) {
        // The timeout is set before Connect, so every later read and write of the session is
        // bounded by it.
        conn_.SetTimeoutMs(server.timeoutMs);
    }
    ~SmtpSession() { conn_.Close(); }

    // True when the server took the message; otherwise false with Error() set.
    bool Send(const MailAddress& from, const std::vector<MailAddress>& to, const SmtpMail& mail);
    const std::string& Error() const { return error_; }

  private:
    bool ReadReply(SmtpReply& reply);
    bool Command(const std::string& line, SmtpReply& reply);
    bool Hello(SmtpReply& reply);
    bool SecureConnection();
    bool Login();
    // Ends the exchange politely after a refusal.
    bool Refused(const std::string& what, const SmtpReply& reply);

    // A reference to the caller's settings, so the session must not outlive them. SendSmtpMail
    // keeps the session local for this reason.
    const SmtpServerSettings& server_;
    std::vector<std::string>* warnings_;
    NetConnection conn_;
    bool secure_ = false;
    ServerFeatures features_;
    std::string error_;
};

bool SmtpSession::ReadReply(SmtpReply& reply) {
    reply = SmtpReply{};
    for (;;) {
        std::string line;
        if (!conn_.ReadLine(line)) {
            error_ = conn_.Error();
            return false;
        }
        // Worked example: "250-SIZE 100" is a continuation line and "250 OK" is the last line. A
        // bare "250" is also a last line.
        bool wellFormed = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                          std::isdigit(static_cast<unsigned char>(line[1])) &&
                          std::isdigit(static_cast<unsigned char>(line[2])) &&
                          (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        // stoi only ever sees three checked digits, so the result lies between 0 and 999.
        int code = wellFormed ? std::stoi(line.substr(0, 3)) : 0;
        // Every line of a multi-line reply must carry the code of its first line.
        if (!wellFormed || (reply.code != 0 && code != reply.code) ||
            reply.lines.size() >= kMaxReplyLines) {
            std::string clean;
            for (unsigned char c : line.substr(0, 100))
                clean += (c < 32 || c == 127) ? ' ' : char(c);
            error_ = "The mail server sent a reply that is not SMTP: \"" + clean + "\".";
            // After an unreadable reply the exchange cannot be followed any further, so the
            // connection is dropped rather than ended with QUIT.
            conn_.Close();
            return false;
        }
        reply.code = code;
        // Keeps the text after the code and its separator. A bare "250" keeps an empty text.
        reply.lines.push_back(line.size() > 4 ? line.substr(4) : "");
        if (line.size() == 3 || line[3] == ' ') return true;
    }
}

bool SmtpSession::Command(const std::string& line, SmtpReply& reply) {
    if (!conn_.WriteAll(line + "\r\n")) {
        error_ = conn_.Error();
        return false;
    }
    return ReadReply(reply);
}

bool SmtpSession::Refused(const std::string& what, const SmtpReply& reply) {
    error_ = what + ": " + reply.Text();
    // The outcome is settled: say goodbye without waiting for the answer, which a
    // server that just refused something may never send.
    if (conn_.IsOpen()) conn_.WriteAll("QUIT\r\n");
    conn_.Close();
    return false;
}

bool SmtpSession::Hello(SmtpReply& reply) {
    const std::string name = ClientName();
    if (!Command("EHLO " + name, reply)) return false;
    // Only a 250 answer to EHLO provides the extension list.
    if (reply.code == 250) {
        features_ = FeaturesOf(reply);
        return true;
    }
    // A HELO server announces no extensions, so STARTTLS, login and 8-bit sending are all off.
    features_ = ServerFeatures{};
    if (!Command("HELO " + name, reply)) return false;
    if (reply.code != 250) return Refused("The mail server refused the greeting", reply);
    return true;
}

bool SmtpSession::SecureConnection() {
    SmtpReply reply;
    if (!Command("STARTTLS", reply)) return false;
    // 220 means the server is ready to start TLS. Any other code ends the session.
    if (reply.code != 220)
        return Refused("The mail server offers encryption (STARTTLS) but refused to start it",
                       reply);
    // The handshake is checked against `trustedCaFile`. A failure returns without QUIT, since the
    // connection state is then unknown.
    if (!conn_.StartTls(server_.trustedCaFile)) {
        error_ = "Can't secure the connection to the mail server: " + conn_.Error();
        return false;
    }
    secure_ = true;
    // What the server offered before encryption may have been forged: ask again.
    if (!Command("EHLO " + ClientName(), reply)) return false;
    if (reply.code != 250) return Refused("The mail server refused the greeting", reply);
    features_ = FeaturesOf(reply);
    // Cleared because TLS is already active, so a second STARTTLS is never attempted.
    features_.startTls = false;
    return true;
}

bool SmtpSession::Login() {
    SmtpReply reply;
    const std::string refusal =
        "The mail server refused the login of user \"" + server_.user + "\"";
    // The warning is added only when the connection is not encrypted and the caller collects
    // warnings.
    if (!secure_ && warnings_)
        warnings_->push_back("The password of user \"" + server_.user +
                             "\" is sent to the mail server in plain text (no encryption).");
    // The server answers 334 twice, asking for the user and then the password, each sent in
    // Base64. A final 235 means the login is accepted.
    if (!Command("AUTH LOGIN", reply)) return false;
    if (reply.code != 334) return Refused(refusal, reply);
    if (!Command(Base64Encode(server_.user), reply)) return false;
    if (reply.code != 334) return Refused(refusal, reply);
    if (!Command(Base64Encode(server_.password), reply)) return false;
    if (reply.code != 235) return Refused(refusal, reply);
    return true;
}

bool SmtpSession::Send(const MailAddress& from, const std::vector<MailAddress>& to,
                       const SmtpMail& mail) {
    // Without a connection there is nothing to QUIT, so the connection error is returned directly.
    if (!conn_.Connect(server_.host, server_.port)) {
        error_ = conn_.Error();
        return false;
    }
    SmtpReply reply;
    if (!ReadReply(reply)) return false;
    if (reply.code != 220) return Refused("The mail server did not accept the connection", reply);
    if (!Hello(reply)) return false;
    const TlsPolicy policy = server_.encryption;
    // STARTTLS is attempted only when it is offered and the policy is not Never. A failed attempt
    // ends the send rather than continuing unencrypted.
    if (features_.startTls && policy != TlsPolicy::Never && !SecureConnection()) return false;
    // A login happens only when it is enabled, a user is set and the server offers AUTH LOGIN.
    const bool logsIn = server_.authUse && !server_.user.empty() && features_.authLogin;
    // An unencrypted session stops here when TlsRequired demands encryption for this policy, given
    // whether a password would be sent.
    if (!secure_ && TlsRequired(policy, logsIn)) {
        error_ = "The mail server " + server_.host +
                 " offers no encryption (STARTTLS), and this connection must be encrypted" +
                 (logsIn ? " before the password is sent" : "") +
                 ". To send without encryption, set the e-mail encryption to \"when offered\" "
                 "or \"never\".";
        if (conn_.IsOpen()) conn_.WriteAll("QUIT\r\n");
        conn_.Close();
        return false;
    }
    if (logsIn && !Login()) return false;

    MailContent content;
    content.from = from;
    content.to = to;
    content.subject = mail.subject;
    content.body = mail.body;
    // One timestamp serves both the Date of the message and its Message-ID.
    content.sent = std::time(nullptr);
    content.messageId = NewMailMessageId(from, content.sent);
    const std::string message = ComposeMailMessage(content, features_.eightBitMime);

    std::string mailFrom = "MAIL FROM:<" + from.address + ">";
    // BODY=8BITMIME is declared only when the server announced 8BITMIME and the body needs it.
    if (features_.eightBitMime && MailBodyIs8Bit(mail.body, true)) mailFrom += " BODY=8BITMIME";
    if (!Command(mailFrom, reply)) return false;
    if (reply.code != 250)
        return Refused("The mail server refused the sender \"" + from.address + "\"", reply);
    for (const MailAddress& rcpt : to) {
        if (!Command("RCPT TO:<" + rcpt.address + ">", reply)) return false;
        // 251 means the server accepts the recipient and will forward the mail. One refused
        // recipient ends the whole send.
        if (reply.code != 250 && reply.code != 251)
            return Refused("The mail server refused the recipient \"" + rcpt.address + "\"", reply);
    }
    if (!Command("DATA", reply)) return false;
    if (reply.code != 354) return Refused("The mail server refused the message", reply);
    // The message goes out dot-stuffed. The reply read next is the server's verdict on the whole
    // message.
    if (!conn_.WriteAll(DotStuffedData(message))) {
        error_ = conn_.Error();
        return false;
    }
    if (!ReadReply(reply)) return false;
    if (reply.code != 250) return Refused("The mail server refused the message", reply);
    // The message is handed over: a failing QUIT changes nothing.
    if (conn_.WriteAll("QUIT\r\n")) ReadReply(reply);
    conn_.Close();
    return true;
}

}  // namespace

bool SendSmtpMail(const SmtpServerSettings& server, const SmtpMail& mail, std::string& error,
                  std::vector<std::string>* warnings) {
    std::vector<MailAddress> to;
    std::vector<MailAddress> from;
    // Recipients are parsed before the sender, so a bad recipient list is reported first.
    if (!ParseMailAddressList(mail.to, to, error)) return false;
    if (to.empty()) {
        error = "No recipient address is set.";
        return false;
    }
    if (!ParseMailAddressList(mail.from, from, error)) return false;
    // Exactly one sender address is accepted.
    if (from.size() != 1) {
        error = from.empty() ? "No sender address is set." : "The sender must be a single address.";
        return false;
    }
    // The session lives only for this call, so it cannot outlive `server`.
    SmtpSession session(server, warnings);
    if (session.Send(from.front(), to, mail)) {
        error.clear();
        return true;
    }
    // A server may quote what it was sent in its refusal (found by fuzzing): the reason
    // never carries the password, as sent or in its Base64 form.
    error = MaskSecrets(session.Error(), {server.password, Base64Encode(server.password)});
    return false;
}

// Adapts loose arguments to SendSmtpMail. The host is trimmed, the server timeout and CA file keep
// their defaults, warnings are not collected, and `error` may be null.
bool SendEmail(const std::string& to, const std::string& from, const std::string& subject,
               const std::string& password, const std::string& user, bool authUse,
               const std::string& host, int port, const std::string& body, std::string* error,
               TlsPolicy encryption) {
    SmtpServerSettings server;
    server.encryption = encryption;
    server.host = Trim(host);
    server.port = port;
    server.authUse = authUse;
    server.user = user;
    server.password = password;
    std::string reason;
    bool sent = SendSmtpMail(server, SmtpMail{to, from, subject, body}, reason);
    if (error) *error = reason;
    return sent;
}

}  // namespace qb
