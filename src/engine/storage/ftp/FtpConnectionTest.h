#pragma once
// "Test connection" of the FTP settings: connects with a task's FTP destination and
// proxy settings, logs in, enters the destination folder and tells in plain words how
// far it got. Blocking (one connect, one log-in, one CWD, each with the task's time-out):
// call it off the user-interface thread.

#include <string>

#include "model/task/Task.h"
#include "net/ftp/FtpClient.h"

namespace qb {

// The client settings a run of `task` connects with.
FtpClientSettings FtpClientSettingsOf(const TTask& task);

struct FtpConnectionTestResult {
    bool Ok = false;
    // What happened, one sentence a line; no password ever appears in it.
    std::string Report;
};

FtpConnectionTestResult TestFtpConnection(const TTask& task);

}  // namespace qb
