#include "model/task/TaskFilters.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/Masks.h"

namespace qb {

namespace {

// The name form of kept versions and obsolete copies ("a (Version 2024-01-31
// 10-00-00).txt"), whatever word the stamp carries; the copies of a name without an
// extension ("Makefile (Version 2024-01-31 10-00-00)") end in the stamp.
const std::string kStampedCopyMask = R"mask(* (* ????-??-?? ??-??-??).*)mask";
const std::string kStampedCopyWithoutExtensionMask = R"mask(* (* ????-??-?? ??-??-??))mask";

bool IsStampedCopyName(const std::string& name) {
    // Nearly no name holds " (" and ")." or a closing ")"; those that do get the full
    // mask test.
    if (name.find(" (") == std::string::npos) return false;
    if (!name.empty() && name.back() == ')' && MatchesMask(name, kStampedCopyWithoutExtensionMask))
        return true;
    return name.find(").") != std::string::npos && MatchesMask(name, kStampedCopyMask);
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// One mask of a name rule, with the common forms "*", "*.*" and "*.ext" decided
// without the general matcher; everything else goes to MatchesMask, whose rules these
// shortcuts follow (ASCII letters compare without case, other bytes exactly).
class NameMask {
  public:
    explicit NameMask(std::string mask) : mask_(std::move(mask)) {
        if (mask_ == "*") {
            form_ = Form::Any;
        } else if (mask_ == "*.*") {
            form_ = Form::HasDot;
        } else if (mask_.size() > 1 && mask_[0] == '*' &&
                   std::all_of(mask_.begin() + 1, mask_.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x80 && c != '*' && c != '?' &&
                              c != '[';
                   })) {
            form_ = Form::Suffix;
            suffix_ = mask_.substr(1);
            for (char& c : suffix_) c = FoldAscii(c);
        }
    }

    bool Matches(const std::string& name) const {
        switch (form_) {
            case Form::Any:
                return true;
            case Form::HasDot:
                return name.find('.') != std::string::npos;
            case Form::Suffix: {
                if (name.size() < suffix_.size()) return false;
                const char* tail = name.data() + (name.size() - suffix_.size());
                for (std::size_t i = 0; i < suffix_.size(); ++i)
                    if (FoldAscii(tail[i]) != suffix_[i]) return false;
                return true;
            }
            case Form::General:
                break;
        }
        return MatchesMask(name, mask_);
    }

  private:
    enum class Form { Any, HasDot, Suffix, General };
    std::string mask_;
    std::string suffix_;  // for Suffix: the text after "*", ASCII letters folded
    Form form_ = Form::General;
};

constexpr FileAttributes kFilterAttributes =
    faReadOnly | faArchive | faHidden | faSystem | faCompressed | faEncrypted;

bool IsBlankText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
}

// Scratch text for building names and paths; kept per thread so that deciding about
// one entry allocates nothing once the buffer has grown.
std::string& Scratch() {
    thread_local std::string buffer;
    return buffer;
}

// `folder` + "/" (unless it ends in one) + `name` compared with `path`, without building
// the joined text.
bool JoinedPathEquals(std::string_view folder, const std::string& name, const std::string& path) {
    bool slash = folder.empty() || folder.back() != '/';
    std::string_view p = path;
    if (p.size() != folder.size() + (slash ? 1 : 0) + name.size()) return false;
    if (p.substr(0, folder.size()) != folder) return false;
    p.remove_prefix(folder.size());
    if (slash) {
        if (p.front() != '/') return false;
        p.remove_prefix(1);
    }
    return p == name;
}

FileAttributes SelectedAttributes(const TTaskFilterItem& rule) {
    FileAttributes bits = 0;
    if (rule.atReadOnly) bits |= faReadOnly;
    if (rule.atArchive) bits |= faArchive;
    if (rule.atHidden) bits |= faHidden;
    if (rule.atSystem) bits |= faSystem;
    if (rule.atCompressed) bits |= faCompressed;
    if (rule.atEncrypted) bits |= faEncrypted;
    return bits;
}

std::int64_t UnitBytes(TFileSizeMeasure measure) {
    switch (measure) {
        case szmKilobytes:
            return 1024;
        case szmMegabytes:
            return 1048576;
        case szmBytes:
            break;
    }
    return 1;
}

}  // namespace

struct CompiledFilters::Rule {
    bool include = true;
    TFilterKind kind = fikFileName;
    TFileNameKind nameKind = fnkWildcard;
    bool noMasks = false;  // a blank mask list matches nothing
    std::vector<NameMask> masks;
    std::string singleFile;
    TFolderRuleKind folderKind = frkContains;
    std::string contains;
    TFileDateKind dateKind = fidtkModified;
    TFileDateSelector selector = fidtsMonths;
    std::int64_t count = 0;  // the N of "in the last N ..."
    TDateTime rangeStart = 0, rangeEnd = 0;
    FileAttributes attributes = 0;
    TFileSizeKind sizeKind = fiskLessThan;
    std::int64_t limit = 0;

    explicit Rule(const TTaskFilterItem& item);
    bool Matches(std::string_view folder, const DirEntry& entry) const;

  private:
    bool NameMatches(std::string_view folder, const DirEntry& entry) const;
    bool PathContains(std::string_view folder, const DirEntry& entry) const;
    bool DateMatches(const DirEntry& entry) const;
};

CompiledFilters::Rule::Rule(const TTaskFilterItem& item)
    : include(item.FilterType == fitInclude),
      kind(item.FilterKind),
      nameKind(item.fnKind),
      folderKind(item.frKind),
      dateKind(item.dtKind),
      selector(item.dtSelector),
      sizeKind(item.szKind) {
    switch (kind) {
        case fikFileName:
            noMasks = IsBlankText(item.fnWildcard);
            if (nameKind == fnkWildcard && !noMasks)
                for (auto& mask : SplitMaskList(item.fnWildcard))
                    masks.emplace_back(std::move(mask));
            singleFile = item.fnSingleFile;
            break;
        case fikFolderName:
            contains = item.frContains;
            break;
        case fikDateTime:
            switch (selector) {
                case fidtsMonths:
                    count = item.dtMonths;
                    break;
                case fidtsDays:
                    count = item.dtDays;
                    break;
                case fidtsHours:
                    count = item.dtHours;
                    break;
                case fidtsMinutes:
                    count = item.dtMinutes;
                    break;
                case fidtsDateBetween:
                    rangeStart = DateOf(item.dtDateBetweenStart);
                    rangeEnd = DateOf(item.dtDateBetweenEnd);
                    break;
                case fidtsTimeBetween:
                    rangeStart = TimeOf(item.dtTimeBetweenStart);
                    rangeEnd = TimeOf(item.dtTimeBetweenEnd);
                    break;
            }
            break;
        case fikAttributes:
            attributes = SelectedAttributes(item);
            break;
        case fikSize:
            limit = static_cast<std::int64_t>(item.szValue) * UnitBytes(item.szMeasure);
            break;
    }
}

bool CompiledFilters::Rule::Matches(std::string_view folder, const DirEntry& entry) const {
    switch (kind) {
        case fikFileName:
            return !entry.IsFolder() && NameMatches(folder, entry);
        case fikFolderName:
            return folderKind == frkContains && PathContains(folder, entry);
        case fikDateTime:
            return DateMatches(entry);
        case fikAttributes: {
            if (entry.IsFolder()) return false;
            FileAttributes has = entry.facts.attributes & kFilterAttributes;
            return attributes != 0 ? (has & attributes) != 0 : has == 0;
        }
        case fikSize: {
            if (entry.IsFolder()) return false;
            std::int64_t size = entry.facts.size;
            switch (sizeKind) {
                case fiskLessThan:
                    return size < limit;
                case fiskEqual:
                    return size == limit;
                case fiskGreaterThan:
                    return size > limit;
            }
            return false;
        }
    }
    return false;
}

bool CompiledFilters::Rule::NameMatches(std::string_view folder, const DirEntry& entry) const {
    if (nameKind == fnkSingleFile) return JoinedPathEquals(folder, entry.name, singleFile);
    if (noMasks) return false;
    // A name without an extension gets a "." so that "*.*" takes it too.
    const std::string* name = &entry.name;
    if (entry.name.find('.') == std::string::npos) {
        std::string& dotted = Scratch();
        dotted.assign(entry.name);
        dotted.push_back('.');
        name = &dotted;
    }
    return std::any_of(masks.begin(), masks.end(),
                       [name](const NameMask& mask) { return mask.Matches(*name); });
}

// The text is looked for in the whole path of the entry, its own name included, with a
// "/" after it so that "/cache/" finds a folder named cache and no file named so.
// Paths compare byte for byte, as the file system compares them; an empty text
// matches nothing.
bool CompiledFilters::Rule::PathContains(std::string_view folder, const DirEntry& entry) const {
    if (contains.empty()) return false;
    std::string& path = Scratch();
    path.assign(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(entry.name);
    path.push_back('/');
    return path.find(contains) != std::string::npos;
}

bool CompiledFilters::Rule::DateMatches(const DirEntry& entry) const {
    const FileTime& time = dateKind == fidtkModified  ? entry.facts.modified
                           : dateKind == fidtkCreated ? entry.facts.created
                                                      : entry.facts.accessed;
    TDateTime when = UnixToDosDateTime(time.sec, time.nsec);  // -1.0 when out of range
    switch (selector) {
        case fidtsDateBetween: {
            TDateTime day = DateOf(when);
            return day >= rangeStart && day <= rangeEnd;
        }
        case fidtsTimeBetween: {
            TDateTime timeOfDay = TimeOf(when);
            return CompareDateTime(timeOfDay, rangeStart) >= 0 &&
                   CompareDateTime(timeOfDay, rangeEnd) <= 0;
        }
        default:
            break;
    }
    // Whole units between now and the entry's time, either way round; counted in
    // milliseconds so that exactly one hour is one hour and not 0.99999...
    std::int64_t ms = std::llround(std::fabs(Now() - when) * kMsPerDay);
    std::int64_t units = 0;
    switch (selector) {
        case fidtsMonths:
            units = ms / 2629800000LL;
            break;  // 30.4375 days
        case fidtsDays:
            units = ms / 86400000LL;
            break;
        case fidtsHours:
            units = ms / 3600000LL;
            break;
        case fidtsMinutes:
            units = ms / 60000LL;
            break;
        default:
            break;
    }
    return units <= count;
}

CompiledFilters::CompiledFilters(const TTaskFiltersList& list) {
    bool emptyFoldersDecided = false;
    for (const auto& item : list) {
        if (!item.Enabled) continue;
        if (item.FilterKind == fikFolderName && item.frKind == frkEmpty) {
            // The topmost enabled empty-folders rule decides.
            if (!emptyFoldersDecided) includeEmptyFolders_ = item.FilterType == fitInclude;
            emptyFoldersDecided = true;
            continue;  // it decides nothing about single entries
        }
        if (item.FilterKind == fikAttributes) {
            FileAttributes bits = SelectedAttributes(item);
            if (bits == 0 || (bits & faArchive)) needsArchive_ = true;
        }
        rules_.emplace_back(item);
    }
}

CompiledFilters::~CompiledFilters() = default;
CompiledFilters::CompiledFilters(CompiledFilters&&) noexcept = default;
CompiledFilters& CompiledFilters::operator=(CompiledFilters&&) noexcept = default;

bool CompiledFilters::IsIncluded(std::string_view folder, const DirEntry& entry,
                                 std::string_view indexFileName, bool skipVersionCopies) const {
    if (skipVersionCopies && IsStampedCopyName(entry.name)) return false;
    if (entry.name == indexFileName) return false;
    // The rule nearest the top that matches has the last word, so the first match met
    // from the top decides.
    for (const Rule& rule : rules_) {
        if (rule.Matches(folder, entry)) return rule.include;
    }
    return entry.IsFolder();
}

TTaskFilterItem::TTaskFilterItem() {
    TDateTime now = Now();
    dtDateBetweenStart = IncMonth(now, -12);
    dtDateBetweenEnd = now;
    dtTimeBetweenStart = now - 0.5;
    dtTimeBetweenEnd = now;
}

bool FilterMatches(const TTaskFilterItem& rule, std::string_view folder, const DirEntry& entry) {
    return CompiledFilters::Rule(rule).Matches(folder, entry);
}

bool IsIncluded(const TTaskFiltersList& list, std::string_view folder, const DirEntry& entry,
                std::string_view indexFileName, bool skipVersionCopies) {
    return CompiledFilters(list).IsIncluded(folder, entry, indexFileName, skipVersionCopies);
}

bool IncludeEmptyFolders(const TTaskFiltersList& list) {
    return CompiledFilters(list).IncludeEmptyFolders();
}

bool HasEnabledFilter(const TTaskFiltersList& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const TTaskFilterItem& r) { return r.Enabled; });
}

bool HasEnabledInclude(const TTaskFiltersList& list) {
    return std::any_of(list.begin(), list.end(), [](const TTaskFilterItem& r) {
        return r.Enabled && r.FilterType == fitInclude;
    });
}

}  // namespace qb
