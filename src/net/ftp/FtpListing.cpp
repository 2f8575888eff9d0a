/*
 * Turns the raw text of an FTP folder listing into FtpListEntry values. ParseLines cuts the text
 * at each newline and hands every line to one line parser; ParseMlsdListing uses the MLSD parser,
 * while ParseListListing tries the Unix parser first and the DOS parser only when that fails. Each
 * line parser strips trailing CR and LF itself, rejects "." and ".." and any name that holds '/',
 * and fills the entry only on success. The helpers work on string_views into the line, so text is
 * copied only when a name is stored.
 */
#include "net/ftp/FtpListing.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace qb {

namespace {

// Only space and tab separate words; any other character, including other whitespace, is part of a
// word.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// An empty view is never digits, so an empty word can't pass as a size, day, year or clock.
bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A decimal size; -1 when it is not one or does not fit.
std::int64_t SizeOf(std::string_view s) {
    // IsDigits first rules out signs, blanks and empty text that from_chars would treat
    // differently. A value too large for int64, such as "99999999999999999999", fails in
    // from_chars and gives -1.
    std::int64_t value = -1;
    if (!IsDigits(s)) return -1;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() ? value : -1;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The blank-separated words of a line with where each begins.
struct Word {
    std::string_view text;
    std::size_t begin = 0;
};

// Splitting stops after `most` words, so the rest of the line is left intact. Each word keeps its
// offset, so a name with blanks can be cut from the original line. Example: "a  b" gives {"a", 0}
// and {"b", 3}.
std::vector<Word> WordsOf(std::string_view line, std::size_t most) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < most) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        words.push_back({line.substr(start, i - start), start});
    }
    return words;
}

// The match ignores case, so "Jan", "JAN" and "jan" all count; only three-letter English
// abbreviations do.
bool IsMonth(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() != 3) return false;
    const std::string lower = Lower(word);
    for (std::string_view m : kMonths)
        if (lower == m) return true;
    return false;
}

// "10:15" or "9:05".
bool IsClock(std::string_view word) {
    // Example: "9:05" has its colon at 1 and size 4, so it passes. "10:5" fails the size test, and
    // "123:45" fails because its colon is at 3. The digits are not checked against hour or minute
    // ranges.
    std::size_t colon = word.find(':');
    return colon != std::string_view::npos && colon >= 1 && colon <= 2 &&
           word.size() == colon + 3 && IsDigits(word.substr(0, colon)) &&
           IsDigits(word.substr(colon + 1));
}

bool IsDayOfMonth(std::string_view word) {
    // The length limit applies after IsDigits, so stoi only ever sees one or two digits. "0" and
    // "32" are rejected by the range test.
    if (!IsDigits(word) || word.size() > 2) return false;
    int day = std::stoi(std::string(word));
    return day >= 1 && day <= 31;
}

bool IsYear(std::string_view word) {
    return word.size() == 4 && IsDigits(word);
}

// "2026-01-12" (the ISO style of some ls settings).
bool IsIsoDate(std::string_view word) {
    // The size test runs first, so the fixed positions 4 and 7 are always inside the word.
    return word.size() == 10 && word[4] == '-' && word[7] == '-' && IsDigits(word.substr(0, 4)) &&
           IsDigits(word.substr(5, 2)) && IsDigits(word.substr(8, 2));
}

bool IsDotName(std::string_view name) {
    return name == "." || name == "..";
}

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// The text behind the word `w`, after the one blank that separates it from the name.
// Names may begin with blanks of their own, which only this one blank keeps apart.
std::string_view NameAfter(std::string_view line, const Word& w) {
    // Example: when the time word ends just before "  x", the name is " x". Exactly one blank is
    // skipped, and a word at the very end of the line gives an empty name.
    std::size_t at = w.begin + w.text.size();
    if (at >= line.size()) return {};
    return line.substr(at + 1);
}

}  // namespace

bool ParseMlsdLine(std::string_view line, FtpListEntry& entry) {
    line = WithoutLineEnd(line);
    // "fact=value;fact=value; name": the facts end at the first blank.
    std::size_t blank = line.find(' ');
    // A line with no blank, or with nothing after it, has no name.
    if (blank == std::string_view::npos || blank + 1 >= line.size()) return false;
    std::string_view facts = line.substr(0, blank);
    std::string_view name = line.substr(blank + 1);
    if (IsDotName(name) || name.find('/') != std::string_view::npos) return false;
    FtpListEntry result;
    result.Name = std::string(name);
    std::string type;
    while (!facts.empty()) {
        std::size_t semi = facts.find(';');
        std::string_view fact = facts.substr(0, semi);
        // After the last ';' the rest is empty and the loop ends. A trailing empty fact, or any
        // fact without '=', is skipped.
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos) continue;
        // Fact names and the type value are compared in lower case. A size that is not a fitting
        // decimal becomes -1 through SizeOf.
        const std::string key = Lower(fact.substr(0, eq));
        std::string_view value = fact.substr(eq + 1);
        if (key == "type")
            type = Lower(value);
        else if (key == "size")
            result.Size = SizeOf(value);
    }
    // The cdir and pdir entries stand for the listed folder and its parent.
    if (type == "cdir" || type == "pdir") return false;
    if (type == "dir") {
        result.IsFolder = true;
        result.Size = -1;
    } else if (type.empty() && result.Size < 0) {
        return false;
    }
    entry = std::move(result);
    return true;
}

bool ParseUnixListLine(std::string_view line, FtpListEntry& entry) {
    line = WithoutLineEnd(line);
    // "drwxr-xr-x 2 owner group 4096 Jan 12 10:15 name", with owner and group each
    // optional; the date (month, day, then time or year) is what fixes the columns.
    if (line.size() < 10 || std::string_view("-dlbcps").find(line[0]) == std::string_view::npos)
        return false;
    // Nine words are enough to reach the name when owner and group are both present. The name
    // itself is taken from the line, so blanks inside it survive.
    std::vector<Word> words = WordsOf(line, 9);
    // Example: in "-rw-r--r-- 1 u g 4096 Jan 12 10:15 a b", the month is word 5, the size is word
    // 4 and the name is "a b". Without owner and group, the month is found at word 3. Starting at
    // 2 keeps the mode and the link count out of the size position.
    for (std::size_t m = 2; m + 2 < words.size(); ++m) {
        std::size_t dateEnd = 0;
        if (IsMonth(words[m].text) && IsDayOfMonth(words[m + 1].text) &&
            (IsClock(words[m + 2].text) || IsYear(words[m + 2].text)))
            dateEnd = m + 2;
        else if (IsIsoDate(words[m].text) && IsClock(words[m + 1].text))
            dateEnd = m + 1;
        // The word before the date must be a number, the size; otherwise the search goes on, so a
        // month-like owner name is not taken for the date.
        if (dateEnd == 0 || !IsDigits(words[m - 1].text)) continue;
        std::string_view name = NameAfter(line, words[dateEnd]);
        if (line[0] == 'l') {
            std::size_t arrow = name.find(" -> ");
            // Only the first " -> " is cut, so the link is listed under its own name; a name that
            // itself holds " -> " is cut short there.
            if (arrow != std::string_view::npos) name = name.substr(0, arrow);
        }
        if (name.empty() || IsDotName(name) || name.find('/') != std::string_view::npos)
            return false;
        entry.Name = std::string(name);
        entry.IsFolder = line[0] == 'd';
        // Folders have no size. For other types a size that can't be read is -1, yet the entry is
        // kept.
        entry.Size = entry.IsFolder ? -1 : SizeOf(words[m - 1].text);
        return true;
    }
    // Lines without a recognizable date fail here, so ParseListListing can try the DOS form.
    return false;
}

bool ParseDosListLine(std::string_view line, FtpListEntry& entry) {
    line = WithoutLineEnd(line);
    // "12-01-26  10:15AM       <DIR>          name" or "...  1234 name"; four-digit
    // years and 24-hour times occur too.
    std::vector<Word> words = WordsOf(line, 3);
    if (words.size() < 3) return false;
    std::string_view date = words[0].text;
    // "12-01-26" and "12-01-2026" are both accepted; substr(6) then holds two or four digits.
    if (!(date.size() == 8 || date.size() == 10) || date[2] != '-' || date[5] != '-') return false;
    if (!IsDigits(date.substr(0, 2)) || !IsDigits(date.substr(3, 2)) || !IsDigits(date.substr(6)))
        return false;
    std::string_view time = words[1].text;
    if (time.size() >= 2) {
        // An AM or PM suffix in either case is dropped before the clock test, so "10:15AM" and
        // "22:15" both pass.
        std::string suffix = Lower(time.substr(time.size() - 2));
        if (suffix == "am" || suffix == "pm") time.remove_suffix(2);
    }
    if (!IsClock(time)) return false;
    const bool folder = Lower(words[2].text) == "<dir>";
    std::string sizeText(words[2].text);
    // Some servers group the digits of sizes.
    std::erase(sizeText, ',');
    const std::int64_t size = folder ? -1 : SizeOf(sizeText);
    if (!folder && size < 0) return false;
    // Every blank after the size column is skipped, so, unlike the Unix form, a name's own leading
    // blanks are lost here.
    std::size_t at = words[2].begin + words[2].text.size();
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::string_view name = line.substr(at);
    if (name.empty() || IsDotName(name) || name.find('/') != std::string_view::npos) return false;
    entry.Name = std::string(name);
    entry.IsFolder = folder;
    entry.Size = size;
    return true;
}

namespace {

// A final line without a newline is still parsed. Empty lines and lines that fit no form are
// dropped by the parser rather than here.
template <typename LineParser>
std::vector<FtpListEntry> ParseLines(std::string_view text, LineParser parse) {
    std::vector<FtpListEntry> entries;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        FtpListEntry entry;
        if (parse(line, entry)) entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

std::vector<FtpListEntry> ParseMlsdListing(std::string_view text) {
    return ParseLines(
        text, [](std::string_view line, FtpListEntry& e) { return ParseMlsdLine(line, e); });
}

std::vector<FtpListEntry> ParseListListing(std::string_view text) {
    return ParseLines(text, [](std::string_view line, FtpListEntry& e) {
        // The Unix form is tried first, so a line that fits it is never read as a DOS line.
        return ParseUnixListLine(line, e) || ParseDosListLine(line, e);
    });
}

}  // namespace qb
