/*
 * Reads and writes a schedule rule's values as text by walking the field table from
 * ScheduleItemFields. Each entry holds either a pointer to a Boolean, 32-bit integer or date-time
 * member, or an enumeration accessor with its literal names, and std::visit picks the conversion
 * for each alternative. SetScheduleValue first offers the name to the At and Every shorthands,
 * which write whichever kind-specific member the rule's current Kind uses, so Kind has to be set
 * before them. ParseScheduleKind accepts the names in kKindNames or, through the Kind field, the
 * stored literals.
 */
#include "model/task/ScheduleRuleText.h"

#include <strings.h>

#include <type_traits>
#include <variant>

#include "common/BoolText.h"
#include "model/task/ValueText.h"

namespace qb {

namespace {

bool SameNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

const TScheduleItemField* FindField(const std::string& name) {
    // A linear scan of the field table; the first name that matches without regard to case wins.
    for (const TScheduleItemField& field : ScheduleItemFields())
        if (SameNoCase(name, field.Name)) return &field;
    return nullptr;
}

struct KindName {
    const char* name;
    TScheduleKind kind;
};

// The names users type for a kind, in the order ScheduleKindNames lists them; this order is
// separate from the order of the stored literals.
constexpr KindName kKindNames[] = {
    {"minutely", skMinutelly},
    {"hourly", skHourly},
    {"daily", skDaily},
    {"weekly", skWeekly},
    {"monthly", skMonthly},
    {"once", skOnce},
    {"system-startup", skAtSystemStartup},
    {"program-startup", skAtProgramStartup},
    {"system-shutdown", skAtSystemShutdown},
};

bool ParseBool(const std::string& text, bool& value) {
    return ParseBoolText(text, value);
}

// "At" and "Every": the start time and the count of the rule's own kind.
bool SetShorthand(TTaskScheduleItem& rule, const std::string& name, const std::string& text,
                  std::string& error, bool& handled) {
    handled = true;
    if (SameNoCase(name, "At")) {
        TDateTime time = 0;
        // ParseDateTimeText also takes date forms, and rejecting any text that contains '-' turns
        // those away, leaving only a time of day.
        if (!ParseDateTimeText(text, time) || text.find('-') != std::string::npos) {
            error = "At takes a time of day as HH:MM, not \"" + text + "\"";
            return false;
        }
        // The time goes to the start-time pair of the rule's current kind; minutely, hourly and
        // event kinds have no such pair.
        switch (rule.Kind) {
            case skDaily:
                rule.DailyUseStartTime = true;
                rule.DailyStartTime = time;
                return true;
            case skWeekly:
                rule.WeeklyUseStartTime = true;
                rule.WeeklyStartTime = time;
                return true;
            case skMonthly:
                rule.MonthlyUseStartTime = true;
                rule.MonthlyStartTime = time;
                return true;
            case skOnce:
                rule.OnceUseStartTime = true;
                rule.OnceStartTime = time;
                return true;
            default:
                error = "At applies to daily, weekly, monthly and once rules only";
                return false;
        }
    }
    if (SameNoCase(name, "Every")) {
        std::int32_t n = 0;
        if (!ParseInt32Text(text, n) || n < 1) {
            error = "Every takes a whole number from 1, not \"" + text + "\"";
            return false;
        }
        switch (rule.Kind) {
            case skMinutelly:
                rule.MinutellyValue = n;
                return true;
            case skHourly:
                rule.HourlyValue = n;
                return true;
            case skDaily:
                // The stored enumeration counts from zero, so Every 3 on a daily rule stores index
                // 2 ("ed3rd"). Above 14 days or 10 weeks, the break leads to the range error
                // below.
                if (n > 14) break;
                rule.DailyEveryNumDays = static_cast<TEveryNumDays>(n - 1);
                return true;
            case skWeekly:
                if (n > 10) break;
                rule.WeeklyEveryNumWeek = static_cast<TEveryNumWeek>(n - 1);
                return true;
            default:
                error = "Every applies to minutely, hourly, daily and weekly rules only";
                return false;
        }
        error = "Every takes 1 to 14 days or 1 to 10 weeks, not " + text;
        return false;
    }
    // Not a shorthand, so SetScheduleValue goes on to the stored field names.
    handled = false;
    return false;
}

}  // namespace

bool GetScheduleValue(const TTaskScheduleItem& rule, const std::string& name, std::string& text) {
    const TScheduleItemField* field = FindField(name);
    if (!field) return false;
    // An enumeration prints as its literal, found at the position Get returns: a MonthlyKind of
    // index 1 reads "mkWhichDay".
    text = std::visit(
        [&](const auto& member) -> std::string {
            using M = std::decay_t<decltype(member)>;
            if constexpr (std::is_same_v<M, bool TTaskScheduleItem::*>)
                return rule.*member ? "1" : "0";
            else if constexpr (std::is_same_v<M, std::int32_t TTaskScheduleItem::*>)
                return std::to_string(rule.*member);
            else if constexpr (std::is_same_v<M, TDateTime TTaskScheduleItem::*>)
                return FormatIso8601(rule.*member);
            else
                return member.Literals()[member.Get(rule)];
        },
        field->Member);
    return true;
}

bool SetScheduleValue(TTaskScheduleItem& rule, const std::string& name, const std::string& text,
                      std::string& error) {
    bool handled = false;
    // Shorthands are tried before the field table, so the names At and Every never reach
    // FindField.
    const bool shorthandDone = SetShorthand(rule, name, text, error, handled);
    if (handled) return shorthandDone;
    const TScheduleItemField* field = FindField(name);
    if (!field) {
        error = "a schedule rule has no value named \"" + name + "\" (see `schedule TASK show`)";
        return false;
    }
    return std::visit(
        [&](const auto& member) -> bool {
            using M = std::decay_t<decltype(member)>;
            if constexpr (std::is_same_v<M, bool TTaskScheduleItem::*>) {
                if (ParseBool(text, rule.*member)) return true;
                error = std::string(field->Name) + " takes " + kBoolSpellings + ", not \"" + text +
                        "\"";
            } else if constexpr (std::is_same_v<M, std::int32_t TTaskScheduleItem::*>) {
                std::int32_t value = 0;
                // Negative numbers are refused, so every accepted value is 0 or more. The member
                // is written only after the parse succeeds.
                if (ParseInt32Text(text, value) && value >= 0) {
                    rule.*member = value;
                    return true;
                }
                error = std::string(field->Name) + " takes a whole number, not \"" + text + "\"";
            } else if constexpr (std::is_same_v<M, TDateTime TTaskScheduleItem::*>) {
                TDateTime value = 0;
                if (ParseDateTimeText(text, value)) {
                    rule.*member = value;
                    return true;
                }
                error = std::string(field->Name) +
                        " takes YYYY-MM-DD, HH:MM or YYYY-MM-DDTHH:MM:SS, not \"" + text + "\"";
            } else {
                const std::vector<std::string>& literals = member.Literals();
                // Literals match without regard to case: "skdaily" sets Kind to the position of
                // "skDaily", and SetEnum casts that position to the enumeration.
                for (std::size_t i = 0; i < literals.size(); ++i)
                    if (SameNoCase(text, literals[i].c_str())) {
                        member.Set(rule, static_cast<int>(i));
                        return true;
                    }
                error = std::string(field->Name) + " takes one of";
                for (const std::string& literal : literals) error += " " + literal;
                error += ", not \"" + text + "\"";
            }
            return false;
        },
        field->Member);
}

bool ParseScheduleKind(const std::string& text, TScheduleKind& kind) {
    for (const KindName& k : kKindNames)
        if (SameNoCase(text, k.name)) {
            kind = k.kind;
            return true;
        }
    TTaskScheduleItem probe;
    std::string error;
    // Only text that starts with a lowercase "sk" falls back to the Kind literals. A scratch rule
    // takes the value, so the caller's kind is written only on success.
    if (text.rfind("sk", 0) == 0 && SetScheduleValue(probe, "Kind", text, error)) {
        kind = probe.Kind;
        return true;
    }
    return false;
}

std::string ScheduleKindNames() {
    std::string names;
    // Joined in table order, so the result begins "minutely, hourly, daily".
    for (const KindName& k : kKindNames) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

}  // namespace qb
