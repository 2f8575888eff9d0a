#pragma once
// The parts a run is built from, besides its storage's slots: the compressor and the
// encryptor of a run, the launcher of the programs before and after, the dial-up
// connection service and the log-on. Each is a small interface so that a test can hand
// a run fakes that fail on demand; DefaultTaskRunParts() gives the real ones.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qb {

class TTask;
class TaskRunServices;
class TCustomStorage;
class TFilesList;

// The compressor of a run: writes the archive at the path it is given.
class TCustomCompressor {
  public:
    virtual ~TCustomCompressor() = default;
    virtual bool CompressFile(const std::string& source, const std::string& archive) = 0;
    virtual bool CompressFiles(const TFilesList& files, const std::string& archive) = 0;
};

// The encryptor of a run: writes the encrypted file at the path it is given.
class TCustomEncryptor {
  public:
    virtual ~TCustomEncryptor() = default;
    virtual bool EncryptFile(const std::string& input, const std::string& output) = 0;
};

// What starting a program before or after the work did.
struct ProgramRunResult {
    bool Success = false;
    std::uint32_t ExitCode = 0;
    std::int32_t SystemErrorCode = -1;  // errno of a failed start; -1 when none
};

// The dial-up connections of the system (NetworkManager's connection profiles).
class DialUpService {
  public:
    virtual ~DialUpService() = default;
    // Whether the connection named `entry` is active now.
    virtual bool IsConnected(const std::string& entry) = 0;
    // Brings the connection up and waits until that has succeeded or failed.
    virtual void Dial(const std::string& entry) = 0;
    // The names of the active connections.
    virtual std::vector<std::string> ActiveConnections() = 0;
};

// The dial-up service over `nmcli`; without nmcli no connection exists and none can be
// made.
std::unique_ptr<DialUpService> MakeNetworkManagerDialUp();
// Every connection profile of the system by name, as the dial-up lists offer them; empty
// without nmcli.
std::vector<std::string> DialUpEntryNames();

// Log-on as the task's account. On failure `reason` holds the system's explanation.
using LogOnFunction =
    std::function<bool(const std::string& user, const std::string& password, std::string& reason)>;
// The log-on this system offers an unprivileged program: the current user only.
bool LogOnAsCurrentUserOnly(const std::string& user, const std::string& password,
                            std::string& reason);

struct TaskRunParts {
    std::function<std::unique_ptr<TCustomStorage>(TTask&, TaskRunServices&)> MakeStorage;
    // Called only when the task compresses (encrypts); null results or null functions
    // mean the run cannot compress (encrypt), which the run reports.
    std::function<std::unique_ptr<TCustomCompressor>(TTask&, TaskRunServices&)> MakeCompressor;
    std::function<std::unique_ptr<TCustomEncryptor>(TTask&, TaskRunServices&)> MakeEncryptor;
    // Starts `commandLine` with the run's temporary folder as working folder and, with
    // `wait`, waits for it and logs its console output. Null: programs cannot be started
    // in this build, which the run reports as a failed start.
    std::function<ProgramRunResult(TaskRunServices&, const std::string& commandLine, bool wait)>
        RunProgram;
    std::function<std::unique_ptr<DialUpService>()> MakeDialUp;
    LogOnFunction LogOn;
};

// The parts of this build.
TaskRunParts DefaultTaskRunParts();

}  // namespace qb
