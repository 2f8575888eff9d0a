#pragma once
// E-mail addresses as the alert settings hold them: a comma-separated list whose entries
// are a bare address ("ann@example.org") or a display name followed by the address in
// angle brackets ("Ann Smith <ann@example.org>", "\"Smith, Ann\" <ann@example.org>").

#include <string>
#include <vector>

namespace qb {

struct MailAddress {
    std::string displayName;  // may be empty; never holds control characters
    std::string address;      // the mailbox itself, as used in the SMTP envelope
};

// Parses `text`. Commas inside double quotes or angle brackets do not separate entries;
// empty entries are skipped. False with a reason in `error` when an entry is not an
// address: an address with blanks, control characters, quotes or angle brackets could
// change the SMTP commands it is written into, so it is refused, not sent.
bool ParseMailAddressList(const std::string& text, std::vector<MailAddress>& result,
                          std::string& error);

// The entry as a header field value: the bare address, or the display name (quoted, or
// as RFC 2047 encoded words when it is not ASCII) followed by "<address>".
std::string FormatMailAddress(const MailAddress& entry);

// `text` as RFC 2047 "B" encoded words in UTF-8, each at most 75 characters, separated
// by a folding line break (CR LF and a blank). Multi-byte characters are never split.
std::string EncodeMailHeaderWords(const std::string& text);

// Standard Base64 (RFC 4648) without line breaks.
std::string Base64Encode(const std::string& data);

}  // namespace qb
