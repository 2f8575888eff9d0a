#pragma once
// Numbered lists in the settings tree: a list key whose items are the subkeys "1".."n",
// each holding the values of one item. Source folders, filter rules and schedule rules
// are all stored this way.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qb {

// `listKey` + "\" + `name`, whether or not the list key ends with a backslash.
std::string ListItemKey(const std::string& listKey, const std::string& name);

// The names of the numbered subkeys of `listKey` ("1", "2", ... "10") in ascending
// numeric order; names that are not decimal numbers are left out.
std::vector<std::string> NumberedListKeys(const std::string& listKey);

// Stores a list of `count` items below `listKey` as one transaction. `writeItem(index,
// itemKey)` writes item `index` (0-based) into `itemKey` ("<listKey>\<index + 1>"); it
// must write exactly `valueNames`, in that order. The stored result is the same as
// deleting every subkey and writing each item afresh, but an item whose values are
// already stored costs only reads: the store skips writes of equal values, and a key is
// deleted and written again only when it holds more than a fresh write leaves or its
// values in another order or spelling. Subkeys that are not "1".."count" are deleted.
void SaveNumberedList(
    const std::string& listKey, std::size_t count, const std::vector<std::string>& valueNames,
    const std::function<void(std::size_t index, const std::string& itemKey)>& writeItem);

}  // namespace qb
