#pragma once
// The text of an alert e-mail as it travels over SMTP: RFC 5322 headers, a UTF-8 plain
// text body with CR LF line ends, and the dot-stuffed DATA block.

#include <ctime>
#include <string>
#include <vector>

#include "net/smtp/SmtpAddressList.h"

namespace qb {

struct MailContent {
    MailAddress from;
    std::vector<MailAddress> to;
    std::string subject;
    std::string body;  // lines end with LF, CR LF or CR
    std::time_t sent = 0;
    std::string messageId;  // with its angle brackets
};

// The body's line breaks (LF, CR LF, lone CR) as CR LF, ending with one.
std::string ToCrlfLines(const std::string& text);

// "Sat, 12 Dec 2026 23:29:06 +0100": RFC 5322 date in the local time zone, with English
// day and month names whatever the locale.
std::string MailDateText(std::time_t when);

// A new "<random.time@domain>" identifier; the domain is that of `from` when it has a
// plain one, otherwise this computer's name.
std::string NewMailMessageId(const MailAddress& from, std::time_t when);

// The whole message, headers and body, lines ending with CR LF. The body goes as 8-bit
// text when the server accepts 8-bit data (`server8Bit`) or the body is plain ASCII, and
// when no line is longer than SMTP allows (998 bytes); otherwise quoted-printable, so a
// long line or a server without 8BITMIME never mangles the text.
std::string ComposeMailMessage(const MailContent& mail, bool server8Bit);
// True when ComposeMailMessage sends this body as 8-bit text (the MAIL FROM command then
// announces BODY=8BITMIME).
bool MailBodyIs8Bit(const std::string& body, bool server8Bit);

// `message` (CR LF lines) ready for DATA: a line beginning with "." gets a second one
// (RFC 5321 4.5.2), and the end-of-data line "." follows.
std::string DotStuffedData(const std::string& message);

}  // namespace qb
