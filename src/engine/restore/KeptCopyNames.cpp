// Kept-copy names read back into the original name and the stamp.

#include "engine/restore/KeptCopyNames.h"

namespace qb {
namespace {

bool Digits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "YYYY-MM-DD HH-NN-SS" at `at`.
bool ReadStamp(const std::string& text, std::size_t at, TDateTime& moment) {
    int year, month, day, hour, minute, second;
    if (!Digits(text, at, 4, year) || text[at + 4] != '-' || !Digits(text, at + 5, 2, month) ||
        text[at + 7] != '-' || !Digits(text, at + 8, 2, day) || text[at + 10] != ' ' ||
        !Digits(text, at + 11, 2, hour) || text[at + 13] != '-' ||
        !Digits(text, at + 14, 2, minute) || text[at + 16] != '-' ||
        !Digits(text, at + 17, 2, second))
        return false;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
        return false;
    moment = date + time;
    return true;
}

}  // namespace

bool ParseKeptCopyName(const std::string& name, const std::string& word, KeptCopyParts& parts) {
    const std::string opening = " (" + word + " ";
    constexpr std::size_t kStampLength = 19;
    // The last marker wins: "a (Version x).txt" kept again is "a (Version x) (Version y).txt".
    for (std::size_t at = name.rfind(opening); at != std::string::npos && at > 0;
         at = name.rfind(opening, at - 1)) {
        const std::size_t stamp = at + opening.size();
        const std::size_t close = stamp + kStampLength;
        if (close >= name.size() || name[close] != ')') continue;
        const std::string rest = name.substr(close + 1);
        // What follows is the original extension: nothing, or a dot and no further dot.
        if (!rest.empty() && (rest[0] != '.' || rest.find('.', 1) != std::string::npos ||
                              rest.find('/') != std::string::npos))
            continue;
        if (!ReadStamp(name, stamp, parts.Stamp)) continue;
        parts.Original = name.substr(0, at) + rest;
        return true;
    }
    return false;
}

}  // namespace qb
