// A filter rule as the sentence the filter list shows, in the loaded language.

#include <string>

#include "common/DateTime.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/task/TaskFilters.h"

namespace qb {

namespace {

// Builds the date phrase in two steps: dtKind picks the subject, then dtSelector picks the
// template and the one field that fills it. The other counts and ranges are ignored. For example,
// fidtkModified with fidtsDays and dtDays 3 gives "if file modified in the last 3 days". A dtKind
// outside its three literals leaves the subject empty. No trailing period is added here, because
// FilterDescription adds it.
std::string DateCondition(const TTaskFilterItem& rule) {
    std::string subject;
    switch (rule.dtKind) {
        case fidtkModified:
            subject = GetLangString("if file modified", "strTaskTypesFilterDateTimeModified");
            break;
        case fidtkCreated:
            subject = GetLangString("if file created", "strTaskTypesFilterDateTimeCreated");
            break;
        case fidtkLastAccessed:
            subject = GetLangString("if file last accessed", "strTaskTypesFilterDateTimeAccessed");
            break;
    }
    // Only the field that belongs to the selector is read. A rule with dtSelector fidtsHours shows
    // dtHours even when dtMonths or dtDays hold other numbers.
    switch (rule.dtSelector) {
        case fidtsMonths:
            return Format(
                GetLangString("%s in the last %d months", "strTaskTypesFilterDateTimeLastMonths"),
                {subject, rule.dtMonths});
        case fidtsDays:
            return Format(
                GetLangString("%s in the last %d days", "strTaskTypesFilterDateTimeLastDays"),
                {subject, rule.dtDays});
        case fidtsHours:
            return Format(
                GetLangString("%s in the last %d hours", "strTaskTypesFilterDateTimeLastHours"),
                {subject, rule.dtHours});
        case fidtsMinutes:
            return Format(
                GetLangString("%s in the last %d minutes", "strTaskTypesFilterDateTimeLastMinutes"),
                {subject, rule.dtMinutes});
        // The date range is formatted with "ddddd" and the time range with "tt". This matches the
        // rule that only the date part or only the time of day counts. Both ranges share one
        // language string.
        case fidtsDateBetween:
            return Format(
                GetLangString("%s between %s and %s", "strTaskTypesFilterDateTimeBetween"),
                {subject, FormatDateTime("ddddd", rule.dtDateBetweenStart),
                 FormatDateTime("ddddd", rule.dtDateBetweenEnd)});
        case fidtsTimeBetween:
            return Format(
                GetLangString("%s between %s and %s", "strTaskTypesFilterDateTimeBetween"),
                {subject, FormatDateTime("tt", rule.dtTimeBetweenStart),
                 FormatDateTime("tt", rule.dtTimeBetweenEnd)});
    }
    // Reached only when dtSelector holds a value outside its six literals; the phrase is then just
    // the subject.
    return subject;
}

// Joins the names of the selected attribute bits with the translated "or", in the fixed order of
// the table below. For example, atReadOnly and atHidden set on an exclude rule give "Exclude if
// file attribute(s) set: Read Only or Hidden." The order in which the bits were set does not
// affect the sentence.
std::string AttributesSentence(const TTaskFilterItem& rule, const std::string& action) {
    struct Selected {
        bool on;
        const char* text;
        const char* id;
    };
    const Selected attributes[] = {
        {rule.atReadOnly, "Read Only", "strTaskTypesFilterAttributesReadOnly"},
        {rule.atArchive, "Archive", "strTaskTypesFilterAttributesArchive"},
        {rule.atHidden, "Hidden", "strTaskTypesFilterAttributesHidden"},
        {rule.atSystem, "System", "strTaskTypesFilterAttributesSystem"},
        {rule.atCompressed, "Compressed", "strTaskTypesFilterAttributesCompressed"},
        {rule.atEncrypted, "Encrypted", "strTaskTypesFilterAttributesEncrypted"},
    };
    std::string joined;
    // Built once before the loop, with a space on each side of the translated word.
    std::string separator = " " + GetLangString("or", "strOr") + " ";
    for (const auto& a : attributes) {
        if (!a.on) continue;
        if (!joined.empty()) joined += separator;
        joined += GetLangString(a.text, a.id);
    }
    // A rule with no attribute bit selected gets its own sentence rather than an empty list.
    if (joined.empty())
        return Format(
            GetLangString("%s if no file attributes set.", "strTaskTypesFilterAttributesNoSet"),
            {action});
    return Format(
        GetLangString("%s if file attribute(s) set: %s.", "strTaskTypesFilterAttributesSet"),
        {action, joined});
}

// The comparison word and the unit are each chosen by their own switch. A value outside the
// literals leaves that part empty. szValue is shown as stored and is not converted to bytes. For
// example, fiskGreaterThan, 10 and szmKilobytes give "Include if file size > 10 KBytes."
std::string SizeSentence(const TTaskFilterItem& rule, const std::string& action) {
    std::string comparison;
    switch (rule.szKind) {
        case fiskLessThan:
            comparison = GetLangString("file size <", "strTaskTypesFilterSizeLessThan");
            break;
        case fiskEqual:
            comparison = GetLangString("file size =", "strTaskTypesFilterSizeEqual");
            break;
        case fiskGreaterThan:
            comparison = GetLangString("file size >", "strTaskTypesFilterSizeGreaterThan");
            break;
    }
    std::string unit;
    switch (rule.szMeasure) {
        case szmBytes:
            unit = GetLangString("Bytes", "strTaskTypesFilterSizeBytes");
            break;
        case szmKilobytes:
            unit = GetLangString("KBytes", "strTaskTypesFilterSizeKilobytes");
            break;
        case szmMegabytes:
            unit = GetLangString("MBytes", "strTaskTypesFilterSizeMegabytes");
            break;
    }
    return Format(GetLangString("%s if %s %d %s.", "strTaskTypesFilterSize"),
                  {action, comparison, rule.szValue, unit});
}

}  // namespace

// The action word comes from FilterType, and FilterKind then picks the sentence builder. Only the
// fields of that kind are read, so values left over from another kind never show.
std::string FilterDescription(const TTaskFilterItem& rule) {
    // Any FilterType other than fitInclude reads as "Exclude".
    std::string action = rule.FilterType == fitInclude
                             ? GetLangString("Include", "strTaskTypesFilterInclude")
                             : GetLangString("Exclude", "strTaskTypesFilterExclude");
    switch (rule.FilterKind) {
        case fikFileName:
            // Any fnKind other than fnkWildcard is described as the single-file case.
            if (rule.fnKind == fnkWildcard)
                return Format(GetLangString("%s files matching the wildcard: \"%s\".",
                                            "strTaskTypesFilterWildcard"),
                              {action, rule.fnWildcard});
            return Format(GetLangString("%s file \"%s\".", "strTaskTypesFilterSingleFile"),
                          {action, rule.fnSingleFile});
        case fikFolderName:
            // Any frKind other than frkContains is described as the empty-folder case.
            if (rule.frKind == frkContains)
                return Format(GetLangString("%s if folder name/path contains: \"%s\".",
                                            "strTaskTypesFilterFolderContains"),
                              {action, rule.frContains});
            return Format(GetLangString("%s empty folders.", "strTaskTypesFilterFolderEmpty"),
                          {action});
        case fikDateTime:
            // The outer template is not translated. It only joins the action to the date phrase
            // and adds the final period, as in "Include if file modified in the last 3 days."
            return Format("%s %s.", {action, DateCondition(rule)});
        case fikAttributes:
            return AttributesSentence(rule, action);
        case fikSize:
            return SizeSentence(rule, action);
    }
    // Reached only when FilterKind is outside its five literals; the description is then the bare
    // action word.
    return action;
}

}  // namespace qb
