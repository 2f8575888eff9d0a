#pragma once
// Registry-style access to the settings store: a current key, keys opened by path
// (a path starting with "\" is from the root, otherwise relative to the current key),
// typed reads and writes that report failure, enumeration and deletion.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace qb {

class TRegistry {
  public:
    TRegistry();  // on SettingsStore::Instance()
    explicit TRegistry(SettingsStore& store);
    virtual ~TRegistry() = default;

    // Opens `key`; with canCreate the key and its parents are created. False when the
    // key does not exist (and canCreate is false) or on a store error.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    // The current key's full path without a leading "\" ("" before any OpenKey).
    const std::string& CurrentPath() const { return current_; }
    bool HasCurrentKey() const { return open_; }

    bool KeyExists(const std::string& key);  // relative or absolute, like OpenKey
    bool DeleteKey(const std::string& key);
    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();
    RegType GetDataType(const std::string& name);  // None when missing
    int GetDataSize(const std::string& name);      // -1 when missing

    // Plain writes into the current key: false on failure (no current key, store error).
    bool WriteString(const std::string& name, const std::string& value);
    bool WriteInteger(const std::string& name, std::int32_t value);
    bool WriteBool(const std::string& name, bool value);
    bool WriteFloat(const std::string& name, double value);  // 8-byte binary
    bool WriteBinaryData(const std::string& name, const void* data, std::size_t size);

    SettingsStore& Store() { return store_; }
    // Resolves `key` against the current key into a full path.
    std::string Resolve(const std::string& key) const;

  protected:
    SettingsStore& store_;
    std::string current_;
    bool open_ = false;
    bool readOnly_ = false;
};

}  // namespace qb
