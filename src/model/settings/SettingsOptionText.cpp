/*
 * Turns options into text and text into options, using the OptionFields table to find each option
 * and its kind. ListOptions renders the current value of every row and masks secrets.
 * SetOptionFromText finds a row by its "Key\Value" path, lets Assign parse the text against the
 * row's kind, range or choices, and writes the value only when it is accepted. Refused or unknown
 * input gets a message built from GetLangString texts.
 */
#include "model/settings/SettingsOptionText.h"

#include <strings.h>

#include <charconv>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/BoolText.h"
#include "common/Format.h"
#include "common/language.h"

namespace qb {

namespace {

// Ignores case, so "main\viewstyle" finds Main\ViewStyle, and "MBITS" matches the choice "MBits".
bool SameText(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A whole decimal number (optionally negative) or 0x hexadecimal; nothing else.
std::optional<std::int64_t> ParseNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    int base = 10;
    // Only a 0x or 0X prefix followed by at least one more character switches to hex, so "0x1F"
    // gives 31. "0x" alone stays decimal, parses just the 0 and then fails the end check.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    if (begin == end) return std::nullopt;
    // from_chars refuses a leading plus or space and reports values beyond int64 as an error, and
    // the end check rejects trailing text, so "+5" and "12a" give no number.
    auto [next, ec] = std::from_chars(begin, end, value, base);
    if (ec != std::errc() || next != end) return std::nullopt;
    return value;
}

std::optional<bool> ParseBool(const std::string& text) {
    bool value = false;
    if (!ParseBoolText(text, value)) return std::nullopt;
    return value;
}

std::optional<std::uint8_t> ParseByte(const std::string& text) {
    auto n = ParseNumber(text);
    // "0xFF" gives 255; "256" and "-1" give none.
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
}

// "R,G,B", "R,G,B,K" (as stored) or "system:N".
std::optional<TColour> ParseColour(const std::string& text) {
    const std::string systemPrefix = "system:";
    // The text must be longer than the prefix, so "system:" alone falls through to the comma form
    // and fails there.
    if (text.size() > systemPrefix.size() &&
        SameText(text.substr(0, systemPrefix.size()), systemPrefix)) {
        auto index = ParseByte(text.substr(systemPrefix.size()));
        if (!index) return std::nullopt;
        return TColour::System(*index);
    }
    std::vector<std::uint8_t> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        auto part = ParseByte(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // A fifth part, an empty part or a part outside 0 to 255 rejects the whole text; for
        // example, "1,,3" fails on its empty middle part.
        if (!part || parts.size() == 4) return std::nullopt;
        parts.push_back(*part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 3) return std::nullopt;
    // Three parts leave Kind at 0, so "10,20,30" becomes {10,20,30,0}.
    parts.resize(4, 0);
    return TColour{parts[0], parts[1], parts[2], parts[3]};
}

std::string ColourText(const TColour& c) {
    if (c.IsSystem()) return "system:" + std::to_string(c.Red);
    std::string text =
        std::to_string(c.Red) + "," + std::to_string(c.Green) + "," + std::to_string(c.Blue);
    // Kind is written only when non-zero, and ParseColour pads a missing Kind with 0, so a colour
    // comes back unchanged from its text.
    if (c.Kind != 0) text += "," + std::to_string(c.Kind);
    return text;
}

std::string ValueText(const TOptionRef& ref) {
    return std::visit(
        [](auto* p) -> std::string {
            using T = std::remove_pointer_t<decltype(p)>;
            // Booleans print as 1 and 0; bytes, words and integers are widened to int64 and print
            // as decimal numbers.
            if constexpr (std::is_same_v<T, bool>)
                return *p ? "1" : "0";
            else if constexpr (std::is_same_v<T, std::string>)
                return *p;
            else if constexpr (std::is_same_v<T, TColour>)
                return ColourText(*p);
            else
                return std::to_string(static_cast<std::int64_t>(*p));
        },
        ref);
}

// What the option accepts, for the error message.
std::string Expectation(const TOptionField& field) {
    // Called only after Assign has refused the text. A String with no choices never fails, so the
    // String case always has a list to show.
    switch (field.Type) {
        case TOptionType::Bool:
            return GetLangString(kBoolSpellings, "strOptionExpectBoolean");
        case TOptionType::Colour:
            return GetLangString("a colour as R,G,B or system:N", "strOptionExpectColour");
        case TOptionType::String: {
            std::string list;
            for (const std::string& c : field.Choices) list += (list.empty() ? "" : ", ") + c;
            return Format(GetLangString("one of: %s", "strOptionExpectChoice"), {list});
        }
        default:
            return Format(GetLangString("a whole number from %d to %d", "strOptionExpectNumber"),
                          {field.Min, field.Max});
    }
}

// Stores `text` into the option; false when the option cannot take it.
bool Assign(const TOptionField& field, const TOptionRef& ref, const std::string& text) {
    return std::visit(
        [&](auto* p) -> bool {
            using T = std::remove_pointer_t<decltype(p)>;
            // Each branch writes *p only after the text has parsed, so a refused value leaves the
            // option as it was.
            if constexpr (std::is_same_v<T, bool>) {
                auto b = ParseBool(text);
                if (b) *p = *b;
                return b.has_value();
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (field.Choices.empty()) {
                    *p = text;
                    return true;
                }
                for (const std::string& choice : field.Choices)
                    if (SameText(choice, text)) {
                        *p = choice;
                        return true;
                    }
                return false;
            } else if constexpr (std::is_same_v<T, TColour>) {
                auto c = ParseColour(text);
                if (c) *p = *c;
                return c.has_value();
            } else {
                auto n = ParseNumber(text);
                // The range check comes before the cast, so a number is narrowed to T only when it
                // lies within Min and Max.
                if (!n || *n < field.Min || *n > field.Max) return false;
                *p = static_cast<T>(*n);
                return true;
            }
        },
        ref);
}

}  // namespace

std::string OptionTypeName(TOptionType type) {
    switch (type) {
        case TOptionType::Bool:
            return "Boolean";
        case TOptionType::Integer:
            return "Integer";
        case TOptionType::String:
            return "String";
        case TOptionType::Byte:
            return "Byte";
        case TOptionType::Word:
            return "Word";
        case TOptionType::Colour:
            return "Colour";
    }
    return {};
}

std::vector<TOptionInfo> ListOptions(const TOptions& options, bool revealSecrets) {
    TOptions copy = options;  // the rows' accessors need a mutable object
    std::vector<TOptionInfo> list;
    list.reserve(OptionFields().size());
    for (const TOptionField& field : OptionFields()) {
        // field.Key + 1 skips the key's leading backslash, so "\Main" is listed as "Main".
        TOptionInfo info{field.Key + 1, field.Name, field.Type, ValueText(field.Ref(copy)),
                         field.Secret};
        // An empty secret stays empty instead of being masked.
        if (field.Secret && !revealSecrets && !info.Value.empty()) info.Value = "********";
        list.push_back(std::move(info));
    }
    return list;
}

namespace {

// The option `path` names ("Key\Value", a leading "\" allowed); null when none.
const TOptionField* FindOptionField(const std::string& path) {
    std::string name = path;
    if (!name.empty() && name[0] == '\\') name.erase(0, 1);
    // Splits at the last backslash: "\Tasks Defaults\Password" gives the key "Tasks Defaults" and
    // the name "Password". A path with no backslash gets an empty key.
    const std::size_t slash = name.rfind('\\');
    const std::string key = slash == std::string::npos ? std::string() : name.substr(0, slash);
    name = slash == std::string::npos ? name : name.substr(slash + 1);
    for (const TOptionField& field : OptionFields())
        if (SameText(field.Key + 1, key) && SameText(field.Name, name)) return &field;
    return nullptr;
}

}  // namespace

bool IsSecretOption(const std::string& path) {
    const TOptionField* field = FindOptionField(path);
    return field && field->Secret;
}

bool SetOptionFromText(TOptions& options, const std::string& path, const std::string& text,
                       std::string* error) {
    // Both an unknown path and a refused value return false, and the message is written only when
    // error is non-null.
    if (const TOptionField* found = FindOptionField(path)) {
        const TOptionField& field = *found;
        if (!Assign(field, field.Ref(options), text)) {
            if (error)
                *error = Format(
                    GetLangString("Invalid value \"%s\" for %s: expected %s.",
                                  "strOptionInvalidValue"),
                    {text, std::string(field.Key + 1) + "\\" + field.Name, Expectation(field)});
            return false;
        }
        return true;
    }
    if (error)
        *error = Format(GetLangString("Unknown option \"%s\" (expected Key\\Value, for example "
                                      "Main\\ViewStyle).",
                                      "strOptionUnknown"),
                        {path});
    return false;
}

bool SetOptionFromText(const std::string& path, const std::string& text, std::string* error) {
    bool ok = false;
    // Runs the edit inside UpdateOptions and passes the inner call's result out through ok.
    UpdateOptions([&](TOptions& options) { ok = SetOptionFromText(options, path, text, error); });
    return ok;
}

}  // namespace qb
