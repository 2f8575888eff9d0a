// Connecting and logging in: greeting, features, explicit TLS, log-in (directly or
// through the transparent proxy), and protection of the data connections.

#include <cctype>

#include "common/Text.h"
#include "common/Utils.h"
#include "net/NetSocket.h"
#include "net/ftp/FtpClientImpl.h"

namespace qb {

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The text of a reply line without its code, for the log-in message.
std::string MessageText(const std::string& line) {
    if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        (line[3] == ' ' || line[3] == '-'))
        return line.substr(4);
    if (line.size() == 3) return "";
    return line;
}

}  // namespace

bool FtpClient::Impl::Open() {
    loginMessage.clear();
    secure = false;
    protectData = false;
    useMlsd = false;
    featuresKnown = false;
    offersTls = false;
    epsvRefused = false;
    eprtRefused = false;
    error.clear();
    // The transparent proxy is met on the way to the server itself, so the connection
    // goes to the server's own address either way.
    control.SetTimeoutMs(settings.TimeoutMs);
    if (!control.Connect(Trim(settings.Host), settings.Port)) {
        error = "Can't connect to the FTP server: " + control.Error();
        return false;
    }
    FtpReply reply;
    if (!ReadReply(reply)) return false;
    // "Ready in a few minutes": the real greeting follows (a few times at most).
    for (int waits = 0; reply.code == 120 && waits < 10; ++waits)
        if (!ReadReply(reply)) return false;
    if (reply.code != 220) return Refused("The FTP server did not accept the connection", reply);
    for (const std::string& line : reply.lines) loginMessage.push_back(MessageText(line));

    bool featuresRead = false;
    if (!ReadFeatures(featuresRead)) return false;
    if (!SecureControl()) return false;

    if (settings.UseProxy && !settings.ProxyUser.empty() &&
        !LogInAs(settings.ProxyUser, settings.ProxyPassword, "", "the proxy user"))
        return false;
    if (!LogInAs(settings.User, settings.Password, settings.Account, "the user")) return false;
    // Some servers tell their features only to a user who has logged in.
    if (!featuresRead && !ReadFeatures(featuresRead)) return false;
    return ProtectDataConnections();
}

bool FtpClient::Impl::ReadFeatures(bool& understood) {
    FtpReply reply;
    if (!Command("FEAT", reply)) return false;
    understood = reply.code == 211;
    featuresKnown = understood;
    if (!understood) return true;
    bool authTls = false;
    // The lines between the first and the last each name one feature.
    for (std::size_t i = 1; i + 1 < reply.lines.size(); ++i) {
        const std::string feature = Upper(Trim(reply.lines[i]));
        // MLST implies MLSD (RFC 3659); some servers name MLSD besides.
        if (feature.starts_with("MLST") || feature == "MLSD") useMlsd = true;
        if (feature == "AUTH TLS" || (feature.starts_with("AUTH ") &&
                                      (" " + feature + " ").find(" TLS") != std::string::npos))
            authTls = true;
    }
    offersTls = authTls;
    return true;
}

bool FtpClient::Impl::SecureControl() {
    const bool sendsPassword =
        !settings.Password.empty() || (settings.UseProxy && !settings.ProxyPassword.empty());
    const TlsPolicy policy = settings.Encryption;
    if (policy == TlsPolicy::Never) return true;
    const bool required = TlsRequired(policy, sendsPassword);
    const std::string allowPlain =
        " To log in without encryption, set the task's FTP encryption to \"when offered\" or "
        "\"never\" (the password then travels in plain text).";
    if (featuresKnown && !offersTls) {
        if (!required) return true;
        // Its features may leave TLS out; asking costs one line.
    }
    FtpReply reply;
    if (!Command("AUTH TLS", reply)) return false;
    if (reply.code != 234) {
        // A server that names AUTH TLS and then refuses it may have had its offer removed
        // on the way: never fall back to plain text then.
        if (offersTls) {
            error = "The FTP server offers encryption (AUTH TLS) but refused to start it: " +
                    reply.Text() +
                    ". Nothing was sent. If this server has no working TLS, set the task's FTP "
                    "encryption to \"never\" (the password then travels in plain text).";
            return false;
        }
        if (required) {
            error = "The FTP server offers no encryption (AUTH TLS refused: " + reply.Text() +
                    "), and this connection must be encrypted." + allowPlain;
            return false;
        }
        return true;
    }
    if (!control.StartTls(settings.TrustedCaFile)) {
        error = "Can't secure the connection to the FTP server: " + control.Error();
        return false;
    }
    secure = true;
    return true;
}

bool FtpClient::Impl::LogInAs(const std::string& user, const std::string& password,
                              const std::string& account, const std::string& whose) {
    if (!SafeArgument(user) || !SafeArgument(password) || !SafeArgument(account)) return false;
    const std::string refusal =
        "The FTP server refused the log-in of " + whose + " \"" + user + "\"";
    FtpReply reply;
    if (!Command("USER " + user, reply)) return false;
    if (reply.code == 331) {
        for (const std::string& line : reply.lines) loginMessage.push_back(MessageText(line));
        if (!secure && !password.empty())
            events.Warning("The password of " + whose + " \"" + user +
                           "\" is sent to the FTP server in plain text (no encryption).");
        if (!Command("PASS " + password, reply)) return false;
    }
    if (reply.code == 332) {
        if (account.empty())
            return Refused(refusal + " (it asks for an account, and none is set)", reply);
        if (!Command("ACCT " + account, reply)) return false;
    }
    if (reply.Kind() != 2) return Refused(refusal, reply);
    for (const std::string& line : reply.lines) loginMessage.push_back(MessageText(line));
    return true;
}

bool FtpClient::Impl::ProtectDataConnections() {
    if (!secure) return true;
    if (!Simple("PBSZ 0", "The FTP server refused to protect data connections")) return false;
    // Files must not travel in clear text beside an encrypted control connection.
    if (!Simple("PROT P", "The FTP server refused to encrypt data connections")) return false;
    protectData = true;
    return true;
}

}  // namespace qb
