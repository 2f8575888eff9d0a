// The stored form of filter rules: one table of the 27 values drives saving, loading,
// comparing and the command line's text access, so a value is described only once.

#include <charconv>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "common/BoolText.h"
#include "model/settings/ListKeys.h"
#include "model/settings/SafeRegistry.h"
#include "model/task/SourceFolders.h"
#include "model/task/TaskFilterValues.h"
#include "model/task/TaskFilters.h"
#include "model/task/ValueText.h"

namespace qb {

namespace {

// Decides which member pointer of a Field is set, which registry call reads and writes it, and
// which text form the command line uses.
enum class ValueType { Bool, Int, String, DateTime, Enum };

// The literal names of an enumeration and the value a missing or unknown name gives.
struct EnumNames {
    const char* const* names;
    int count;
    // Index into names used for a stored name that is missing or unknown on reading, and for an
    // out-of-range member value on writing.
    int fallback;
};

// Each array lists the literals in the declaration order of their enumeration. The index found for
// a name is cast straight to the enumeration, so position i must equal the literal's value;
// reordering either side changes which literal a stored name loads as.
const char* const kFilterTypeNames[] = {"fitInclude", "fitExclude"};
const char* const kFilterKindNames[] = {"fikFileName", "fikFolderName", "fikDateTime",
                                        "fikAttributes", "fikSize"};
const char* const kFileNameKindNames[] = {"fnkWildcard", "fnkSingleFile"};
const char* const kFolderRuleKindNames[] = {"frkContains", "frkEmpty"};
const char* const kFileDateKindNames[] = {"fidtkModified", "fidtkCreated", "fidtkLastAccessed"};
const char* const kFileDateSelectorNames[] = {"fidtsMonths",      "fidtsDays",
                                              "fidtsHours",       "fidtsMinutes",
                                              "fidtsDateBetween", "fidtsTimeBetween"};
const char* const kFileSizeKindNames[] = {"fiskLessThan", "fiskEqual", "fiskGreaterThan"};
const char* const kFileSizeMeasureNames[] = {"szmBytes", "szmKilobytes", "szmMegabytes"};

// The count is deduced from the array itself, so it always equals the number of names listed.
template <std::size_t N>
constexpr EnumNames Names(const char* const (&names)[N], int fallback) {
    return {names, static_cast<int>(N), fallback};
}

// One stored value. Only the member pointer, or the getEnum/setEnum pair, that matches its type is
// set; the rest stay null.
struct Field {
    const char* name;
    ValueType type;
    bool TTaskFilterItem::*boolMember = nullptr;
    std::int32_t TTaskFilterItem::*intMember = nullptr;
    std::string TTaskFilterItem::*stringMember = nullptr;
    TDateTime TTaskFilterItem::*dateMember = nullptr;
    int (*getEnum)(const TTaskFilterItem&) = nullptr;
    void (*setEnum)(TTaskFilterItem&, int) = nullptr;
    EnumNames enumNames{};
    bool boolDefault = false;  // the value a missing Boolean reads as
};

// Only "Enabled" passes true for missing, so a rule key without that value loads as enabled.
Field BoolField(const char* name, bool TTaskFilterItem::*member, bool missing = false) {
    Field f{name, ValueType::Bool};
    f.boolMember = member;
    f.boolDefault = missing;
    return f;
}
Field IntField(const char* name, std::int32_t TTaskFilterItem::*member) {
    Field f{name, ValueType::Int};
    f.intMember = member;
    return f;
}
Field StringField(const char* name, std::string TTaskFilterItem::*member) {
    Field f{name, ValueType::String};
    f.stringMember = member;
    return f;
}
Field DateField(const char* name, TDateTime TTaskFilterItem::*member) {
    Field f{name, ValueType::DateTime};
    f.dateMember = member;
    return f;
}
// Taking the member pointer as a template argument lets the lambdas capture nothing, so they
// convert to plain function pointers. E is the member's enumeration type, used to cast the index
// back.
template <auto Member>
Field EnumField(const char* name, EnumNames names) {
    using E = std::remove_reference_t<decltype(std::declval<TTaskFilterItem&>().*Member)>;
    Field f{name, ValueType::Enum};
    f.getEnum = [](const TTaskFilterItem& r) { return static_cast<int>(r.*Member); };
    // Casts without a range check. The callers pass only an index found by EnumIndex or the
    // fallback.
    f.setEnum = [](TTaskFilterItem& r, int v) { r.*Member = static_cast<E>(v); };
    f.enumNames = names;
    return f;
}

// The values in the order they are written. A missing enumeration name gives the last
// literal of its type; every other missing value gives false, 0 or empty, except
// "Enabled", which gives true.
const std::vector<Field>& Fields() {
    using R = TTaskFilterItem;
    // Built once on the first call. The entry order is the order values are written and the order
    // FilterValueNames reports.
    static const std::vector<Field> fields = {
        BoolField("Enabled", &R::Enabled, true),
        EnumField<&R::FilterType>("FilterType", Names(kFilterTypeNames, fitExclude)),
        EnumField<&R::FilterKind>("FilterKind", Names(kFilterKindNames, fikSize)),
        EnumField<&R::fnKind>("fnKind", Names(kFileNameKindNames, fnkSingleFile)),
        StringField("fnWildcard", &R::fnWildcard),
        StringField("fnSingleFile", &R::fnSingleFile),
        EnumField<&R::frKind>("frKind", Names(kFolderRuleKindNames, frkEmpty)),
        StringField("frContains", &R::frContains),
        EnumField<&R::dtKind>("dtKind", Names(kFileDateKindNames, fidtkLastAccessed)),
        EnumField<&R::dtSelector>("dtSelector", Names(kFileDateSelectorNames, fidtsTimeBetween)),
        IntField("dtMonths", &R::dtMonths),
        IntField("dtDays", &R::dtDays),
        IntField("dtHours", &R::dtHours),
        IntField("dtMinutes", &R::dtMinutes),
        DateField("dtDateBetweenStart", &R::dtDateBetweenStart),
        DateField("dtDateBetweenEnd", &R::dtDateBetweenEnd),
        DateField("dtTimeBetweenStart", &R::dtTimeBetweenStart),
        DateField("dtTimeBetweenEnd", &R::dtTimeBetweenEnd),
        BoolField("atReadOnly", &R::atReadOnly),
        BoolField("atArchive", &R::atArchive),
        BoolField("atHidden", &R::atHidden),
        BoolField("atSystem", &R::atSystem),
        BoolField("atCompressed", &R::atCompressed),
        BoolField("atEncrypted", &R::atEncrypted),
        EnumField<&R::szKind>("szKind", Names(kFileSizeKindNames, fiskGreaterThan)),
        IntField("szValue", &R::szValue),
        EnumField<&R::szMeasure>("szMeasure", Names(kFileSizeMeasureNames, szmMegabytes)),
    };
    return fields;
}

// Exact, case-sensitive comparison over the 27 names; nullptr for an unknown name.
const Field* FindField(const std::string& name) {
    for (const Field& f : Fields())
        if (name == f.name) return &f;
    return nullptr;
}

// -1 when `text` is none of the names.
int EnumIndex(const EnumNames& names, const std::string& text) {
    for (int i = 0; i < names.count; ++i)
        if (text == names.names[i]) return i;
    return -1;
}

// An out-of-range value gives the fallback's name. For example, FilterKind holding 7 is written as
// "fikSize", so every written name is one that Read recognizes.
const char* EnumName(const EnumNames& names, int value) {
    return value >= 0 && value < names.count ? names.names[value] : names.names[names.fallback];
}

// Enumerations are written as their literal names (strings), not as numbers; the other types use
// the write call of their own type.
void Write(TSafeRegistry& reg, const Field& f, const TTaskFilterItem& rule) {
    switch (f.type) {
        case ValueType::Bool:
            reg.WriteBoolSafe(f.name, rule.*f.boolMember);
            break;
        case ValueType::Int:
            reg.WriteIntegerSafe(f.name, rule.*f.intMember);
            break;
        case ValueType::String:
            reg.WriteStringSafe(f.name, rule.*f.stringMember);
            break;
        case ValueType::DateTime:
            reg.WriteDateTimeSafe(f.name, rule.*f.dateMember);
            break;
        case ValueType::Enum:
            reg.WriteStringSafe(f.name, EnumName(f.enumNames, f.getEnum(rule)));
            break;
    }
}

// Each value falls back on its own when missing or mistyped. For an enumeration, the stored string
// is looked up, and a missing or unknown name becomes the fallback: a key without "FilterType"
// loads as fitExclude.
void Read(TSafeRegistry& reg, const Field& f, TTaskFilterItem& rule) {
    switch (f.type) {
        case ValueType::Bool:
            rule.*f.boolMember = reg.ReadBoolDef(f.name, f.boolDefault);
            break;
        case ValueType::Int:
            rule.*f.intMember = reg.ReadIntegerDef(f.name, 0);
            break;
        case ValueType::String:
            rule.*f.stringMember = reg.ReadStringDef(f.name, "");
            break;
        case ValueType::DateTime:
            rule.*f.dateMember = reg.ReadDateTimeDef(f.name, 0);
            break;
        case ValueType::Enum: {
            int index = EnumIndex(f.enumNames, reg.ReadStringDef(f.name, ""));
            f.setEnum(rule, index >= 0 ? index : f.enumNames.fallback);
            break;
        }
    }
}

// Enumerations are compared by their integer value, so two out-of-range values compare as raw
// numbers.
bool SameValue(const Field& f, const TTaskFilterItem& a, const TTaskFilterItem& b) {
    switch (f.type) {
        case ValueType::Bool:
            return a.*f.boolMember == b.*f.boolMember;
        case ValueType::Int:
            return a.*f.intMember == b.*f.intMember;
        case ValueType::String:
            return a.*f.stringMember == b.*f.stringMember;
        case ValueType::DateTime:
            return a.*f.dateMember == b.*f.dateMember;
        case ValueType::Enum:
            return f.getEnum(a) == f.getEnum(b);
    }
    return false;
}
}  // namespace

// Decimal only. The whole text must be consumed and empty text is rejected. "12" passes; "12a", "
// 12" and "+12" fail, and "3000000000" fails because from_chars reports it as out of range.
bool ParseInt32Text(const std::string& text, std::int32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" (or a blank for "T") and "HH:MM[:SS]" (a time
// of day alone, for the time range).
bool ParseDateTimeText(const std::string& text, TDateTime& value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    char sep = 0;
    TDateTime date = 0, time = 0;
    // %n records how many characters were read. Requiring exactly 10 rejects short forms such as
    // "2024-1-31", and no date leaves used at 0 so the whole text is parsed as a time.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && used == 10) {
        if (!TryEncodeDate(y, mo, d, date)) return false;
        if (text.size() == 10) {
            value = date;
            return true;
        }
        sep = text[10];
        if (sep != 'T' && sep != ' ') return false;
        used += 1;
    } else {
        used = 0;
    }
    std::string rest = text.substr(used);
    int consumed = 0;
    // The first %n stores the position after the minutes. When ":SS" follows, the second %n
    // overwrites it with the position after the seconds. Matching consumed to the length rejects
    // trailing text: "10:00:" has 5 consumed of 6 and fails. An empty rest makes sscanf return
    // EOF, which is below 2.
    int parts = std::sscanf(rest.c_str(), "%2d:%2d%n:%2d%n", &h, &mi, &consumed, &s, &consumed);
    if (parts < 2 || static_cast<std::size_t>(consumed) != rest.size()) return false;
    if (parts == 2) s = 0;
    // Rejects out-of-range parts such as 25:00.
    if (!TryEncodeTime(h, mi, s, 0, time)) return false;
    // For "2024-01-31T10:00" this is the date plus 10:00:00. For "10:00:30" alone, date stays 0
    // and the value is the time of day only.
    value = date + time;
    return true;
}

// If the key cannot be opened or created, nothing is written, but the batch is still committed.
void TTaskFilterItem::SaveToRegistry(const std::string& key) const {
    TSafeRegistry reg;
    // One transaction for the 27 values. It is committed on every path: a rollback
    // would also undo the save of the task this rule belongs to.
    SettingsBatch batch(reg.Store());
    if (reg.OpenKey(key, true))
        for (const Field& f : Fields()) Write(reg, f, *this);
    batch.Commit();
}

// The result of opening is not checked. Every Read then falls back to its default, so all 27
// fields are overwritten whether or not the key exists.
void TTaskFilterItem::LoadFromRegistry(const std::string& key) {
    TSafeRegistry reg;
    // A key that cannot be opened reads like one without values.
    reg.OpenKeyReadOnly(key);
    for (const Field& f : Fields()) Read(reg, f, *this);
}

// All 27 values are compared, including those of other kinds, so two rules that select the same
// entries can still compare unequal.
bool TTaskFilterItem::operator==(const TTaskFilterItem& other) const {
    for (const Field& f : Fields())
        if (!SameValue(f, *this, other)) return false;
    return true;
}

// Rule i is saved by its own SaveToRegistry under the item key SaveNumberedList passes for index
// i. The value names are handed over as well.
void SaveFiltersList(const TTaskFiltersList& list, const std::string& listKey) {
    SaveNumberedList(
        listKey, list.size(), FilterValueNames(),
        [&](std::size_t i, const std::string& itemKey) { list[i].SaveToRegistry(itemKey); });
}

// The list is cleared first, so a missing list key leaves it empty. Each rule starts from the
// constructor's values, but LoadFromRegistry overwrites all of them.
void LoadFiltersList(TTaskFiltersList& list, const std::string& listKey) {
    list.clear();
    for (const auto& name : NumberedListKeys(listKey)) {
        TTaskFilterItem rule;
        rule.LoadFromRegistry(ListItemKey(listKey, name));
        list.push_back(std::move(rule));
    }
}

// Built once from Fields(), so the names keep the stored order.
const std::vector<std::string>& FilterValueNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Field& f : Fields()) all.emplace_back(f.name);
        return all;
    }();
    return names;
}

// False only for an unknown name, and text is then left as it was. An out-of-range enumeration
// gives its fallback's name, as when writing.
bool GetFilterValue(const TTaskFilterItem& rule, const std::string& name, std::string& text) {
    const Field* f = FindField(name);
    if (!f) return false;
    switch (f->type) {
        case ValueType::Bool:
            text = rule.*f->boolMember ? "1" : "0";
            break;
        case ValueType::Int:
            text = std::to_string(rule.*f->intMember);
            break;
        case ValueType::String:
            text = rule.*f->stringMember;
            break;
        case ValueType::DateTime:
            text = FormatIso8601(rule.*f->dateMember);
            break;
        case ValueType::Enum:
            text = EnumName(f->enumNames, f->getEnum(rule));
            break;
    }
    return true;
}

// Like GetFilterValue but keeps the native type. Enumerations still come back as their literal
// name; an unknown name gives nullopt.
std::optional<TaskFieldValue> GetFilterValueTyped(const TTaskFilterItem& rule,
                                                  const std::string& name) {
    const Field* f = FindField(name);
    if (!f) return std::nullopt;
    switch (f->type) {
        case ValueType::Bool:
            return rule.*f->boolMember;
        case ValueType::Int:
            return rule.*f->intMember;
        case ValueType::String:
            return rule.*f->stringMember;
        case ValueType::DateTime:
            return rule.*f->dateMember;
        case ValueType::Enum:
            return EnumName(f->enumNames, f->getEnum(rule));
    }
    return std::nullopt;
}

// Int, DateTime and Enum texts are parsed into a local first, so a rejected text leaves that
// member as it was. A String value accepts any text, including empty.
bool SetFilterValue(TTaskFilterItem& rule, const std::string& name, const std::string& text,
                    std::string& error) {
    const Field* f = FindField(name);
    if (!f) {
        error = "Unknown filter value \"" + name + "\".";
        return false;
    }
    switch (f->type) {
        case ValueType::Bool:
            if (!ParseBoolText(text, rule.*f->boolMember)) {
                error = "\"" + name + "\" takes " + kBoolSpellings + ", not \"" + text + "\".";
                return false;
            }
            return true;
        case ValueType::Int: {
            std::int32_t value = 0;
            if (!ParseInt32Text(text, value)) {
                error = "\"" + name + "\" takes a whole number, not \"" + text + "\".";
                return false;
            }
            rule.*f->intMember = value;
            return true;
        }
        case ValueType::String:
            rule.*f->stringMember = text;
            return true;
        case ValueType::DateTime: {
            TDateTime value = 0;
            if (!ParseDateTimeText(text, value)) {
                error = "\"" + name + "\" takes a date-time as YYYY-MM-DDTHH:MM:SS, not \"" + text +
                        "\".";
                return false;
            }
            rule.*f->dateMember = value;
            return true;
        }
        case ValueType::Enum: {
            int index = EnumIndex(f->enumNames, text);
            if (index < 0) {
                std::string choices;
                // Lists every literal of the type, separated by ", ", so the message names all
                // accepted spellings.
                for (int i = 0; i < f->enumNames.count; ++i)
                    choices += (i ? ", " : "") + std::string(f->enumNames.names[i]);
                error = "\"" + name + "\" takes one of " + choices + ", not \"" + text + "\".";
                return false;
            }
            f->setEnum(rule, index);
            return true;
        }
    }
    return false;
}

// One fixed key under the settings root; each use of the filter editor parks its rule in the same
// place.
std::string EditFilterScratchKey() {
    return std::string(kSettingsRoot) + "\\Temp\\EditFilter";
}

}  // namespace qb
