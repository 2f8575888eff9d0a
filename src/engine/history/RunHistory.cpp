/*
 * Keeps each task's run records and their log lines in an SQLite file with three tables: runs,
 * run_lines keyed by the run's row id and a sequence number, and stale_warnings with one time per
 * task. Open must come first. When it leaves no connection, each read returns empty or 0 and each
 * write fails with LastError's text. Add does the numbering, the inserts and the pruning in one
 * immediate transaction. Query builds the SELECT behind Runs, Run, LastRun and LastGoodRun and
 * loads lines only for Run. Times are stored as Unix milliseconds through ToUnixMs and FromUnixMs,
 * with 0 kept as 0 both ways.
 */
#include "engine/history/RunHistory.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/Utils.h"

namespace qb {

namespace {

// A desktop program and a CLI run may finish at the same moment.
constexpr int kBusyTimeoutMs = 5000;

// The UNIQUE pair (task_id, number) allows one row per run number of a task; the file and byte
// counts may be NULL, which Query reads back as unset optionals.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS runs("
    "  id INTEGER PRIMARY KEY,"
    "  task_id TEXT NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  task_name TEXT NOT NULL,"
    "  started_ms INTEGER NOT NULL,"
    "  ended_ms INTEGER NOT NULL,"
    "  trigger TEXT NOT NULL,"
    "  result TEXT NOT NULL,"
    "  exit_code INTEGER NOT NULL,"
    "  errors INTEGER NOT NULL,"
    "  warnings INTEGER NOT NULL,"
    "  first_error TEXT NOT NULL,"
    "  files_copied INTEGER,"
    "  files_replaced INTEGER,"
    "  files_unchanged INTEGER,"
    "  files_deleted INTEGER,"
    "  bytes_copied INTEGER,"
    "  lines_left_out INTEGER NOT NULL,"
    "  UNIQUE(task_id, number));"
    "CREATE TABLE IF NOT EXISTS run_lines("
    "  run INTEGER NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  time_ms INTEGER NOT NULL,"
    "  text TEXT NOT NULL,"
    "  PRIMARY KEY(run, seq)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS stale_warnings("
    "  task_id TEXT PRIMARY KEY,"
    "  warned_ms INTEGER NOT NULL);";

// Query reads these by position: 0 is the row id, 1 the task id, and so on up to 16 for
// lines_left_out; exit_code is written by Add but not among them.
const char* const kRunColumns =
    "id, task_id, number, task_name, started_ms, ended_ms, trigger, result, errors, warnings, "
    "first_error, files_copied, files_replaced, files_unchanged, files_deleted, bytes_copied, "
    "lines_left_out";

// Times are stored as milliseconds since the Unix epoch, so that a change of time zone
// or a clock change does not reorder runs.
std::int64_t ToUnixMs(TDateTime value) {
    // A zero time stays 0, the value FromUnixMs also maps back to zero, so an unset time comes
    // back unset.
    if (value == 0) return 0;
    return DateTimeToUnix(value) * 1000 + DecodeTime(value).msec;
}

TDateTime FromUnixMs(std::int64_t ms) {
    if (ms == 0) return 0;
    // C++ division truncates toward zero, so a negative remainder is made positive and the second
    // lowered: -1500 gives -1 and -500, corrected to -2 and 500.
    std::int64_t seconds = ms / 1000, rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    return UnixToDateTime(seconds, rest * 1000000);
}

RunResult ResultFromName(const std::string& name) {
    // Matched against RunResultName, so any other text, including an empty one, reads as Aborted.
    for (RunResult r : {RunResult::Finished, RunResult::FinishedWithErrors, RunResult::Aborted,
                        RunResult::NotStarted})
        if (name == RunResultName(r)) return r;
    return RunResult::Aborted;
}

// One prepared statement, finalised on every path.
class Statement {
  public:
    // With a null db or a failed prepare stmt_ stays null; Ok then returns false, and the callers
    // here check it before binding.
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    // sqlite3_finalize on a null statement does nothing, so a failed prepare needs no separate
    // path.
    ~Statement() { sqlite3_finalize(stmt_); }
    // Copies are deleted so that one prepared statement is never finalised twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* Get() const { return stmt_; }
    void Bind(int i, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary string such as the
        // result name in Add can be bound.
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
    // An unset optional becomes NULL, which keeps a count the run never reported apart from a
    // count of zero.
    void Bind(int i, const std::optional<std::int64_t>& value) {
        if (value)
            sqlite3_bind_int64(stmt_, i, *value);
        else
            sqlite3_bind_null(stmt_, i);
    }
    int Step() { return sqlite3_step(stmt_); }
    std::int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::optional<std::int64_t> MaybeInt(int i) const {
        if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(stmt_, i);
    }
    std::string Text(int i) const {
        // Read as a blob with its byte count, so the text keeps any embedded NUL; a NULL column
        // gives a null pointer and so an empty string.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        const int size = sqlite3_column_bytes(stmt_, i);
        return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The folder of `path`, made private when it is new.
bool MakeStateFolder(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    // Only the parent folder is made here; Open creates the file itself.
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    // A folder that already exists is accepted as it is, and its permissions are left alone.
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    // Only the last folder of the path gets owner read, write and search and nothing else,
    // replacing the mode create_directories gave it.
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec && error) *error = ec.message();
    return !ec;
}

// Runs one or more statements with no callback; only the status is returned, and the message is
// read later through sqlite3_errmsg.
bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// These names are what the result column holds and what ResultFromName and LastGoodRun's
// 'finished' compare against.
const char* RunResultName(RunResult result) {
    switch (result) {
        case RunResult::Finished:
            return "finished";
        case RunResult::FinishedWithErrors:
            return "errors";
        case RunResult::Aborted:
            return "aborted";
        case RunResult::NotStarted:
            return "not started";
    }
    // Reached only for a value outside the four enumerators.
    return "aborted";
}

int RunResultExitCode(RunResult result) {
    // The exit code is the enumerator's value: 0 finished, 1 errors, 2 aborted, 3 not started.
    return static_cast<int>(result);
}

std::string RunHistory::DefaultPath() {
    return StateDir() + "history.db";
}

RunHistory::RunHistory(std::string path) : path_(std::move(path)) {}

RunHistory::~RunHistory() {
    if (db_) sqlite3_close_v2(db_);
}

std::string RunHistory::LastError() const {
    // Without a connection (never opened, a missing file without create, or a failed Open) SQLite
    // has no message to give, so a fixed text is returned.
    return db_ ? sqlite3_errmsg(db_) : std::string("the run history is not open");
}

bool RunHistory::Open(bool create, std::string* error) {
    // A second call on an open object does nothing and succeeds.
    if (db_) return true;
    // Each failure reports a reason prefixed with the path and leaves db_ null, so later reads
    // behave as they do for a missing file.
    auto fail = [&](const std::string& why) {
        if (error) *error = path_ + ": " + why;
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    };
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        // Any stat failure other than a missing file, such as a denied permission, fails the open.
        if (errno != ENOENT) return fail(std::strerror(errno));
        // db_ stays null here, which each reader treats as a history with no runs.
        if (!create) return true;  // no runs yet
        if (std::string why; !MakeStateFolder(path_, &why)) return fail(why);
        // Made private before SQLite writes a byte: the lines name the user's files.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // open only creates the file: O_NOFOLLOW refuses a symbolic link at the path, and the
        // descriptor is closed at once because SQLite opens the file itself.
        if (fd < 0) return fail(std::strerror(errno));
        ::close(fd);
    }
    // No SQLITE_OPEN_CREATE: the file must exist by now, so SQLite never creates it with its own
    // permissions. NOMUTEX leaves the connection unserialised.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    // fail also closes a handle that sqlite3_open_v2 may have allocated even though it failed.
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        return fail(db_ ? sqlite3_errmsg(db_) : "cannot open");
    // A write that finds the file locked by another program retries for up to 5 seconds before
    // returning SQLITE_BUSY.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // WAL lets a reader (`status`) go on while a run is being recorded.
    if (!Exec(db_, "PRAGMA journal_mode=WAL;") || !Exec(db_, "PRAGMA synchronous=NORMAL;") ||
        !Exec(db_, kSchema))
        return fail(sqlite3_errmsg(db_));
    // Each program start records a run or two and ends: the log is kept between
    // programs rather than copied into the database and removed at every close (two
    // file syncs and a folder sync each time). SQLite still copies it over once it has
    // grown to its limit, and a crash loses nothing more than it would otherwise.
    int keep = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return true;
}

bool RunHistory::Add(RunRecord& record, int keepPerTask, std::string* error) {
    // Rolls back the open transaction so a failure partway leaves no run, no lines and no pruning
    // behind; when BEGIN itself failed the ROLLBACK's own error is ignored.
    auto fail = [&] {
        if (error) *error = path_ + ": " + LastError();
        Exec(db_, "ROLLBACK;");
        return false;
    };
    if (!db_) {
        if (error) *error = LastError();
        return false;
    }
    // Immediate: the next number is read and used under the same write lock.
    if (!Exec(db_, "BEGIN IMMEDIATE;")) return fail();
    // The next number is one past the task's highest, or 1 for a task with no rows; pruning never
    // removes the newest run, so numbers keep rising across prunes.
    std::int64_t number = 1;
    {
        Statement next(db_, "SELECT COALESCE(MAX(number), 0) + 1 FROM runs WHERE task_id = ?;");
        if (!next.Ok()) return fail();
        next.Bind(1, record.TaskId);
        // COALESCE always yields one row, so anything but SQLITE_ROW is an error.
        if (next.Step() != SQLITE_ROW) return fail();
        number = next.Int(0);
    }
    // The new run's row id, which every line row references in its run column.
    std::int64_t rowId = 0;
    {
        Statement insert(db_,
                         "INSERT INTO runs(task_id, number, task_name, started_ms, ended_ms, "
                         "trigger, result, exit_code, errors, warnings, first_error, "
                         "files_copied, files_replaced, files_unchanged, files_deleted, "
                         "bytes_copied, lines_left_out) "
                         "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
        if (!insert.Ok()) return fail();
        // Positions follow the column list above; the exit code is derived from the result, not
        // taken from the record.
        insert.Bind(1, record.TaskId);
        insert.Bind(2, number);
        insert.Bind(3, record.TaskName);
        insert.Bind(4, ToUnixMs(record.Started));
        insert.Bind(5, ToUnixMs(record.Ended));
        insert.Bind(6, record.Trigger);
        insert.Bind(7, std::string(RunResultName(record.Result)));
        insert.Bind(8, std::int64_t(RunResultExitCode(record.Result)));
        insert.Bind(9, std::int64_t(record.Errors));
        insert.Bind(10, std::int64_t(record.Warnings));
        insert.Bind(11, record.FirstError);
        insert.Bind(12, record.FilesCopied);
        insert.Bind(13, record.FilesReplaced);
        insert.Bind(14, record.FilesUnchanged);
        insert.Bind(15, record.FilesDeleted);
        insert.Bind(16, record.BytesCopied);
        insert.Bind(17, record.LinesLeftOut);
        if (insert.Step() != SQLITE_DONE) return fail();
        rowId = sqlite3_last_insert_rowid(db_);
    }
    {
        Statement line(db_,
                       "INSERT INTO run_lines(run, seq, level, time_ms, text) VALUES(?,?,?,?,?);");
        if (!line.Ok()) return fail();
        // seq counts from 0 in the order of record.Lines, which LoadLines restores with ORDER BY
        // seq.
        std::int64_t seq = 0;
        // Lines come many to a second: the local second is converted once (mktime reads
        // the time zone anew each time).
        TDateTime lastSecond = -1;
        std::int64_t lastSecondMs = 0;
        for (const TLogItem& item : record.Lines) {
            // Reset lets one prepared statement serve every line; the new bindings replace the
            // previous ones.
            sqlite3_reset(line.Get());
            line.Bind(1, rowId);
            line.Bind(2, seq++);
            line.Bind(3, std::int64_t(item.Kind));
            const int msec = DecodeTime(item.Time).msec;
            const TDateTime second = item.Time - msec / kMsPerDay;
            // A zero time, or a line in a different second than the previous one, recomputes the
            // Unix milliseconds of its whole second; lines in the same second only add their own
            // milliseconds, so lines at 10:00:05.120 and 10:00:05.870 share one ToUnixMs call and
            // are stored as S+120 and S+870.
            if (item.Time == 0 || second != lastSecond) {
                // After a zero time lastSecond becomes -1, so the next dated line always
                // recomputes.
                lastSecond = item.Time == 0 ? -1 : second;
                lastSecondMs = ToUnixMs(item.Time) - msec;
            }
            // A zero time is stored as 0, matching ToUnixMs.
            line.Bind(4, item.Time == 0 ? 0 : lastSecondMs + msec);
            line.Bind(5, item.Text);
            if (line.Step() != SQLITE_DONE) return fail();
        }
    }
    if (keepPerTask > 0) {
        // Runs numbered below this are removed: with number 12 and keepPerTask 10 it is 3, so runs
        // 1 and 2 go and runs 3 to 12 stay.
        const std::int64_t oldestKept = number - keepPerTask + 1;
        // The lines are deleted first because their subquery finds the runs through the very rows
        // the second statement deletes.
        Statement lines(db_,
                        "DELETE FROM run_lines WHERE run IN "
                        "(SELECT id FROM runs WHERE task_id = ? AND number < ?);");
        Statement runs(db_, "DELETE FROM runs WHERE task_id = ? AND number < ?;");
        if (!lines.Ok() || !runs.Ok()) return fail();
        lines.Bind(1, record.TaskId);
        lines.Bind(2, oldestKept);
        runs.Bind(1, record.TaskId);
        runs.Bind(2, oldestKept);
        if (lines.Step() != SQLITE_DONE || runs.Step() != SQLITE_DONE) return fail();
    }
    if (!Exec(db_, "COMMIT;")) return fail();
    // The number is written back only after COMMIT succeeds, so a failed Add leaves record.Number
    // unchanged.
    record.Number = number;
    return true;
}

// where is pasted into the SQL text; taskId binds to the first parameter whenever where holds a
// '?', and number binds next only when where contains "number = ?".
std::vector<RunRecord> RunHistory::Query(const std::string& where, const std::string& taskId,
                                         std::int64_t number, int limit) {
    std::vector<RunRecord> runs;
    if (!db_) return runs;
    std::string sql = std::string("SELECT ") + kRunColumns + " FROM runs";
    if (!where.empty()) sql += " WHERE " + where;
    // Newest end time first; among runs with the same end time the row inserted later comes first.
    sql += " ORDER BY ended_ms DESC, id DESC";
    // A limit of 0 or less adds no LIMIT, so every matching run is returned.
    if (limit > 0) sql += " LIMIT " + std::to_string(limit);
    Statement select(db_, sql.c_str());
    // A failed prepare returns an empty list, the same as no runs.
    if (!select.Ok()) return runs;
    int bound = 0;
    if (where.find('?') != std::string::npos) select.Bind(++bound, taskId);
    if (where.find("number = ?") != std::string::npos) select.Bind(++bound, number);
    while (select.Step() == SQLITE_ROW) {
        RunRecord r;
        r.TaskId = select.Text(1);
        r.Number = select.Int(2);
        r.TaskName = select.Text(3);
        r.Started = FromUnixMs(select.Int(4));
        r.Ended = FromUnixMs(select.Int(5));
        r.Trigger = select.Text(6);
        r.Result = ResultFromName(select.Text(7));
        r.Errors = static_cast<std::int32_t>(select.Int(8));
        r.Warnings = static_cast<std::int32_t>(select.Int(9));
        r.FirstError = select.Text(10);
        r.FilesCopied = select.MaybeInt(11);
        r.FilesReplaced = select.MaybeInt(12);
        r.FilesUnchanged = select.MaybeInt(13);
        r.FilesDeleted = select.MaybeInt(14);
        r.BytesCopied = select.MaybeInt(15);
        r.LinesLeftOut = select.Int(16);
        // The row id travels in the lines' place until the caller asks for them.
        r.Lines.clear();
        runs.push_back(std::move(r));
        // Lines are loaded only for a lookup by number, through the row id in column 0; Runs,
        // LastRun and LastGoodRun return runs with no lines.
        if (where.find("number = ?") != std::string::npos) LoadLines(select.Int(0), runs.back());
    }
    return runs;
}

void RunHistory::LoadLines(std::int64_t rowId, RunRecord& record) {
    // Ordering by seq returns the lines in the order Add stored them.
    Statement select(db_, "SELECT level, time_ms, text FROM run_lines WHERE run = ? ORDER BY seq;");
    if (!select.Ok()) return;
    select.Bind(1, rowId);
    while (select.Step() == SQLITE_ROW)
        record.Lines.push_back(TLogItem{static_cast<std::uint8_t>(select.Int(0)),
                                        FromUnixMs(select.Int(1)), select.Text(2)});
}

std::vector<RunRecord> RunHistory::Runs(const std::string& taskId, int limit) {
    // An empty taskId drops the WHERE clause, so the runs of all tasks come back.
    return Query(taskId.empty() ? "" : "task_id = ?", taskId, 0, limit);
}

std::optional<RunRecord> RunHistory::Run(const std::string& taskId, std::int64_t number) {
    // Limit 1; UNIQUE(task_id, number) allows at most one match anyway.
    std::vector<RunRecord> runs = Query("task_id = ? AND number = ?", taskId, number, 1);
    if (runs.empty()) return std::nullopt;
    return std::move(runs.front());
}

std::optional<RunRecord> RunHistory::LastRun(const std::string& taskId) {
    std::vector<RunRecord> runs = Query("task_id = ?", taskId, 0, 1);
    if (runs.empty()) return std::nullopt;
    return std::move(runs.front());
}

std::optional<RunRecord> RunHistory::LastGoodRun(const std::string& taskId) {
    // 'finished' is RunResultName(RunResult::Finished), so runs that ended with errors, were
    // aborted or never started do not count.
    std::vector<RunRecord> runs = Query("task_id = ? AND result = 'finished'", taskId, 0, 1);
    if (runs.empty()) return std::nullopt;
    return std::move(runs.front());
}

TDateTime RunHistory::StaleWarningTime(const std::string& taskId) {
    Statement select(db_, "SELECT warned_ms FROM stale_warnings WHERE task_id = ?;");
    // With no connection the prepare fails and this returns 0, the same as never warned.
    if (!select.Ok()) return 0;
    select.Bind(1, taskId);
    return select.Step() == SQLITE_ROW ? FromUnixMs(select.Int(0)) : 0;
}

bool RunHistory::SetStaleWarningTime(const std::string& taskId, TDateTime when,
                                     std::string* error) {
    // One row per task: a later call replaces the stored time instead of adding a row.
    Statement upsert(db_,
                     "INSERT INTO stale_warnings(task_id, warned_ms) VALUES(?, ?) "
                     "ON CONFLICT(task_id) DO UPDATE SET warned_ms = excluded.warned_ms;");
    if (upsert.Ok()) {
        upsert.Bind(1, taskId);
        upsert.Bind(2, ToUnixMs(when));
        if (upsert.Step() == SQLITE_DONE) return true;
    }
    // Reached when the prepare or the step fails; with no connection the reason is LastError's
    // not-open text.
    if (error) *error = path_ + ": " + LastError();
    return false;
}

}  // namespace qb
