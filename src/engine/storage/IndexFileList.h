#pragma once
// The index of one side of a run: for every file the run brought over, the date of the
// file it was brought from. Entries keep the order in which they were first recorded
// (loaded entries first, in their file order), because the index file is written in that
// order. Lookups by name are hashed, so a run over N files costs O(N) whatever the size
// of the index.
//
// The table of names is open-addressed (one slot of two pointers per place, at least a
// third of the places free): a node-based hash map would cost an allocation and about
// 56 bytes per entry, which at a million entries is more than the names themselves.

#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/DateTime.h"

namespace qb {

// One entry of an index.
struct TIndexFileItem {
    TIndexFileItem() = default;
    TIndexFileItem(std::string fileName, TDateTime date)
        : FileName(std::move(fileName)), Date(date) {}

    // The full path this entry describes. It is the entry's key in its list, so it never
    // changes once the entry exists.
    const std::string FileName;
    // The last-write date (local time, to the millisecond; index files of earlier
    // versions hold two-second steps) of the file this entry's file was last brought
    // from; an entry recorded by a run never holds 0.
    TDateTime Date = 0;
    // Looked up by date or recorded in the current run; never stored. An entry still
    // unseen at the end of a pass describes a file whose origin has vanished.
    bool Seen = false;
};

class TIndexList {
  public:
    using iterator = std::list<TIndexFileItem>::iterator;
    using const_iterator = std::list<TIndexFileItem>::const_iterator;

    TIndexList() = default;
    TIndexList(const TIndexList&) = delete;
    TIndexList& operator=(const TIndexList&) = delete;

    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }

    // The entry named exactly `fileName` (byte-wise, case-sensitive); nullptr when none.
    TIndexFileItem* Find(std::string_view fileName);
    const TIndexFileItem* Find(std::string_view fileName) const;

    // Appends a new unseen entry. A list holds one entry per name: when `fileName` is
    // already present nothing is added and nullptr is returned, so a damaged index file
    // that repeats a name cannot leave an entry behind that no lookup ever marks seen
    // (and that would make its file look obsolete).
    TIndexFileItem* Append(std::string fileName, TDateTime date);

    // Removes an entry of this list; returns the position of the entry that took its
    // place, so a walk over the list can go on from there.
    iterator Erase(iterator position);
    // Removes the entry `item` points to; false when it is not an entry of this list.
    bool Remove(const TIndexFileItem* item);
    void Clear();

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

  private:
    // Nodes of a std::list never move, so the table may point at them.
    std::list<TIndexFileItem> items_;
    struct Slot {
        TIndexFileItem* item = nullptr;  // nullptr: free; Removed(): free, but go on looking
        iterator position{};
    };
    std::vector<Slot> slots_;  // a power of two in size, or empty
    std::size_t used_ = 0;     // slots that hold an entry or a removed mark
    static TIndexFileItem* Removed();
    // The slot of `fileName`, or (not found) nullptr; `hash` is its hash.
    Slot* SlotOf(std::string_view fileName, std::size_t hash) const;
    void Grow();
    // The entry found last. A run looks up the same file several times in a row (its
    // date, then its new record), and an unchanged tree is walked in the order its index
    // was written, so the entry asked for next is usually this one or the one after it:
    // comparing with those two is cheaper than hashing a long path and reading a large
    // table that is no longer in the cache.
    mutable iterator lastFound_{};
    mutable bool hasLastFound_ = false;
    const TIndexFileItem* Lookup(std::string_view fileName) const;
};

}  // namespace qb
