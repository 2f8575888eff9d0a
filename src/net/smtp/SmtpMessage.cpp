/*
 * Builds the bytes of an alert mail for SMTP. ComposeMailMessage writes the headers and normalizes
 * every line end through SplitLines, and it asks NeedsQuotedPrintable whether the body goes as
 * 8-bit text or quoted-printable. MailBodyIs8Bit makes the same choice, so the BODY=8BITMIME
 * announcement and the Content-Transfer-Encoding header agree. NewMailMessageId and MailDateText
 * supply the values that MailContent carries into the Date and Message-ID headers. DotStuffedData
 * then turns the finished message into the DATA block.
 */
#include "net/smtp/SmtpMessage.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Version.h"
#include "common/Utils.h"

namespace qb {

namespace {

// The longest line SMTP carries, not counting its CR LF.
constexpr std::size_t kMaxSmtpLine = 998;

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// CR, LF and CR LF each end one line. Text after the last break is kept, but a final break adds no
// empty line: "a\nb" gives {"a","b"}, "a\n\n" gives {"a",""}, and "" gives nothing.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// Any NUL byte forces quoted-printable, whatever the server offers.
bool NeedsQuotedPrintable(const std::string& body, bool server8Bit) {
    if (body.find('\0') != std::string::npos) return true;
    if (!server8Bit && !IsAscii(body)) return true;
    for (const std::string& line : SplitLines(body))
        if (line.size() > kMaxSmtpLine) return true;
    return false;
}

// RFC 2045 6.7: lines of at most 76 characters, soft breaks "=" at the end.
std::string QuotedPrintable(const std::string& body) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const std::string& line : SplitLines(body)) {
        std::string encoded;
        std::size_t width = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            bool last = i + 1 == line.size();
            std::string piece;
            // A space or tab is encoded at the end of a line, and "=" is always encoded, so the
            // decoder sees no trailing blanks and no false escapes.
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = std::string(1, char(c));
            else
                piece = {'=', hex[c >> 4], hex[c & 15]};
            // The limit is 75 because the soft break "=" makes 76. A three-byte escape is never
            // split: at width 73, "=C3" would reach 76, so the break comes first.
            if (width + piece.size() > 75) {
                encoded += "=\r\n";
                width = 0;
            }
            encoded += piece;
            width += piece.size();
        }
        out += encoded + "\r\n";
    }
    return out;
}

// Subject text without line breaks (they would start a header of their own), encoded
// when it is not ASCII or too long for one header line.
std::string SubjectField(const std::string& subject) {
    std::string flat;
    // Control characters become spaces. Bytes of 128 and above stay, so UTF-8 text survives until
    // the encoding check below.
    for (unsigned char c : subject) flat += (c < 32 || c == 127) ? ' ' : char(c);
    if (IsAscii(flat) && flat.size() <= 900) return flat;
    return EncodeMailHeaderWords(flat);
}

// Only letters, digits, "-" and "." pass. A domain in brackets or with other characters makes the
// caller fall back to another name.
bool IsPlainDomain(const std::string& d) {
    if (d.empty() || d.size() > 253) return false;
    for (unsigned char c : d)
        if (!(std::isalnum(c) || c == '-' || c == '.')) return false;
    return true;
}

}  // namespace

std::string ToCrlfLines(const std::string& text) {
    std::string out;
    for (const std::string& line : SplitLines(text)) out += line + "\r\n";
    return out;
}

std::string MailDateText(std::time_t when) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&when, &t);
    // tm_gmtoff is in seconds east of UTC. For example, 3600 becomes 60 minutes and "+0100", and
    // -19800 becomes "-0530".
    long offset = t.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[64];
    // "% 7" and "% 12" keep the indexes inside the name tables.
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  days[t.tm_wday % 7], t.tm_mday, months[t.tm_mon % 12], t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

std::string NewMailMessageId(const MailAddress& from, std::time_t when) {
    unsigned char random[12] = {};
    // RAND_bytes returns 1 only on success.
    if (RAND_bytes(random, sizeof random) != 1) {
        // Uniqueness matters, secrecy does not: the clock and the address still differ.
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(std::rand());
    }
    char hex[2 * sizeof random + 1];
    for (std::size_t i = 0; i < sizeof random; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    std::string domain;
    std::size_t at = from.address.rfind('@');
    if (at != std::string::npos) domain = from.address.substr(at + 1);
    // If neither the sender's domain nor the computer name is plain, the domain is "localhost".
    if (!IsPlainDomain(domain)) domain = ComputerName();
    if (!IsPlainDomain(domain)) domain = "localhost";
    return "<" + std::string(hex) + "." + std::to_string(static_cast<long long>(when)) + "@" +
           domain + ">";
}

bool MailBodyIs8Bit(const std::string& body, bool server8Bit) {
    return !NeedsQuotedPrintable(body, server8Bit) && !IsAscii(body);
}

std::string ComposeMailMessage(const MailContent& mail, bool server8Bit) {
    std::string to;
    for (const MailAddress& entry : mail.to) {
        if (!to.empty()) to += ",\r\n ";
        to += FormatMailAddress(entry);
    }
    // For example, a plain ASCII body with short lines goes as 8bit even to a server without
    // 8BITMIME. A body with a 1000-byte line always goes as quoted-printable.
    const bool quoted = NeedsQuotedPrintable(mail.body, server8Bit);
    std::string m;
    m += "From: " + FormatMailAddress(mail.from) + "\r\n";
    m += "To: " + to + "\r\n";
    m += "Subject: " + SubjectField(mail.subject) + "\r\n";
    m += "Date: " + MailDateText(mail.sent) + "\r\n";
    m += "Message-ID: " + mail.messageId + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += std::string("Content-Transfer-Encoding: ") + (quoted ? "quoted-printable" : "8bit") +
         "\r\n";
    m += "X-Mailer: " QB_PRODUCT_NAME " " QB_VERSION "\r\n";
    m += "\r\n";
    m += quoted ? QuotedPrintable(mail.body) : ToCrlfLines(mail.body);
    return m;
}

std::string DotStuffedData(const std::string& message) {
    std::string out;
    out.reserve(message.size() + 16);
    bool lineStart = true;
    for (char c : message) {
        // The first byte counts as the start of a line, so ".x" becomes "..x".
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n';
    }
    // The end marker needs a line of its own. An empty message yields just ".\r\n".
    if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
    out += ".\r\n";
    return out;
}

}  // namespace qb
