#include "common/LanguageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "common/Text.h"
#include "common/Utils.h"

namespace qb {

namespace {

// Real catalogues are a few hundred kilobytes; anything far larger is not a language
// file and is refused before it is read into memory.
constexpr std::size_t kMaxLanguageFileSize = 8u << 20;

// Folding is ASCII-only on purpose: the shown name of a language, the "Language" setting
// made from it and the lookup of the file must all agree byte for byte outside A-Z.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string FoldCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// The messages below are plain English on purpose: they are shown exactly when no
// catalogue could be loaded, so a lookup would only ever return its default.
LanguageFileRead Damaged(const std::string& sourceName, const std::string& reason) {
    LanguageFileRead result;
    result.error = "The language file \"" + sourceName + "\" cannot be used: " + reason +
                   ". The program shows its English texts.";
    return result;
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The current catalogue. The lock guards only the copy of the pointer; the table itself
// is immutable and stays alive in every copy a reader holds. (A mutex rather than
// std::atomic<std::shared_ptr>: the latter's load in GCC 12 releases its internal lock
// with relaxed ordering, which ThreadSanitizer reports as a race.)
struct CurrentCatalogue {
    std::mutex lock;
    std::shared_ptr<const TLanguageCatalogue> catalogue;
};

CurrentCatalogue& Current() {
    static CurrentCatalogue current;
    return current;
}

}  // namespace

std::optional<std::string> TLanguageCatalogue::Find(std::string_view section,
                                                    std::string_view key) const {
    const auto s = sections_.find(FoldCase(section));
    if (s == sections_.end()) return std::nullopt;
    const auto e = s->second.find(FoldCase(key));
    if (e == s->second.end()) return std::nullopt;
    return e->second;
}

LanguageFileRead ParseLanguageText(std::string_view text, const std::string& sourceName) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte order mark

    std::unordered_map<std::string, TLanguageCatalogue::Section> sections;
    TLanguageCatalogue::Section* current = nullptr;  // none before the first heading
    bool sawHeading = false;
    int lineNo = 0;

    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines end in LF, CR LF or a lone CR.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
        ++lineNo;

        if (raw.find('\0') != std::string_view::npos)
            return Damaged(sourceName, "line " + std::to_string(lineNo) +
                                           " contains a zero byte, so it is not a text file");
        if (FirstInvalidUtf8(raw) != std::string_view::npos)
            return Damaged(sourceName, "line " + std::to_string(lineNo) + " is not UTF-8 text");

        const std::string_view line = TrimView(raw);
        if (line.empty() || line.front() == ';') continue;

        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A heading seen twice continues its section; the first value of a key wins.
            current = &sections[FoldCase(TrimView(line.substr(1, line.size() - 2)))];
            sawHeading = true;
            continue;
        }
        if (!current) continue;

        // A line without "=" is a key with an empty value.
        const std::size_t eq = line.find('=');
        const bool hasValue = eq != std::string_view::npos;
        const std::string_view key = hasValue ? TrimView(line.substr(0, eq)) : line;
        const std::string_view value = hasValue ? TrimLeftView(line.substr(eq + 1)) : "";
        if (key.empty()) continue;
        current->emplace(FoldCase(key), std::string(value));
    }

    if (!sawHeading) return Damaged(sourceName, "it has no [section] heading");
    LanguageFileRead result;
    result.catalogue = std::make_shared<const TLanguageCatalogue>(std::move(sections));
    return result;
}

LanguageFileRead ReadLanguageFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO that happens to carry the name from hanging the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Damaged(path, std::generic_category().message(errno));

    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return Damaged(path, std::generic_category().message(errno));
    if (!S_ISREG(st.st_mode)) return Damaged(path, "it is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxLanguageFileSize)
        return Damaged(path,
                       "it is larger than " + std::to_string(kMaxLanguageFileSize >> 20) + " MiB");

    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Damaged(path, std::generic_category().message(errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxLanguageFileSize)  // grew while being read
            return Damaged(
                path, "it is larger than " + std::to_string(kMaxLanguageFileSize >> 20) + " MiB");
    }
    return ParseLanguageText(text, path);
}

std::string ResolveLanguageFile(const std::string& folder, const std::string& fileName) {
    namespace fs = std::filesystem;
    if (!IsPlainFileName(fileName)) return {};
    std::error_code ec;
    const fs::path exact = fs::path(folder) / fileName;
    if (fs::exists(exact, ec)) return exact.string();

    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeEc;
        if (EqualNoCase(name, fileName) && it->is_regular_file(typeEc))
            matches.push_back(it->path().string());
    }
    if (matches.empty()) return {};
    return *std::min_element(matches.begin(), matches.end());
}

std::shared_ptr<const TLanguageCatalogue> CurrentLanguage() {
    CurrentCatalogue& current = Current();
    std::lock_guard<std::mutex> guard(current.lock);
    return current.catalogue;
}

void SetCurrentLanguage(std::shared_ptr<const TLanguageCatalogue> catalogue) {
    CurrentCatalogue& current = Current();
    {
        std::lock_guard<std::mutex> guard(current.lock);
        current.catalogue.swap(catalogue);
    }
    // The replaced table, if no reader holds it any more, is freed here, outside the lock.
}

void DiscardLanguage() {
    SetCurrentLanguage(nullptr);
}

LanguageFileRead LoadLanguageFile(const std::string& fileName) {
    return LoadLanguageFile(ProgramFolder(), fileName);
}

LanguageFileRead LoadLanguageFile(const std::string& folder, const std::string& fileName) {
    DiscardLanguage();
    if (fileName.empty()) return {};
    if (!IsPlainFileName(fileName))
        return Damaged(fileName, "the name is not that of a file in the program folder");
    const std::string path = ResolveLanguageFile(folder, fileName);
    if (path.empty()) return {};  // not installed: English, without a message
    LanguageFileRead result = ReadLanguageFile(path);
    if (result.catalogue) SetCurrentLanguage(result.catalogue);
    return result;
}

std::string LanguageShownName(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    std::string shown = FoldCase(dot == std::string::npos ? fileName : fileName.substr(0, dot));
    if (!shown.empty()) shown.front() = UpperAscii(shown.front());
    return shown;
}

std::vector<LanguageEntry> AvailableLanguages() {
    return AvailableLanguages(ProgramFolder());
}

std::vector<LanguageEntry> AvailableLanguages(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, LanguageEntry> byShownName;  // sorted, one entry per shown name
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || name.front() == '.' ||
            !EqualNoCase(std::string_view(name).substr(name.size() - 4), ".lng"))
            continue;
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        const std::string shown = LanguageShownName(name);
        if (shown.empty()) continue;
        byShownName.emplace(shown, LanguageEntry{shown, shown + ".lng"});
    }
    std::vector<LanguageEntry> list;
    for (auto& [shown, entry] : byShownName) list.push_back(std::move(entry));
    return list;
}

}  // namespace qb
