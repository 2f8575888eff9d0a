/*
 * Saves and loads a task's source folders in the settings store, one folder per numbered subkey.
 * SaveSourceFoldersList passes each item to SaveNumberedList along with the value names that
 * TSourceFolder::SaveToRegistry writes. LoadSourceFoldersList walks NumberedSubkeys and loads a
 * fresh TSourceFolder from each subkey, so loaded folders start with an empty expansion cache.
 */
#include "model/task/SourceFolders.h"

#include <algorithm>
#include <utility>

#include "model/settings/ListKeys.h"
#include "model/settings/SafeRegistry.h"

namespace qb {

namespace {

// An empty string also counts as blank, because all_of holds on an empty range; HasFolder
// therefore skips items whose folder is empty or only whitespace.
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
    // When the key cannot be opened nothing is written, but the batch below is still committed.
    if (reg.OpenKey(key, true)) {
        reg.WriteStringSafe("Folder", Folder);
        reg.WriteBoolSafe("IncludeSubfolders", IncludeSubfolders);
    }
    batch.Commit();
}

void TSourceFolder::LoadFromRegistry(const std::string& key) {
    ExpandedFolder.clear();
    TSafeRegistry reg;
    // A missing key resets both fields to a new folder's defaults, so a reused object never keeps
    // values from an earlier load.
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
    return NumberedListKeys(listKey);
}

void SaveSourceFoldersList(const TSourceFoldersList& list, const std::string& listKey) {
    // What TSourceFolder::SaveToRegistry writes, in its order.
    static const std::vector<std::string> valueNames = {"Folder", "IncludeSubfolders"};
    SaveNumberedList(
        listKey, list.size(), valueNames,
        [&](std::size_t i, const std::string& itemKey) { list[i].SaveToRegistry(itemKey); });
}

void LoadSourceFoldersList(TSourceFoldersList& list, const std::string& listKey) {
    list.clear();
    // One item is pushed per numbered name, so gaps close up: subkeys "1" and "3" give a two-item
    // list.
    for (const auto& name : NumberedSubkeys(listKey)) {
        TSourceFolder source;
        source.LoadFromRegistry(ListItemKey(listKey, name));
        list.push_back(std::move(source));
    }
}

}  // namespace qb
