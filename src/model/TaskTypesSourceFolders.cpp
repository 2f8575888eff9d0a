#include "model/TaskTypesSourceFolders.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "model/SafeRegistry.h"

namespace qb {

namespace {

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    });
}

}  // namespace

void TSourceFolder::SaveToRegistry(const std::string& key) const {
    TSafeRegistry reg;
    // Committed on every path: a rollback would also undo the save of the whole task.
    SettingsBatch batch(reg.Store());
    if (reg.OpenKey(key, true)) {
        reg.WriteStringSafe("Folder", Folder);
        reg.WriteBoolSafe("IncludeSubfolders", IncludeSubfolders);
    }
    batch.Commit();
}

void TSourceFolder::LoadFromRegistry(const std::string& key) {
    ExpandedFolder.clear();
    TSafeRegistry reg;
    if (!reg.OpenKeyReadOnly(key)) {
        Folder.clear();
        IncludeSubfolders = true;
        return;
    }
    Folder = reg.ReadStringDef("Folder", "");
    IncludeSubfolders = reg.ReadBoolDef("IncludeSubfolders", true);
}

bool TSourceFoldersList::HasFolder() const {
    return std::any_of(begin(), end(), [](const TSourceFolder& s) { return !IsBlank(s.Folder); });
}

void TSourceFoldersList::ClearExpansionCache() {
    for (auto& source : *this) source.ExpandedFolder.clear();
}

std::vector<std::string> NumberedSubkeys(const std::string& listKey) {
    TSafeRegistry reg;
    if (!reg.OpenKeyReadOnly(listKey)) return {};
    std::vector<std::pair<long long, std::string>> numbered;
    for (auto& name : reg.GetKeyNames()) {
        long long number = 0;
        const char* end = name.data() + name.size();
        auto [ptr, ec] = std::from_chars(name.data(), end, number);
        if (name.empty() || name[0] == '-' || ec != std::errc() || ptr != end) continue;
        numbered.emplace_back(number, std::move(name));
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(numbered.size());
    for (auto& entry : numbered) names.push_back(std::move(entry.second));
    return names;
}

void SaveSourceFoldersList(const TSourceFoldersList& list, const std::string& listKey) {
    TSafeRegistry reg;
    SettingsBatch batch(reg.Store());  // one transaction for the whole list
    if (reg.OpenKey(listKey, true)) {
        for (const auto& name : reg.GetKeyNames()) reg.DeleteKey(name);
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i].SaveToRegistry(listKey + "\\" + std::to_string(i + 1));
    }
    batch.Commit();
}

void LoadSourceFoldersList(TSourceFoldersList& list, const std::string& listKey) {
    list.clear();
    for (const auto& name : NumberedSubkeys(listKey)) {
        TSourceFolder source;
        source.LoadFromRegistry(listKey + "\\" + name);
        list.push_back(std::move(source));
    }
}

}  // namespace qb
