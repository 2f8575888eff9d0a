/*
 * Keeps index items in insertion order, plus a name-to-position map whose string_view keys point
 * into each stored item's FileName, so names are unique and lookups need no scan.
 */
#include "engine/IndexFileList.h"

#include <iterator>
#include <utility>

namespace qb {

TIndexFileItem* TIndexList::Find(std::string_view fileName) {
    auto found = byName_.find(fileName);
    return found == byName_.end() ? nullptr : &*found->second;
}

const TIndexFileItem* TIndexList::Find(std::string_view fileName) const {
    auto found = byName_.find(fileName);
    return found == byName_.end() ? nullptr : &*found->second;
}

// A duplicate name gives null and changes nothing; the key views the stored name, because the
// argument has already been moved from.
TIndexFileItem* TIndexList::Append(std::string fileName, TDateTime date) {
    if (byName_.count(fileName) != 0) return nullptr;
    items_.emplace_back(std::move(fileName), date);
    auto position = std::prev(items_.end());
    byName_.emplace(std::string_view(position->FileName), position);
    return &*position;
}

TIndexList::iterator TIndexList::Erase(iterator position) {
    byName_.erase(std::string_view(position->FileName));
    return items_.erase(position);
}

// A different object with the same name gives false.
bool TIndexList::Remove(const TIndexFileItem* item) {
    if (item == nullptr) return false;
    auto found = byName_.find(std::string_view(item->FileName));
    if (found == byName_.end() || &*found->second != item) return false;
    Erase(found->second);
    return true;
}

void TIndexList::Clear() {
    byName_.clear();
    items_.clear();
}

}  // namespace qb
