#pragma once
// The settings database: a tree of keys with typed values, the registry's semantics on
// SQLite. Keys are paths of names joined with "\" (no leading "\"), relative to the
// user's root; key and value names compare case-insensitively (ASCII). Subkeys list in
// case-insensitive name order, values in the order they were first written. Deleting a
// key deletes everything below it. The file is private to the user (mode 0600).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// The numbers are the registry's type codes, as the export file names them.
enum class RegType : std::uint32_t { None = 0, String = 1, Binary = 3, DWord = 4 };

struct RegValue {
    RegType type = RegType::None;
    std::string data;  // String: the text; DWord: 4 bytes little-endian; Binary: the bytes

    static RegValue String(std::string s) { return {RegType::String, std::move(s)}; }
    static RegValue DWord(std::uint32_t v);
    static RegValue Binary(std::string bytes) { return {RegType::Binary, std::move(bytes)}; }
    std::uint32_t AsDWord() const;  // 0 unless a 4-byte DWord
};

class SettingsStore {
  public:
    // The process-wide store at the default path (see DefaultPath). Opened on first use;
    // a damaged file is moved aside (OpenProblem() tells) and an empty store is used.
    static SettingsStore& Instance();
    // Replaces the process-wide store (tests, --config-dir). Null restores the default.
    static void SetInstance(std::unique_ptr<SettingsStore> store);

    // $QUILLBARROW_HOME/settings.db, else $XDG_CONFIG_HOME/quillbarrow/settings.db.
    static std::string DefaultPath();

    // Opens or creates the database file. Never overwrites a damaged file: it is renamed
    // to "<path>.damaged-<stamp>" and a fresh store starts on defaults.
    explicit SettingsStore(const std::string& path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::string& Path() const;
    bool IsOpen() const;
    // Empty when the file opened cleanly; else a message for the user naming the file
    // and where the damaged copy was kept.
    const std::string& OpenProblem() const;

    bool KeyExists(const std::string& key);
    bool CreateKey(const std::string& key);  // with every missing parent
    bool DeleteKey(const std::string& key);  // with everything below it
    std::vector<std::string> SubKeys(const std::string& key);
    std::vector<std::string> ValueNames(const std::string& key);
    bool ValueExists(const std::string& key, const std::string& name);
    std::optional<RegValue> ReadValue(const std::string& key, const std::string& name);
    // Creates the key when missing. False on a database error.
    bool WriteValue(const std::string& key, const std::string& name, const RegValue& value);
    bool DeleteValue(const std::string& key, const std::string& name);

    // Batches: everything between Begin and Commit is one transaction. Nested batches
    // join the outer one. Rollback undoes the whole outer batch.
    bool Begin();
    // A read batch: one read transaction, so that many reads share one file lock and see
    // one state, while another process may still hold the write lock. End it with Commit
    // (or Rollback). A write inside it joins it and then waits for the write lock.
    bool BeginRead();
    bool Commit();
    void Rollback();
    // The last database error, for messages.
    std::string LastError() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// RAII batch: commits when Commit() is called, rolls back otherwise.
class SettingsBatch {
  public:
    explicit SettingsBatch(SettingsStore& store) : store_(store), active_(store.Begin()) {}
    ~SettingsBatch() {
        if (active_) store_.Rollback();
    }
    bool Commit() {
        bool ok = active_ && store_.Commit();
        active_ = false;
        return ok;
    }

  private:
    SettingsStore& store_;
    bool active_;
};

// RAII read batch (see BeginRead): ends the read transaction when it goes out of scope.
class SettingsReadBatch {
  public:
    explicit SettingsReadBatch(SettingsStore& store) : store_(store), active_(store.BeginRead()) {}
    ~SettingsReadBatch() {
        if (active_) store_.Commit();
    }
    SettingsReadBatch(const SettingsReadBatch&) = delete;
    SettingsReadBatch& operator=(const SettingsReadBatch&) = delete;

  private:
    SettingsStore& store_;
    bool active_;
};

}  // namespace qb
