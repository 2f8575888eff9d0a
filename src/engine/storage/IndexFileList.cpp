#include "engine/storage/IndexFileList.h"

#include <functional>
#include <iterator>
#include <utility>

namespace qb {

namespace {

std::size_t HashOf(std::string_view fileName) {
    return std::hash<std::string_view>{}(fileName);
}

}  // namespace

TIndexFileItem* TIndexList::Removed() {
    static TIndexFileItem mark;
    return &mark;
}

TIndexList::Slot* TIndexList::SlotOf(std::string_view fileName, std::size_t hash) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.item == nullptr) return nullptr;
        if (slot.item != Removed() && slot.item->FileName == fileName)
            return const_cast<Slot*>(&slot);
    }
}

void TIndexList::Grow() {
    // Removed marks are dropped on the way; the table doubles only when the entries
    // themselves need it, to at most half full.
    std::size_t size = slots_.empty() ? 64 : slots_.size();
    while ((items_.size() + 1) * 2 > size) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    used_ = 0;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.item == nullptr || slot.item == Removed()) continue;
        std::size_t i = HashOf(slot.item->FileName) & mask;
        while (slots_[i].item != nullptr) i = (i + 1) & mask;
        slots_[i] = slot;
        ++used_;
    }
}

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
    const Slot* found = SlotOf(fileName, HashOf(fileName));
    if (found == nullptr) return nullptr;
    lastFound_ = found->position;
    hasLastFound_ = true;
    return found->item;
}

TIndexFileItem* TIndexList::Find(std::string_view fileName) {
    // The entries are this list's own, so handing one out for change is safe.
    return const_cast<TIndexFileItem*>(Lookup(fileName));
}

const TIndexFileItem* TIndexList::Find(std::string_view fileName) const {
    return Lookup(fileName);
}

TIndexFileItem* TIndexList::Append(std::string fileName, TDateTime date) {
    const std::size_t hash = HashOf(fileName);
    if (SlotOf(fileName, hash) != nullptr) return nullptr;
    // At least a third of the places stay free, so that a search soon meets one.
    if ((used_ + 1) * 3 > slots_.size() * 2) Grow();
    items_.emplace_back(std::move(fileName), date);
    const auto position = std::prev(items_.end());
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].item != nullptr && slots_[i].item != Removed()) i = (i + 1) & mask;
    if (slots_[i].item == nullptr) ++used_;
    slots_[i] = Slot{&*position, position};
    return &*position;
}

TIndexList::iterator TIndexList::Erase(iterator position) {
    if (hasLastFound_ && lastFound_ == position) hasLastFound_ = false;
    if (Slot* slot = SlotOf(position->FileName, HashOf(position->FileName))) slot->item = Removed();
    return items_.erase(position);
}

bool TIndexList::Remove(const TIndexFileItem* item) {
    if (item == nullptr) return false;
    Slot* slot = SlotOf(item->FileName, HashOf(item->FileName));
    if (slot == nullptr || slot->item != item) return false;
    Erase(slot->position);
    return true;
}

void TIndexList::Clear() {
    hasLastFound_ = false;
    std::vector<Slot>().swap(slots_);
    used_ = 0;
    items_.clear();
}

}  // namespace qb
