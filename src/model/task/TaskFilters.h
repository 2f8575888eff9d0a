#pragma once
// File filters: the ordered rules that decide which files and folders below a task's
// sources take part in a run. The rule at the top of the list (index 0) has the last
// word. Files are left out unless an include rule matches; folders are taken (and
// descended into) unless an exclude rule matches.
//
// A run builds one CompiledFilters from the task's list and asks it for every entry;
// that form has the masks split and the limits computed once, so a decision costs no
// allocation. The list-level functions below compile on each call and suit single
// questions (dialogs, tests).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "platform/FileAttributes.h"

namespace qb {

enum TFilterType : int { fitInclude, fitExclude };
enum TFilterKind : int { fikFileName, fikFolderName, fikDateTime, fikAttributes, fikSize };
enum TFileNameKind : int { fnkWildcard, fnkSingleFile };
enum TFolderRuleKind : int { frkContains, frkEmpty };
enum TFileDateKind : int { fidtkModified, fidtkCreated, fidtkLastAccessed };
enum TFileDateSelector : int {
    fidtsMonths,
    fidtsDays,
    fidtsHours,
    fidtsMinutes,
    fidtsDateBetween,
    fidtsTimeBetween
};
enum TFileSizeKind : int { fiskLessThan, fiskEqual, fiskGreaterThan };
enum TFileSizeMeasure : int { szmBytes, szmKilobytes, szmMegabytes };

// One rule. Fields carry their stored value names; only the fields of the rule's kind
// are used, the others are kept as they are.
class TTaskFilterItem {
  public:
    TTaskFilterItem();  // include files matching "*.*"; date ranges end now

    bool Enabled = true;
    TFilterType FilterType = fitInclude;
    TFilterKind FilterKind = fikFileName;
    TFileNameKind fnKind = fnkWildcard;
    std::string fnWildcard = "*.*";
    std::string fnSingleFile;  // full path of the one file
    TFolderRuleKind frKind = frkContains;
    std::string frContains;
    TFileDateKind dtKind = fidtkModified;
    TFileDateSelector dtSelector = fidtsMonths;
    std::int32_t dtMonths = 1;
    std::int32_t dtDays = 1;
    std::int32_t dtHours = 1;
    std::int32_t dtMinutes = 1;
    TDateTime dtDateBetweenStart = 0;  // only the date part counts
    TDateTime dtDateBetweenEnd = 0;
    TDateTime dtTimeBetweenStart = 0;  // only the time of day counts
    TDateTime dtTimeBetweenEnd = 0;
    bool atReadOnly = false;
    bool atArchive = false;
    bool atHidden = false;
    bool atSystem = false;
    bool atCompressed = false;
    bool atEncrypted = false;
    TFileSizeKind szKind = fiskLessThan;
    std::int32_t szValue = 0;  // in units of szMeasure
    TFileSizeMeasure szMeasure = szmBytes;

    // Writes the 27 values into `key` (a full key path such as
    // "\Software\...\Tasks\<ID>\Filters\1"), creating it when needed.
    void SaveToRegistry(const std::string& key) const;
    // Reads the 27 values from `key` without creating it. A missing or mistyped value
    // reads as false, 0 or empty ("Enabled" as true), and an enumeration whose name is
    // missing or unknown as the last literal of its type: these are not the
    // constructor's values, so a bare key loads as an exclude rule.
    void LoadFromRegistry(const std::string& key);

    bool operator==(const TTaskFilterItem& other) const;
};

// The rules of a task, index 0 at the top (highest priority).
using TTaskFiltersList = std::vector<TTaskFilterItem>;

// The rules as a run evaluates them: enabled rules only, masks split, limits in bytes.
// Immutable once built, so one object may serve several threads.
class CompiledFilters {
  public:
    explicit CompiledFilters(const TTaskFiltersList& list);
    ~CompiledFilters();
    CompiledFilters(CompiledFilters&&) noexcept;
    CompiledFilters& operator=(CompiledFilters&&) noexcept;

    // Whether `entry`, found in `folder`, takes part in the run. `indexFileName` is the
    // task's own index file (never included); with `skipVersionCopies` the kept
    // versions and obsolete copies (names like "a (Version 2024-01-31 10-00-00).txt") are
    // left out as well.
    bool IsIncluded(std::string_view folder, const DirEntry& entry, std::string_view indexFileName,
                    bool skipVersionCopies) const;
    // Whether folders are reproduced even when they hold no included file.
    bool IncludeEmptyFolders() const { return includeEmptyFolders_; }
    // Whether some enabled rule looks at the archive bit; when not, a scanner may read
    // entries with ReadArchive::Skip.
    bool NeedsArchiveAttribute() const { return needsArchive_; }

    struct Rule;

  private:
    std::vector<Rule> rules_;  // evaluation order: bottom of the list first
    bool includeEmptyFolders_ = false;
    bool needsArchive_ = false;
};

// Whether one rule's test matches `entry` in `folder` (the include/exclude type and
// the Enabled flag are not looked at).
bool FilterMatches(const TTaskFilterItem& rule, std::string_view folder, const DirEntry& entry);
bool IsIncluded(const TTaskFiltersList& list, std::string_view folder, const DirEntry& entry,
                std::string_view indexFileName, bool skipVersionCopies);
bool IncludeEmptyFolders(const TTaskFiltersList& list);
bool HasEnabledFilter(const TTaskFiltersList& list);
bool HasEnabledInclude(const TTaskFiltersList& list);
// The rule as one sentence for the filter list, in the loaded language.
std::string FilterDescription(const TTaskFilterItem& rule);

// The whole list at `listKey` (the task key + "\Filters"): old subkeys deleted, rule i
// written to the subkey named i+1.
void SaveFiltersList(const TTaskFiltersList& list, const std::string& listKey);
// Replaces `list` by the rules stored at `listKey`, in the numeric order of their
// subkey names; names that are not numbers are ignored, and a gap in the numbering
// leaves no phantom rule behind.
void LoadFiltersList(TTaskFiltersList& list, const std::string& listKey);

// Where the filter editor parks the rule it edits, to restore it on Cancel.
std::string EditFilterScratchKey();

// Text access to a rule's stored values by value name, for the command line:
// Booleans "0"/"1", numbers in decimal, enumerations by their literal names, date-times
// as "YYYY-MM-DDTHH:MM:SS" (local time).
const std::vector<std::string>& FilterValueNames();  // the 27 names in stored order
bool GetFilterValue(const TTaskFilterItem& rule, const std::string& name, std::string& text);
// False with a message in `error` for an unknown name or a text the value cannot take.
bool SetFilterValue(TTaskFilterItem& rule, const std::string& name, const std::string& text,
                    std::string& error);

}  // namespace qb
