#include "common/Format.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace qb {

namespace {

// Texts come from language files a user may have edited; a width or precision beyond
// this is a damaged file, not a wish for megabytes of blanks.
constexpr int kMaxWidth = 1024;

struct Placeholder {
    std::optional<int> index;  // "%1:s" picks the argument explicitly (0 = first)
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    std::optional<int> precision;
    char conversion = 0;     // lower case: d, u, x (upper-case digits) or s
    std::size_t length = 0;  // characters from the "%" to the conversion, inclusive
};

// Reads digits at `pos`; nothing when there are none.
std::optional<int> ReadNumber(const std::string& text, std::size_t& pos) {
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
        return std::nullopt;
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = std::min<long>(value * 10 + (text[pos] - '0'), kMaxWidth);
        ++pos;
    }
    return static_cast<int>(value);
}

// Parses the placeholder whose "%" is at `start`; nothing when the text there is not one
// (it is then copied as it stands).
std::optional<Placeholder> ParsePlaceholder(const std::string& text, std::size_t start) {
    Placeholder p;
    std::size_t pos = start + 1;
    {
        std::size_t probe = pos;
        if (auto n = ReadNumber(text, probe); n && probe < text.size() && text[probe] == ':') {
            p.index = *n;
            pos = probe + 1;
        }
    }
    for (; pos < text.size() && (text[pos] == '-' || text[pos] == '0'); ++pos)
        (text[pos] == '-' ? p.leftAlign : p.zeroPad) = true;
    if (auto n = ReadNumber(text, pos)) p.width = *n;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        p.precision = ReadNumber(text, pos).value_or(0);
    }
    if (pos >= text.size()) return std::nullopt;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
    if (c != 'd' && c != 'u' && c != 'x' && c != 's') return std::nullopt;
    p.conversion = c;
    p.length = pos - start + 1;
    return p;
}

std::string Digits(std::uint64_t magnitude, unsigned base) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s += kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    std::reverse(s.begin(), s.end());
    return s;
}

std::string RenderInteger(const Placeholder& p, std::int64_t n) {
    std::string sign;
    std::string digits;
    if (p.conversion == 'x') {
        digits = Digits(static_cast<std::uint64_t>(n), 16);
    } else if (p.conversion == 'u') {
        digits = Digits(static_cast<std::uint64_t>(n), 10);
    } else {
        // The magnitude of the most negative value does not fit its own type.
        const std::uint64_t magnitude =
            n < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(n) : std::uint64_t(n);
        if (n < 0) sign = "-";
        digits = Digits(magnitude, 10);
    }
    if (p.precision && static_cast<int>(digits.size()) < *p.precision)
        digits.insert(0, static_cast<std::size_t>(*p.precision) - digits.size(), '0');
    std::string body = sign + digits;
    if (p.zeroPad && !p.leftAlign && !p.precision && static_cast<int>(body.size()) < p.width)
        body.insert(sign.size(), static_cast<std::size_t>(p.width) - body.size(), '0');
    return body;
}

std::string Render(const Placeholder& p, const FormatArg& arg) {
    std::string body;
    if (const auto* s = std::get_if<std::string>(&arg.value())) {
        body = *s;
        if (p.conversion == 's' && p.precision &&
            body.size() > static_cast<std::size_t>(*p.precision))
            body.resize(static_cast<std::size_t>(*p.precision));
    } else {
        body = RenderInteger(p, std::get<std::int64_t>(arg.value()));
    }
    if (static_cast<int>(body.size()) < p.width) {
        const std::size_t pad = static_cast<std::size_t>(p.width) - body.size();
        if (p.leftAlign)
            body.append(pad, ' ');
        else
            body.insert(0, pad, ' ');
    }
    return body;
}

}  // namespace

std::string Format(const std::string& format, std::initializer_list<FormatArg> args) {
    const std::vector<const FormatArg*> list = [&] {
        std::vector<const FormatArg*> v;
        for (const FormatArg& a : args) v.push_back(&a);
        return v;
    }();
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;  // the argument the next placeholder without an index takes
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t percent = format.find('%', pos);
        if (percent == std::string::npos) {
            out.append(format, pos, std::string::npos);
            break;
        }
        out.append(format, pos, percent - pos);
        if (percent + 1 < format.size() && format[percent + 1] == '%') {
            out += '%';
            pos = percent + 2;
            continue;
        }
        const std::optional<Placeholder> p = ParsePlaceholder(format, percent);
        if (!p) {
            out += '%';
            pos = percent + 1;
            continue;
        }
        const std::size_t which = p->index ? static_cast<std::size_t>(*p->index) : next;
        if (which < list.size())
            out += Render(*p, *list[which]);
        else
            out.append(format, percent, p->length);  // no argument: the text stays
        next = which + 1;
        pos = percent + p->length;
    }
    return out;
}

}  // namespace qb
