/*
 * Registry-style calls on a SettingsStore: TRegistry keeps the current key's path and its open and
 * read-only flags, and forwards each call to the store. Key calls resolve their argument with
 * Resolve, while value calls work on current_ directly. Writes fail without an open key or on a
 * read-only one, and numbers are encoded little-endian before they reach the store.
 */
#include "platform/Registry.h"

#include <bit>

#include "common/Text.h"

namespace qb {

TRegistry::TRegistry() : store_(SettingsStore::Instance()) {}

TRegistry::TRegistry(SettingsStore& store) : store_(store) {}

// A key starting with "\" names a path from the root; an empty name stays on the current key;
// anything else is appended. Example: current "Software\qb" and key "Tasks" give
// "Software\qb\Tasks".
std::string TRegistry::Resolve(const std::string& key) const {
    std::string path = TrimBackslashes(key);
    if (!key.empty() && key[0] == '\\') return path;
    if (path.empty()) return current_;
    if (current_.empty()) return path;
    return current_ + "\\" + path;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string path = Resolve(key);
    // With canCreate the store creates the key and its parents; otherwise the key only has to
    // exist.
    bool found = canCreate ? store_.CreateKey(path) : store_.KeyExists(path);
    // A failed open leaves the previous key current, as the registry does.
    if (!found) return false;
    current_ = path;
    open_ = true;
    // Every successful open clears read-only; OpenKeyReadOnly sets it again afterwards.
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    if (!OpenKey(key, false)) return false;
    readOnly_ = true;
    return true;
}

void TRegistry::CloseKey() {
    current_.clear();
    open_ = false;
    readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& key) {
    return store_.KeyExists(Resolve(key));
}

bool TRegistry::DeleteKey(const std::string& key) {
    // An empty name would resolve to the current key itself: never delete by accident.
    if (readOnly_ || TrimBackslashes(key).empty()) return false;
    return store_.DeleteKey(Resolve(key));
}

bool TRegistry::ValueExists(const std::string& name) {
    // Value calls use current_ as it is, so they fail until a key is open.
    return open_ && store_.ValueExists(current_, name);
}

bool TRegistry::DeleteValue(const std::string& name) {
    return open_ && !readOnly_ && store_.DeleteValue(current_, name);
}

std::vector<std::string> TRegistry::GetKeyNames() {
    return open_ ? store_.SubKeys(current_) : std::vector<std::string>{};
}

std::vector<std::string> TRegistry::GetValueNames() {
    return open_ ? store_.ValueNames(current_) : std::vector<std::string>{};
}

RegType TRegistry::GetDataType(const std::string& name) {
    if (!open_) return RegType::None;
    auto value = store_.ReadValue(current_, name);
    return value ? value->type : RegType::None;
}

int TRegistry::GetDataSize(const std::string& name) {
    if (!open_) return -1;
    auto value = store_.ReadValue(current_, name);
    // The size is the byte count of the stored data: 4 for a DWord, 8 for a WriteFloat value.
    return value ? static_cast<int>(value->data.size()) : -1;
}

bool TRegistry::WriteString(const std::string& name, const std::string& value) {
    return open_ && !readOnly_ && store_.WriteValue(current_, name, RegValue::String(value));
}

bool TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    // A negative value is stored as its two's-complement bits: -1 becomes 0xFFFFFFFF.
    return open_ && !readOnly_ &&
           store_.WriteValue(current_, name, RegValue::DWord(static_cast<std::uint32_t>(value)));
}

bool TRegistry::WriteBool(const std::string& name, bool value) {
    return WriteInteger(name, value ? 1 : 0);
}

bool TRegistry::WriteFloat(const std::string& name, double value) {
    // Stored as the 8 bytes of the IEEE double, little-endian, on every host.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    unsigned char bytes[8];
    // Example: 1.0 has the bits 0x3FF0000000000000, so bytes[7] is 0x3F, bytes[6] is 0xF0 and the
    // other six bytes are 0.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    return WriteBinaryData(name, bytes, sizeof bytes);
}

bool TRegistry::WriteBinaryData(const std::string& name, const void* data, std::size_t size) {
    // Null data is accepted only with size 0, which writes an empty binary value.
    if (!open_ || readOnly_ || (data == nullptr && size > 0)) return false;
    std::string bytes = size ? std::string(static_cast<const char*>(data), size) : std::string();
    return store_.WriteValue(current_, name, RegValue::Binary(std::move(bytes)));
}

}  // namespace qb
