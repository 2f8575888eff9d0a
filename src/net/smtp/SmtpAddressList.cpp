/*
 * Parses and formats e-mail address lists. ParseMailAddressList splits the text at commas outside
 * double quotes and angle brackets. ParseEntry then turns each piece into an optional display name
 * and an address, refusing any address with blanks, control characters, quotes, angle brackets,
 * commas or backslashes. FormatMailAddress writes an entry back as a header value: plain, quoted
 * with backslash escapes, or as encoded words when the name is not ASCII. EncodeMailHeaderWords
 * builds those words on Base64Encode, which uses OpenSSL's block encoder.
 */
#include "net/smtp/SmtpAddressList.h"

#include <openssl/evp.h>

#include "common/Text.h"
#include "common/Utils.h"

namespace qb {

namespace {

// Any byte of 0x80 or above counts, so every UTF-8 name with a non-ASCII character is written as
// encoded words.
bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Control characters (line breaks above all) of a display name become blanks, so a name
// can never start a header line of its own.
std::string WithoutControls(const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += (c < 32 || c == 127) ? ' ' : char(c);
    return Trim(out);
}

bool IsValidAddress(const std::string& a) {
    // An address is refused when it is empty or longer than 254 bytes.
    if (a.empty() || a.size() > 254) return false;
    for (unsigned char c : a)
        if (c <= 32 || c == 127 || c == '<' || c == '>' || c == '"' || c == ',' || c == '\\')
            return false;
    return true;
}

// A quoted display name "..." with its backslash escapes undone.
std::string Unquote(const std::string& s) {
    // A name that is not wrapped in double quotes is returned unchanged, backslashes included.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        // A backslash drops and the next character is kept, so "\"a\\\"b\"" gives a"b. The check i
        // + 2 < size keeps a backslash that stands just before the closing quote.
        if (s[i] == '\\' && i + 2 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

bool ParseEntry(const std::string& raw, MailAddress& entry, std::string& error) {
    const std::string text = Trim(raw);
    std::size_t open = text.rfind('<');
    if (open == std::string::npos) {
        entry.address = text;
    } else {
        std::size_t close = text.find('>', open);
        // Anything but blanks after the closing '>' makes the entry invalid.
        if (close == std::string::npos || !Trim(text.substr(close + 1)).empty()) {
            error = "\"" + WithoutControls(text) + "\" is not a valid e-mail address.";
            return false;
        }
        entry.displayName = WithoutControls(Unquote(Trim(text.substr(0, open))));
        entry.address = Trim(text.substr(open + 1, close - open - 1));
    }
    if (!IsValidAddress(entry.address)) {
        error = "\"" + WithoutControls(text) + "\" is not a valid e-mail address.";
        return false;
    }
    return true;
}

}  // namespace

bool ParseMailAddressList(const std::string& text, std::vector<MailAddress>& result,
                          std::string& error) {
    result.clear();
    std::string current;
    bool quoted = false;
    bool bracketed = false;
    // Blank pieces are skipped, so "a@x,, b@y," gives two entries. Returns false, with `error` set
    // by ParseEntry, on the first bad entry.
    auto flush = [&]() {
        if (Trim(current).empty()) {
            current.clear();
            return true;
        }
        MailAddress entry;
        if (!ParseEntry(current, entry, error)) return false;
        result.push_back(entry);
        current.clear();
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Inside quotes, an escape and the character after it are copied together. This way an
        // escaped '"' cannot end the quoted part.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        // A '"' inside angle brackets is kept as text and does not start quoting.
        if (c == '"' && !bracketed)
            quoted = !quoted;
        else if (c == '<' && !quoted)
            bracketed = true;
        else if (c == '>' && !quoted)
            bracketed = false;
        else if (c == ',' && !quoted && !bracketed) {
            if (!flush()) return false;
            continue;
        }
        current += c;
    }
    // An unclosed quote or bracket at the end makes the remaining text one invalid entry.
    if (quoted || bracketed) {
        error = "\"" + WithoutControls(Trim(current)) + "\" is not a valid e-mail address.";
        return false;
    }
    return flush();
}

std::string Base64Encode(const std::string& data) {
    // The extra byte holds the NUL that EVP_EncodeBlock writes after its output. For 5 input
    // bytes, 9 are reserved and 8 are kept.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    out.resize(std::size_t(n));
    return out;
}

std::string EncodeMailHeaderWords(const std::string& text) {
    // 45 bytes give 60 Base64 characters: with "=?UTF-8?B?" and "?=" 72 in all.
    constexpr std::size_t kChunk = 45;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Each word carries at most 45 input bytes, which is 60 Base64 characters.
        std::size_t end = std::min(text.size(), pos + kChunk);
        // Step back over continuation bytes so a character stays in one word.
        while (end < text.size() && end > pos + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        // Words after the first start on a folded line of CR LF and a blank.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64Encode(text.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string FormatMailAddress(const MailAddress& entry) {
    if (entry.displayName.empty()) return entry.address;
    const std::string name = WithoutControls(entry.displayName);
    if (!IsAscii(name)) return EncodeMailHeaderWords(name) + " <" + entry.address + ">";
    // A name with any of these characters is quoted with '"' and '\\' escaped. For example, Smith,
    // Ann becomes "\"Smith, Ann\" <address>".
    bool special = name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos;
    if (!special) return name + " <" + entry.address + ">";
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + entry.address + ">";
}

}  // namespace qb
