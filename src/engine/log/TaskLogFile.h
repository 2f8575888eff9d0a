#pragma once
// The log files of the process. Every task that logs into the same file shares one open
// descriptor, kept open across lines: opening and closing per line would cost more than
// the copy of a small file. Other programs (the desktop program, the command-line tool,
// the daemon) may append to the same file at the same time; each line goes out in one
// write to a descriptor opened for appending, so lines never mix inside a line.
//
// While a program has a log file open it holds a shared lock on it (flock). That tells
// a program starting later that the file is in use, so that starting afresh does not
// wipe the lines of a session still going on.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace qb {

// Where the log file named `configured` lives: a name with a folder part is taken
// from the current folder; a bare name lies in the program's state folder.
std::string ResolveLogFileName(const std::string& configured);

class SharedLogFile {
  public:
    // The process's one entry for `path` (an absolute path); the file itself is opened at
    // the first line. The entry and its descriptor live while somebody holds it.
    static std::shared_ptr<SharedLogFile> Of(const std::string& path);

    ~SharedLogFile();
    SharedLogFile(const SharedLogFile&) = delete;
    SharedLogFile& operator=(const SharedLogFile&) = delete;

    const std::string& Path() const { return path_; }

    // Appends `line` and a line feed, creating the file when there is none (and the
    // state folder when the file belongs there). False when the line could not be
    // written; then `problem` holds a message for the user, but only when the file
    // worked before (or was never tried), so that a broken file is reported once, not
    // once per line.
    bool Append(const std::string& line, std::string& problem);
    // Appends `lines`, whole lines each ended by a line feed, in one write; otherwise as
    // Append.
    bool AppendLines(const std::string& lines, std::string& problem);
    // The file is open and its last write worked: lines may wait to be appended together.
    bool Working();

    // The periodic check: when the name now leads to another file or to none (the log
    // was rotated or deleted), the next line opens it anew; otherwise the file is
    // emptied when `maxBytes` > 0 and it holds at least that many bytes, or else, when
    // `rotateBytes` > 0 and it holds at least that many, it becomes "<path>.1" (replacing
    // the one before) and the next line starts a new file.
    //
    // Rotation is safe beside other programs appending to the same file: the rename is
    // atomic, a program still writing to the old file goes on writing whole lines into
    // "<path>.1" until its own next check opens the new one, and of programs that reach
    // the ceiling together only the first renames (each checks, under a lock on the file
    // it would rename, that the name still leads to it).
    void Check(std::int64_t maxBytes, std::int64_t rotateBytes = 0);

    // "<path>.1": the one older generation a rotation keeps.
    static std::string RotatedPath(const std::string& path) { return path + ".1"; }

  private:
    explicit SharedLogFile(std::string path);
    bool OpenLocked(std::string& problem);
    void CloseLocked();
    void RotateLocked();
    void TakeSharedLockLocked();
    bool FailLocked(const std::string& reason, std::string& problem);

    const std::string path_;
    std::mutex mutex_;
    int fd_ = -1;
    bool sharedLockHeld_ = false;
    bool failing_ = false;
};

// The check when a task's logger comes to life, done once per file and program run:
// with `maxKb` 0 the file starts afresh (emptied; no lines of earlier program runs)
// unless another running program holds it open; with `maxKb` > 0 it is emptied when
// it holds at least `maxKb` KB. A missing file stays missing; failures are left to the
// first line, which reports them.
void CheckLogFileAtStart(const std::string& path, std::int32_t maxKb);

}  // namespace qb
