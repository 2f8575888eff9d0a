#include "common/language.h"

#include "common/LanguageFile.h"

namespace qb {

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string GetLangString(const std::string& defaultText, const std::string& id) {
    // One snapshot per lookup: the user interface may swap the catalogue meanwhile, and
    // this copy keeps the old one alive until the lookup is done.
    const std::shared_ptr<const TLanguageCatalogue> catalogue = CurrentLanguage();
    if (!catalogue) return defaultText;
    std::optional<std::string> text = catalogue->Find("Misc", id);
    if (!text || text->empty()) return defaultText;
    // "*|*" lets a one-line entry carry a line break. Placeholders are left to Format,
    // which copes with a translation whose placeholders do not match the arguments.
    ReplaceAll(*text, "*|*", "\n");
    return *text;
}

}  // namespace qb
