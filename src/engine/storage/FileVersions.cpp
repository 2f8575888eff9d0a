#include "engine/storage/FileVersions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "common/Utils.h"

namespace qb {
namespace {

// "#" takes any one character (the "?" of a file-name pattern).
constexpr char kStampShape[] = "####-##-## ##-##-##";
constexpr std::size_t kStampLength = sizeof(kStampShape) - 1;

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string UpperAscii(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return UpperAscii(c); });
    return out;
}

bool EqualNoCase(const std::string& text, std::size_t at, const std::string& part) {
    if (at + part.size() > text.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (UpperAscii(text[at + i]) != UpperAscii(part[i])) return false;
    return true;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string KeptCopyStamp(TDateTime moment) {
    return FormatDateTime("yyyy-mm-dd hh-nn-ss", moment);
}

std::string KeptCopyName(const std::string& folder, const std::string& file,
                         const std::string& word, TDateTime moment) {
    const std::string name = FileNameOf(file);
    return folder + NameWithoutExtension(name) + " (" + word + " " + KeptCopyStamp(moment) + ")" +
           FileExtension(name);
}

namespace {

// Where the stamped part " (<word> ????-??-?? ??-??-??)" of `name` begins: the last
// place it matches and is followed by the extension's dot or ends the name (a name
// without an extension, "Makefile", or whose only dot leads it, ".bashrc"); npos when
// there is none.
std::size_t StampedPartAt(const std::string& name, const std::string& word) {
    const std::string opening = " (" + word + " ";
    const std::size_t partLength = opening.size() + kStampLength + 1;  // + ")"
    if (name.size() < partLength) return std::string::npos;
    for (std::size_t at = name.size() - partLength + 1; at-- > 0;) {
        if (!EqualNoCase(name, at, opening)) continue;
        const std::size_t stamp = at + opening.size();
        bool shape = true;
        for (std::size_t i = 0; i < kStampLength && shape; ++i)
            shape = kStampShape[i] == '#' || name[stamp + i] == kStampShape[i];
        if (!shape || name[stamp + kStampLength] != ')') continue;
        const std::size_t after = stamp + kStampLength + 1;
        if (after == name.size() || name[after] == '.') return at;
    }
    return std::string::npos;
}

}  // namespace

bool IsKeptCopyName(const std::string& name, const std::string& word) {
    return StampedPartAt(name, word) != std::string::npos;
}

std::string StripStamp(const std::string& name, const std::string& word) {
    const std::size_t at = StampedPartAt(name, word);
    if (at == std::string::npos || at == 0) return name;
    const std::size_t partLength = word.size() + 3 + kStampLength + 1;
    return name.substr(0, at) + name.substr(at + partLength);
}

std::vector<std::string> KeptCopiesOf(const std::string& folder, const std::string& fileName,
                                      const std::string& word) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.size() == fileName.size()) continue;
        // Exact: on a case-sensitive file system "A.txt" is another file, and its kept
        // copies must not count against (and be deleted by) the quota of "a.txt".
        if (StripStamp(name, word) != fileName) continue;
        struct stat st {};
        const std::string path = IncludeTrailingSlash(folder) + name;
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return UpperAscii(a) < UpperAscii(b);
    });
    for (auto& name : names) name = IncludeTrailingSlash(folder) + name;
    return names;
}

}  // namespace qb
