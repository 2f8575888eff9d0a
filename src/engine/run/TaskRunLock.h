#pragma once
// The per-task run lock: a file in the state folder, locked (flock) while a run of the
// task is going on in any program of this user (the desktop program, the command line,
// the daemon). A second run of the same task, in whatever process, finds it taken. The
// kernel drops the lock when the process ends, so a crash leaves no stale lock behind.

#include <string>

namespace qb {

// A task ID made safe as a file name in the state folder: bytes other than letters,
// digits and "-" become "_" followed by their hexadecimal value, so that no ID can name
// a path elsewhere.
std::string TaskStateFileName(const std::string& taskId);

class TaskRunLock {
  public:
    enum class Outcome { Acquired, Taken, Failed };

    TaskRunLock() = default;
    ~TaskRunLock();
    TaskRunLock(TaskRunLock&& other) noexcept;
    TaskRunLock& operator=(TaskRunLock&& other) noexcept;
    TaskRunLock(const TaskRunLock&) = delete;
    TaskRunLock& operator=(const TaskRunLock&) = delete;

    // Tries to take the lock of the task `taskId` without waiting. On Failed, `problem`
    // says why the lock file could not be made.
    Outcome TryAcquire(const std::string& taskId, std::string& problem);
    bool Held() const { return fd_ >= 0; }
    void Release();

    // The lock file of `taskId`: <state folder>/locks/<ID>.lock. The ID is made safe as
    // a file name (bytes other than letters, digits, "-" and "_" become "_" followed by
    // their hexadecimal value), so that no ID can name a path elsewhere.
    static std::string PathFor(const std::string& taskId);

    // Whether a run of `taskId` holds its lock now, in any program. Only looks: makes no
    // file, and holds nothing once it returns.
    static bool IsTaken(const std::string& taskId);

  private:
    int fd_ = -1;
};

}  // namespace qb
