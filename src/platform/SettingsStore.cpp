#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "common/Utils.h"

namespace qb {

RegValue RegValue::DWord(std::uint32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
    return {RegType::DWord, std::move(bytes)};
}

std::uint32_t RegValue::AsDWord() const {
    if (type != RegType::DWord || data.size() != 4) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v;
}

namespace {

// Another process (the CLI beside the GUI) may hold the write lock for a moment.
constexpr int kBusyTimeoutMs = 5000;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS key_values("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS key_values_order ON key_values(key, seq);";

// The root key has no row; its id is 0. Key ids are never reused (AUTOINCREMENT) and
// keys never move, so a remembered id that still exists still names the same key.
constexpr sqlite3_int64 kRootId = 0;

// Key and value names compare as the database's NOCASE collation does: ASCII letters
// fold, every other byte is itself. Both take a string_view, so that a lookup by a piece
// of a path allocates nothing.
char AsciiFold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : s) h = (h ^ static_cast<unsigned char>(AsciiFold(c))) * 1099511628211ull;
        return h;
    }
};

struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (AsciiFold(a[i]) != AsciiFold(b[i])) return false;
        return true;
    }
};

template <class T>
using NameMap = std::unordered_map<std::string, T, NoCaseHash, NoCaseEqual>;

// A key path split into its names. Leading and trailing "\" are tolerated; an empty
// name in the middle ("a\\b") or a NUL byte makes the path invalid.
bool SplitKeyPath(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    std::size_t begin = path.find_first_not_of('\\');
    if (begin == std::string::npos) return true;  // the root
    std::size_t end = path.find_last_not_of('\\') + 1;
    if (path.find('\0') != std::string::npos) return false;
    std::size_t pos = begin;
    while (pos <= end) {
        std::size_t next = path.find('\\', pos);
        if (next == std::string::npos || next > end) next = end;
        if (next == pos) return false;
        names.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return true;
}

bool ValidValueName(const std::string& name) {
    return name.find('\0') == std::string::npos;
}

std::string LocalStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates every missing folder of `dir`, private to the user.
bool MakeFolders(const std::string& dir, std::string& error) {
    if (dir.empty()) return true;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the folder \"" + partial + "\": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// One prepared statement; a Query borrows it for one use and resets it afterwards.
class Statement {
  public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    bool Prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
               SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }
    void Finalize() {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

class Query {
  public:
    explicit Query(const Statement& s) : s_(s.get()) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Query& Bind(int i, sqlite3_int64 v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Query& BindText(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& BindBlob(int i, const std::string& v) {
        sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return sqlite3_step(s_); }
    sqlite3_int64 Int(int col) { return sqlite3_column_int64(s_, col); }
    // Valid until the next Step or the end of the query.
    std::string_view View(int col) {
        const void* p = sqlite3_column_blob(s_, col);
        int n = sqlite3_column_bytes(s_, col);
        return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string_view();
    }
    std::string Bytes(int col) {
        const void* p = sqlite3_column_blob(s_, col);
        int n = sqlite3_column_bytes(s_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }

  private:
    sqlite3_stmt* s_;
};

enum class OpenOutcome { Ok, Damaged, Failed };

// What a batch was opened for. Only the batches of callers cache values: a single write
// opens a batch of its own that would drop the cache again at once.
enum class BatchKind { Single, Write, Read };

// Every value of one key, for a batch that reads or rewrites most of them: names and
// data share one buffer and the entries are sorted by name, so that a key costs a few
// allocations instead of a few for each value.
class KeyValues {
  public:
    // For filling: entries may come in any order; call Sort before the first Find.
    void Add(std::string_view name, RegType type, std::string_view data) {
        entries_.push_back(Store(name, type, data));
    }
    void Sort() {
        std::sort(entries_.begin(), entries_.end(),
                  [this](const Entry& a, const Entry& b) { return Less(Name(a), Name(b)); });
    }
    std::optional<RegValue> Find(std::string_view name) const {
        auto it = Position(name);
        if (it == entries_.end() || !NoCaseEqual{}(Name(*it), name)) return std::nullopt;
        return RegValue{it->type, std::string(Data(*it))};
    }
    bool Holds(std::string_view name, const RegValue& value) const {
        auto it = Position(name);
        return it != entries_.end() && NoCaseEqual{}(Name(*it), name) && it->type == value.type &&
               Data(*it) == value.data;
    }
    // A stored name keeps the letter case it was first written with.
    void Set(std::string_view name, const RegValue& value) {
        auto at = static_cast<std::size_t>(Position(name) - entries_.begin());
        if (at < entries_.size() && NoCaseEqual{}(Name(entries_[at]), name)) {
            Entry& entry = entries_[at];
            entry.type = value.type;
            entry.dataAt = bytes_.size();
            entry.dataSize = value.data.size();
            bytes_ += value.data;
        } else {
            Entry entry = Store(name, value.type, value.data);
            entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), entry);
        }
    }
    void Erase(std::string_view name) {
        auto it = Position(name);
        if (it != entries_.end() && NoCaseEqual{}(Name(*it), name)) entries_.erase(it);
    }

  private:
    struct Entry {
        std::size_t nameAt, nameSize, dataAt, dataSize;
        RegType type;
    };

    // The order of the NOCASE collation: folded bytes, unsigned, then the length.
    static bool Less(std::string_view a, std::string_view b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<unsigned char>(AsciiFold(a[i]));
            const auto y = static_cast<unsigned char>(AsciiFold(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
    Entry Store(std::string_view name, RegType type, std::string_view data) {
        Entry entry{bytes_.size(), name.size(), bytes_.size() + name.size(), data.size(), type};
        bytes_.append(name).append(data);
        return entry;
    }
    std::string_view Name(const Entry& e) const { return {bytes_.data() + e.nameAt, e.nameSize}; }
    std::string_view Data(const Entry& e) const { return {bytes_.data() + e.dataAt, e.dataSize}; }
    std::vector<Entry>::const_iterator Position(std::string_view name) const {
        return std::lower_bound(
            entries_.begin(), entries_.end(), name,
            [this](const Entry& e, std::string_view n) { return Less(Name(e), n); });
    }

    std::string bytes_;
    std::vector<Entry> entries_;
};

// A key whose id is known, with the known part of the tree below it. Inside a caller's
// batch it may also hold every value of the key, read with one statement.
struct KeyNode {
    sqlite3_int64 id = 0;
    NameMap<std::unique_ptr<KeyNode>> children;
    bool valuesKnown = false;
    KeyValues values;

    KeyNode() = default;
    KeyNode(const KeyNode&) = delete;
    KeyNode& operator=(const KeyNode&) = delete;
    // A database may hold keys nested deeper than the call stack allows recursion: the
    // branches below are taken apart one node at a time.
    ~KeyNode() { ClearChildren(); }
    void ClearChildren() {
        std::vector<std::unique_ptr<KeyNode>> doomed;
        for (auto& [name, child] : children) doomed.push_back(std::move(child));
        children.clear();
        while (!doomed.empty()) {
            std::unique_ptr<KeyNode> node = std::move(doomed.back());
            doomed.pop_back();
            for (auto& [name, child] : node->children) doomed.push_back(std::move(child));
            node->children.clear();
        }
    }
};

}  // namespace

struct SettingsStore::Impl {
    std::string path;
    sqlite3* db = nullptr;
    std::string openProblem;
    std::string lastError;

    // Held by the thread of an open batch from Begin to its Commit or Rollback, and by
    // every call for its own duration, so that another thread never joins a batch.
    std::recursive_mutex mutex;
    int depth = 0;
    // The outer batch can no longer commit: an inner batch rolled back or SQLite ended
    // the transaction after an error.
    bool batchFailed = false;

    // The keys whose ids are known, so that loading a thousand tasks does not look up
    // every path name by name. Another process may delete keys meanwhile: reads outside
    // a batch check that a remembered id still exists in the statement that uses it, and
    // a batch starts afresh when PRAGMA data_version says another connection has
    // committed. Ids are never reused (AUTOINCREMENT), so a stale id never names another
    // key.
    KeyNode root;
    // The path resolved last: a task's values come in runs of one key, so most lookups
    // are for the key before.
    std::string lastPath;
    KeyNode* lastKey = nullptr;
    sqlite3_int64 dataVersion = -1;
    // Values are cached only while a caller's batch holds the file lock (nobody else can
    // change them then) and are dropped when it ends.
    bool cachingValues = false;
    bool valuesCached = false;

    Statement dataVersionQuery, keyAlive, findKey, insertKey, childKeys, valueNames, readValue,
        keyValues, upsertValue, deleteValue, deleteSubtreeValues, deleteSubtreeKeys;

    ~Impl() { Close(); }

    void Close() {
        for (Statement* s : {&dataVersionQuery, &keyAlive, &findKey, &insertKey, &childKeys,
                             &valueNames, &readValue, &keyValues, &upsertValue, &deleteValue,
                             &deleteSubtreeValues, &deleteSubtreeKeys})
            s->Finalize();
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    // ---- opening -------------------------------------------------------------------

    void Open() {
        std::string folder;
        if (auto slash = path.rfind('/'); slash != std::string::npos)
            folder = path.substr(0, slash);
        std::string error;
        if (!MakeFolders(folder, error)) {
            openProblem = "The settings file \"" + path + "\" cannot be opened: " + error +
                          ". Settings cannot be saved.";
            return;
        }
        OpenOutcome outcome = TryOpen(error);
        if (outcome == OpenOutcome::Ok) return;
        if (outcome == OpenOutcome::Failed) {
            openProblem = "The settings file \"" + path + "\" cannot be opened: " + error +
                          ". Settings cannot be saved.";
            return;
        }
        std::string reason = error;
        std::string aside;
        if (!MoveAside(aside, error)) {
            openProblem = "The settings file \"" + path + "\" is damaged (" + reason +
                          ") and could not be moved aside (" + error +
                          "). Default settings are used and cannot be saved.";
            return;
        }
        outcome = TryOpen(error);
        if (outcome != OpenOutcome::Ok) {
            openProblem = "The settings file \"" + path + "\" was damaged and was kept as \"" +
                          aside + "\"; a new settings file cannot be created: " + error + ".";
            return;
        }
        openProblem = "The settings file \"" + path + "\" was damaged (" + reason +
                      ") and was kept as \"" + aside + "\". Default settings are used.";
    }

    OpenOutcome TryOpen(std::string& error) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = "it is not a regular file";
            return OpenOutcome::Failed;
        }
        // Created private before SQLite sees it; SQLite gives its journal the same mode.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = std::strerror(errno);
            return OpenOutcome::Failed;
        }
        ::fchmod(fd, 0600);
        ::close(fd);

        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) return Fail(rc, error);
        sqlite3_extended_result_codes(db, 0);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);

        // quick_check reports damage as rows of text; a file that is no database at all
        // fails the statement itself.
        sqlite3_stmt* check = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(check);
            if (rc == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(check, 0);
                std::string first = text ? reinterpret_cast<const char*>(text) : "";
                sqlite3_finalize(check);
                if (first != "ok") {
                    error = "integrity check: " + first;
                    Close();
                    return OpenOutcome::Damaged;
                }
                rc = SQLITE_OK;
            } else {
                sqlite3_finalize(check);
            }
        }
        if (rc != SQLITE_OK) return Fail(rc, error);

        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Fail(rc, error);
        // Saving a thousand tasks changes more pages than the default cache holds; a
        // cache that overflows in the middle of a transaction writes to the database
        // file early, with an extra sync of the journal. The cache only grows as needed.
        sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
        if (!PrepareStatements()) {
            // A database whose tables have another shape is not ours to change.
            error = std::string("unexpected contents: ") + sqlite3_errmsg(db);
            Close();
            return OpenOutcome::Damaged;
        }
        return OpenOutcome::Ok;
    }

    OpenOutcome Fail(int rc, std::string& error) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        Close();
        bool damaged = (rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT;
        return damaged ? OpenOutcome::Damaged : OpenOutcome::Failed;
    }

    bool PrepareStatements() {
        return dataVersionQuery.Prepare(db, "PRAGMA data_version") &&
               keyAlive.Prepare(db, "SELECT 1 FROM keys WHERE id=?1") &&
               findKey.Prepare(db, "SELECT id FROM keys WHERE parent=?1 AND name=?2") &&
               insertKey.Prepare(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)") &&
               childKeys.Prepare(db, "SELECT name FROM keys WHERE parent=?1 ORDER BY name") &&
               valueNames.Prepare(db, "SELECT name FROM key_values WHERE key=?1 ORDER BY seq") &&
               // One statement both reads the value and tells whether the key still exists.
               readValue.Prepare(db,
                                 "SELECT k.alive, v.type, v.data FROM"
                                 " (SELECT ?1 = 0 OR EXISTS(SELECT 1 FROM keys WHERE id=?1)"
                                 "  AS alive) AS k"
                                 " LEFT JOIN key_values AS v ON v.key=?1 AND v.name=?2") &&
               keyValues.Prepare(db, "SELECT name, type, data FROM key_values WHERE key=?1") &&
               upsertValue.Prepare(
                   db,
                   "INSERT INTO key_values(key, name, type, data, seq) VALUES(?1, ?2, ?3, ?4,"
                   " (SELECT COALESCE(MAX(seq), 0) + 1 FROM key_values WHERE key=?1))"
                   " ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, "
                   "data=excluded.data") &&
               deleteValue.Prepare(db, "DELETE FROM key_values WHERE key=?1 AND name=?2") &&
               deleteSubtreeValues.Prepare(
                   db,
                   "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                   " SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id)"
                   " DELETE FROM key_values WHERE key IN sub") &&
               deleteSubtreeKeys.Prepare(db,
                                         "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                                         " SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id)"
                                         " DELETE FROM keys WHERE id IN sub");
    }

    // Keeps the damaged file (and its journal, which may hold the last good state) under
    // a new name that no earlier damaged copy has.
    bool MoveAside(std::string& aside, std::string& error) {
        std::string base = path + ".damaged-" + LocalStamp();
        aside = base;
        for (int n = 1; PathExists(aside) || PathExists(aside + "-journal"); ++n)
            aside = base + "-" + std::to_string(n);
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            error = std::strerror(errno);
            return false;
        }
        std::string journal = path + "-journal";
        if (PathExists(journal)) ::rename(journal.c_str(), (aside + "-journal").c_str());
        return true;
    }

    // ---- errors and transactions ------------------------------------------------------

    bool DbError() {
        lastError = db ? sqlite3_errmsg(db) : "the settings file is not open";
        // SQLite rolls the whole transaction back after some errors (full disk, I/O).
        if (db && depth > 0 && sqlite3_get_autocommit(db)) {
            batchFailed = true;
            cachingValues = false;
            ForgetKeys();
        }
        return false;
    }

    bool Exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        return DbError();
    }

    void ForgetKeys() {
        lastKey = nullptr;
        root.ClearChildren();
        root.values = KeyValues();
        root.valuesKnown = false;
        valuesCached = false;
    }

    static void ForgetValues(KeyNode& top) {
        std::vector<KeyNode*> pending{&top};
        while (!pending.empty()) {
            KeyNode& node = *pending.back();
            pending.pop_back();
            node.valuesKnown = false;
            node.values = KeyValues();  // gives the memory back
            for (auto& [name, child] : node.children) pending.push_back(child.get());
        }
    }

    // Called when the outer batch ends: from then on another process may change values.
    void EndBatch() {
        cachingValues = false;
        if (valuesCached) ForgetValues(root);
        valuesCached = false;
    }

    // Forgets cached key ids when another connection has committed since we last looked.
    void Refresh() {
        Query q(dataVersionQuery);
        if (q.Step() != SQLITE_ROW) {
            ForgetKeys();
            return;
        }
        sqlite3_int64 version = q.Int(0);
        if (version != dataVersion) {
            ForgetKeys();
            dataVersion = version;
        }
    }

    bool ReadReady() {
        if (db) return true;
        lastError = "the settings file is not open";
        return false;
    }

    bool Begin(BatchKind kind) {
        if (!db) {
            lastError = "the settings file is not open";
            return false;
        }
        if (depth > 0) {
            if (batchFailed) {
                lastError = "the settings batch was rolled back";
                return false;
            }
            ++depth;
            return true;
        }
        // A read batch takes the shared lock with its first statement (Refresh), so that
        // it can read while another process holds the write lock.
        if (!Exec(kind == BatchKind::Read ? "BEGIN" : "BEGIN IMMEDIATE")) return false;
        depth = 1;
        batchFailed = false;
        Refresh();
        cachingValues = kind != BatchKind::Single;
        return true;
    }

    bool Commit() {
        if (depth == 0) return false;
        --depth;
        if (batchFailed) {
            if (depth == 0) {
                batchFailed = false;
                EndBatch();
            }
            lastError = "the settings batch was rolled back";
            return false;
        }
        if (depth > 0) return true;
        EndBatch();
        if (sqlite3_get_autocommit(db)) {  // SQLite already ended it after an error
            ForgetKeys();
            return DbError();
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        lastError = sqlite3_errmsg(db);
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        ForgetKeys();
        return false;
    }

    void Rollback() {
        if (depth == 0) return;
        if (!batchFailed) {
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            ForgetKeys();
            batchFailed = true;
            // The rest of a failed batch reads outside any transaction.
            cachingValues = false;
        }
        if (--depth == 0) {
            batchFailed = false;
            EndBatch();
        }
    }

    // Runs `work` as one transaction of its own, or as part of the open batch. A failure
    // inside a batch rolls the batch back: its caller must not commit half of it.
    template <class Work>
    bool Write(Work&& work) {
        if (!Begin(BatchKind::Single)) return false;
        if (!work()) {
            std::string error = lastError;
            Rollback();
            lastError = error;
            return false;
        }
        return Commit();
    }

    // ---- keys ------------------------------------------------------------------------

    // The key at `path`, found through the known tree and the database for the rest;
    // creates missing keys when `create` is set. Null on an invalid path, a missing key
    // or a database error. `parent` and `leaf` receive where the key hangs in the tree.
    // The node stays valid until a failed statement makes the store forget its keys.
    KeyNode* FindKey(const std::string& path, bool create, KeyNode** parent = nullptr,
                     std::string_view* leaf = nullptr) {
        if (lastKey && !parent && path == lastPath) return lastKey;
        KeyNode* node = &root;
        if (parent) *parent = nullptr;
        std::size_t begin = path.find_first_not_of('\\');
        if (begin == std::string::npos) return node;  // the root
        if (path.find('\0') != std::string::npos) return InvalidPath(path);
        const std::size_t end = path.find_last_not_of('\\') + 1;
        for (std::size_t pos = begin; pos <= end;) {
            std::size_t next = path.find('\\', pos);
            if (next == std::string::npos || next > end) next = end;
            if (next == pos) return InvalidPath(path);
            const std::string_view name(path.data() + pos, next - pos);
            if (parent) *parent = node;
            if (leaf) *leaf = name;
            if (auto it = node->children.find(name); it != node->children.end()) {
                node = it->second.get();
            } else {
                const std::string owned(name);
                std::optional<sqlite3_int64> child = ChildId(node->id, owned);
                const bool created = !child && create;
                if (created) child = InsertKey(node->id, owned);
                if (!child) return nullptr;
                auto added = std::make_unique<KeyNode>();
                added->id = *child;
                // A key made just now has no values yet: nothing to read for it.
                if (created && cachingValues) added->valuesKnown = valuesCached = true;
                node = node->children.emplace(owned, std::move(added)).first->second.get();
            }
            pos = next + 1;
        }
        lastPath = path;
        lastKey = node;
        return node;
    }

    KeyNode* InvalidPath(const std::string& path) {
        lastError = "invalid key name \"" + path + "\"";
        return nullptr;
    }

    std::optional<sqlite3_int64> KeyId(const std::string& path, bool create) {
        if (KeyNode* node = FindKey(path, create)) return node->id;
        return std::nullopt;
    }

    // The id of an existing key for a read. Outside a batch a remembered id is checked,
    // since another process may have deleted the key; inside one we hold the file lock
    // and Begin has already dropped stale ids.
    std::optional<sqlite3_int64> ExistingKeyId(const std::string& path) {
        auto id = KeyId(path, false);
        if (!id || *id == kRootId || (depth > 0 && !batchFailed)) return id;
        Query q(keyAlive);
        q.Bind(1, *id);
        int rc = q.Step();
        if (rc == SQLITE_ROW) return id;
        if (rc != SQLITE_DONE) {
            DbError();
            return std::nullopt;
        }
        ForgetKeys();
        return KeyId(path, false);
    }

    // Every value of the key, read once per batch. Null on a database error (the node
    // may then be gone).
    KeyValues* Values(KeyNode* node) {
        if (node->valuesKnown) return &node->values;
        KeyValues values;
        Query q(keyValues);
        q.Bind(1, node->id);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW)
            values.Add(q.View(0), static_cast<RegType>(static_cast<std::uint32_t>(q.Int(1))),
                       q.View(2));
        if (rc != SQLITE_DONE) {
            DbError();
            return nullptr;
        }
        values.Sort();
        node->values = std::move(values);
        node->valuesKnown = true;
        valuesCached = true;
        return &node->values;
    }

    std::optional<RegValue> ReadValue(const std::string& path, const std::string& name) {
        if (cachingValues) {
            KeyNode* node = FindKey(path, false);
            KeyValues* values = node ? Values(node) : nullptr;
            return values ? values->Find(name) : std::nullopt;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto id = KeyId(path, false);
            if (!id) return std::nullopt;
            Query q(readValue);
            q.Bind(1, *id).BindText(2, name);
            if (q.Step() != SQLITE_ROW) {
                DbError();
                return std::nullopt;
            }
            if (q.Int(0) == 0) {  // a remembered key that another process deleted
                ForgetKeys();
                continue;
            }
            if (sqlite3_column_type(readValue.get(), 1) == SQLITE_NULL) return std::nullopt;
            return RegValue{static_cast<RegType>(static_cast<std::uint32_t>(q.Int(1))), q.Bytes(2)};
        }
        return std::nullopt;
    }

    // Writes one value; inside a caller's batch a value that is stored already as it is
    // costs no statement.
    bool WriteValue(const std::string& path, const std::string& name, const RegValue& value) {
        KeyNode* node = FindKey(path, true);
        if (!node) return false;
        KeyValues* values = nullptr;
        if (cachingValues) {
            values = Values(node);
            if (!values) return false;
            if (values->Holds(name, value)) return true;
        }
        Query q(upsertValue);
        q.Bind(1, node->id).BindText(2, name).Bind(3, static_cast<sqlite3_int64>(value.type));
        q.BindBlob(4, value.data);
        if (q.Step() != SQLITE_DONE) return DbError();
        if (values) values->Set(name, value);
        return true;
    }

    std::optional<sqlite3_int64> ChildId(sqlite3_int64 parent, const std::string& name) {
        Query q(findKey);
        q.Bind(1, parent).BindText(2, name);
        int rc = q.Step();
        if (rc == SQLITE_ROW) return q.Int(0);
        if (rc != SQLITE_DONE)
            DbError();
        else
            lastError = "the key does not exist";
        return std::nullopt;
    }

    std::optional<sqlite3_int64> InsertKey(sqlite3_int64 parent, const std::string& name) {
        Query q(insertKey);
        q.Bind(1, parent).BindText(2, name);
        if (q.Step() != SQLITE_DONE) {
            DbError();
            return std::nullopt;
        }
        return sqlite3_last_insert_rowid(db);
    }

    std::vector<std::string> Names(const Statement& statement, sqlite3_int64 id) {
        std::vector<std::string> names;
        Query q(statement);
        q.Bind(1, id);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) names.push_back(q.Bytes(0));
        if (rc != SQLITE_DONE) DbError();
        return names;
    }

    bool Run(const Statement& statement, sqlite3_int64 id, const std::string* name = nullptr) {
        Query q(statement);
        q.Bind(1, id);
        if (name) q.BindText(2, *name);
        if (q.Step() == SQLITE_DONE) return true;
        return DbError();
    }
};

// ---- the store ---------------------------------------------------------------------------

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<SettingsStore> g_instance;
}  // namespace

SettingsStore& SettingsStore::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_unique<SettingsStore>(DefaultPath());
    return *g_instance;
}

void SettingsStore::SetInstance(std::unique_ptr<SettingsStore> store) {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::move(store);
}

std::string SettingsStore::DefaultPath() {
    return ConfigDir() + "settings.db";
}

SettingsStore::SettingsStore(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    impl_->Open();
}

SettingsStore::~SettingsStore() {
    // A batch left open by its owner ends without its writes, and releases the lock its
    // Begin took (the owner is the thread destroying the store).
    if (impl_->depth == 0) return;
    if (impl_->db && !sqlite3_get_autocommit(impl_->db))
        sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    for (; impl_->depth > 0; --impl_->depth) impl_->mutex.unlock();
}

const std::string& SettingsStore::Path() const {
    return impl_->path;
}
bool SettingsStore::IsOpen() const {
    return impl_->db != nullptr;
}
const std::string& SettingsStore::OpenProblem() const {
    return impl_->openProblem;
}

std::string SettingsStore::LastError() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->lastError;
}

bool SettingsStore::KeyExists(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->ReadReady() && impl_->ExistingKeyId(key).has_value();
}

bool SettingsStore::CreateKey(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->Write([&] { return impl_->KeyId(key, true).has_value(); });
}

bool SettingsStore::DeleteKey(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    std::vector<std::string> names;
    if (!SplitKeyPath(key, names) || names.empty()) {
        impl_->lastError = "the root key cannot be deleted";
        return false;
    }
    KeyNode* parent = nullptr;
    std::string_view leaf;
    bool done = impl_->Write([&] {
        KeyNode* node = impl_->FindKey(key, false, &parent, &leaf);
        if (!node) return false;
        const sqlite3_int64 id = node->id;
        return impl_->Run(impl_->deleteSubtreeValues, id) &&
               impl_->Run(impl_->deleteSubtreeKeys, id);
    });
    // Only the deleted branch leaves the tree: the ids of every other key stay good.
    impl_->lastKey = nullptr;
    if (done && parent)
        parent->children.erase(parent->children.find(leaf));
    else if (!done)
        impl_->ForgetKeys();
    return done;
}

std::vector<std::string> SettingsStore::SubKeys(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (!impl_->ReadReady()) return {};
    auto id = impl_->ExistingKeyId(key);
    return id ? impl_->Names(impl_->childKeys, *id) : std::vector<std::string>{};
}

std::vector<std::string> SettingsStore::ValueNames(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (!impl_->ReadReady()) return {};
    auto id = impl_->ExistingKeyId(key);
    return id ? impl_->Names(impl_->valueNames, *id) : std::vector<std::string>{};
}

bool SettingsStore::ValueExists(const std::string& key, const std::string& name) {
    return ReadValue(key, name).has_value();
}

std::optional<RegValue> SettingsStore::ReadValue(const std::string& key, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (!impl_->ReadReady() || !ValidValueName(name)) return std::nullopt;
    return impl_->ReadValue(key, name);
}

bool SettingsStore::WriteValue(const std::string& key, const std::string& name,
                               const RegValue& value) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (!ValidValueName(name)) {
        impl_->lastError = "invalid value name";
        return false;
    }
    return impl_->Write([&] { return impl_->WriteValue(key, name, value); });
}

bool SettingsStore::DeleteValue(const std::string& key, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (!ValidValueName(name)) return false;
    bool existed = false;
    bool done = impl_->Write([&] {
        KeyNode* node = impl_->FindKey(key, false);
        if (!node || !impl_->Run(impl_->deleteValue, node->id, &name)) return false;
        existed = sqlite3_changes(impl_->db) > 0;
        if (node->valuesKnown) node->values.Erase(name);
        return true;
    });
    if (done && !existed) impl_->lastError = "the value does not exist";
    return done && existed;
}

bool SettingsStore::Begin() {
    impl_->mutex.lock();
    if (impl_->Begin(BatchKind::Write)) return true;  // the lock stays with the batch
    impl_->mutex.unlock();
    return false;
}

bool SettingsStore::BeginRead() {
    impl_->mutex.lock();
    if (impl_->Begin(BatchKind::Read)) return true;  // the lock stays with the batch
    impl_->mutex.unlock();
    return false;
}

bool SettingsStore::Commit() {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->depth == 0) return false;
    bool done = impl_->Commit();
    impl_->mutex.unlock();  // the one taken by the matching Begin
    return done;
}

void SettingsStore::Rollback() {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->depth == 0) return;
    impl_->Rollback();
    impl_->mutex.unlock();  // the one taken by the matching Begin
}

}  // namespace qb
