#pragma once
// Language files ("*.lng" in ProgramFolder()): ini text whose section "Misc" holds the
// messages and whose other sections hold the texts of one window each. This header has
// the reader, the process-wide current catalogue and the list of installed languages.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qb {

// One loaded language file. Immutable once built, so any thread may read it while the
// user interface swaps in another one.
class TLanguageCatalogue {
  public:
    using Section = std::unordered_map<std::string, std::string>;

    // The value of `key` in `section` (both without regard to ASCII letter case), or
    // nothing when the file has no such entry. An entry may exist with an empty value.
    // Section names and keys folded to lower case, as the parser builds them.
    explicit TLanguageCatalogue(std::unordered_map<std::string, Section> sections)
        : sections_(std::move(sections)) {}

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::size_t SectionCount() const { return sections_.size(); }

  private:
    std::unordered_map<std::string, Section> sections_;
};

// What reading a language file gave: a catalogue, or nothing with the reason in `error`.
// A file that is not there gives neither (the program simply stays in English).
struct LanguageFileRead {
    std::shared_ptr<const TLanguageCatalogue> catalogue;
    std::string error;
};

// Parses the text of a language file. `sourceName` only names the file in messages.
LanguageFileRead ParseLanguageText(std::string_view text, const std::string& sourceName);
// Reads and parses the file at `path`.
LanguageFileRead ReadLanguageFile(const std::string& path);

// The path of the language file `fileName` (a plain name such as "German.lng") in
// `folder`: the exact name when present, otherwise the first name, in byte order, equal
// to it without regard to ASCII case (the stored setting says "German.lng", the file may
// be "german.lng" or "GERMAN.LNG"). Empty when there is none or the name is not a plain
// file name.
std::string ResolveLanguageFile(const std::string& folder, const std::string& fileName);

// The process-wide catalogue; null while the program speaks English.
std::shared_ptr<const TLanguageCatalogue> CurrentLanguage();
void SetCurrentLanguage(std::shared_ptr<const TLanguageCatalogue> catalogue);
void DiscardLanguage();

// Discards the current catalogue and loads `fileName` from ProgramFolder() (or `folder`)
// as the new one. A missing file leaves English without a message; a damaged one leaves
// English and says why in `error`.
LanguageFileRead LoadLanguageFile(const std::string& fileName);
LanguageFileRead LoadLanguageFile(const std::string& folder, const std::string& fileName);

// One installed language as the preferences dialog offers it.
struct LanguageEntry {
    std::string shownName;  // "German" for german.lng or GERMAN.LNG
    std::string fileName;   // the "Language" setting for it: shownName + ".lng"
};

// "german.lng" -> "German": the name without its extension, lower case with the first
// letter upper-cased.
std::string LanguageShownName(const std::string& fileName);
// The "*.lng" files of ProgramFolder() (or `folder`), sorted by shown name, one entry per
// shown name. "English (Default)" is not part of the list.
std::vector<LanguageEntry> AvailableLanguages();
std::vector<LanguageEntry> AvailableLanguages(const std::string& folder);

}  // namespace qb
