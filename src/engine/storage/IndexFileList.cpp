#include "engine/storage/IndexFileList.h"

#include <iterator>
#include <utility>

namespace qb {

const TIndexFileItem* TIndexList::Lookup(std::string_view fileName) const {
    // Names are unique in a list, so an entry that bears the name is the one.
    if (hasLastFound_) {
        if (lastFound_->FileName == fileName) return &*lastFound_;
        const iterator next = std::next(lastFound_);
        if (next != items_.end() && next->FileName == fileName) {
            lastFound_ = next;
            return &*next;
        }
    }
    auto found = byName_.find(fileName);
    if (found == byName_.end()) return nullptr;
    lastFound_ = found->second;
    hasLastFound_ = true;
    return &*lastFound_;
}

TIndexFileItem* TIndexList::Find(std::string_view fileName) {
    // The entries are this list's own, so handing one out for change is safe.
    return const_cast<TIndexFileItem*>(Lookup(fileName));
}

const TIndexFileItem* TIndexList::Find(std::string_view fileName) const {
    return Lookup(fileName);
}

TIndexFileItem* TIndexList::Append(std::string fileName, TDateTime date) {
    if (byName_.count(fileName) != 0) return nullptr;
    items_.emplace_back(std::move(fileName), date);
    auto position = std::prev(items_.end());
    byName_.emplace(std::string_view(position->FileName), position);
    return &*position;
}

TIndexList::iterator TIndexList::Erase(iterator position) {
    if (hasLastFound_ && lastFound_ == position) hasLastFound_ = false;
    byName_.erase(std::string_view(position->FileName));
    return items_.erase(position);
}

bool TIndexList::Remove(const TIndexFileItem* item) {
    if (item == nullptr) return false;
    auto found = byName_.find(std::string_view(item->FileName));
    if (found == byName_.end() || &*found->second != item) return false;
    Erase(found->second);
    return true;
}

void TIndexList::Clear() {
    hasLastFound_ = false;
    byName_.clear();
    items_.clear();
}

}  // namespace qb
