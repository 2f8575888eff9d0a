#include "model/settings/ListKeys.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "model/settings/SafeRegistry.h"

namespace qb {

namespace {

// A fresh write leaves the item key with no subkeys and with exactly `valueNames`, in
// that order and spelling. Anything else (a value another version left behind, values
// in another order: a value keeps the position of its first write) is mended by
// writing the key afresh. That also keeps every value the writer wrote should
// `valueNames` ever fall behind it, at the cost of a rewrite per save.
void MatchFreshWrite(SettingsStore& store, const std::string& itemKey,
                     const std::vector<std::string>& valueNames,
                     const std::function<void()>& rewrite) {
    if (store.SubKeys(itemKey).empty() && store.ValueNames(itemKey) == valueNames) return;
    store.DeleteKey(itemKey);
    rewrite();
}

}  // namespace

std::string ListItemKey(const std::string& listKey, const std::string& name) {
    if (!listKey.empty() && listKey.back() == '\\') return listKey + name;
    return listKey + "\\" + name;
}

std::vector<std::string> NumberedListKeys(const std::string& listKey) {
    TSafeRegistry reg;
    if (!reg.OpenKeyReadOnly(listKey)) return {};
    std::vector<std::pair<unsigned long long, std::string>> numbered;
    for (auto& name : reg.GetKeyNames()) {
        unsigned long long number = 0;
        const char* end = name.data() + name.size();
        // from_chars takes no sign, so "-1" and "+1" fail here as they should.
        auto [ptr, ec] = std::from_chars(name.data(), end, number);
        if (name.empty() || ec != std::errc() || ptr != end) continue;
        numbered.emplace_back(number, std::move(name));
    }
    // The store lists subkeys by name, which puts "10" before "2".
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(numbered.size());
    for (auto& entry : numbered) names.push_back(std::move(entry.second));
    return names;
}

void SaveNumberedList(
    const std::string& listKey, std::size_t count, const std::vector<std::string>& valueNames,
    const std::function<void(std::size_t index, const std::string& itemKey)>& writeItem) {
    TSafeRegistry reg;
    // The whole list is one change: a failure half-way must not leave a list with items
    // missing or half old, half new. Committed on every path: a rollback would also undo
    // the save of the task the list belongs to.
    SettingsBatch batch(reg.Store());
    if (reg.OpenKey(listKey, true)) {
        SettingsStore& store = reg.Store();
        const std::string listPath = reg.CurrentPath();
        for (const std::string& name : reg.GetKeyNames()) {
            unsigned long long number = 0;
            const char* end = name.data() + name.size();
            auto [ptr, ec] = std::from_chars(name.data(), end, number);
            // Only the plain spelling of 1..count is an item a fresh write would leave.
            const bool kept = ec == std::errc() && ptr == end && number >= 1 && number <= count &&
                              name == std::to_string(number);
            if (!kept) store.DeleteKey(ListItemKey(listPath, name));
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::string itemKey = ListItemKey(listKey, std::to_string(i + 1));
            const std::string itemPath = ListItemKey(listPath, std::to_string(i + 1));
            writeItem(i, itemKey);
            MatchFreshWrite(store, itemPath, valueNames, [&] { writeItem(i, itemKey); });
        }
    }
    batch.Commit();
}

}  // namespace qb
