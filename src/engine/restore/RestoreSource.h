#pragma once
// A task's destination opened for a restore: where and how its runs store files, a
// reader of that place and the catalogue read from it. What is taken from the task
// (RestoreSourceOfTask) is read on the thread that owns the task; opening the source
// touches only the destination, so a window can do it on a worker thread.

#include <memory>
#include <string>

#include "engine/restore/DestinationReader.h"
#include "engine/restore/RestoreCatalogue.h"
#include "net/ftp/FtpClient.h"
#include "net/s3/S3Client.h"
#include "net/ssh/SftpClient.h"

namespace qb {

class TTask;

// What opening a task's destination needs, copied out of the task.
struct RestoreSourceSettings {
    RestoreLayout Layout;
    bool Ftp = false;
    FtpClientSettings FtpClient;  // when Ftp
    bool Sftp = false;
    SftpClientSettings SftpClient;  // when Sftp
    bool S3 = false;
    S3Settings S3Client;  // when S3
};

// False with `error` for a kind of destination a restore cannot read.
bool RestoreSourceOfTask(TTask& task, RestoreSourceSettings& settings, std::string& error);

struct RestoreSource {
    RestoreLayout Layout;
    std::unique_ptr<DestinationReader> Reader;
    RestoreCatalogue Catalogue;
};

// Connects (FTP) and reads the catalogue. False with `error` when the destination cannot
// be reached or is not there; what could not be read below its root is in the
// catalogue's warnings.
bool OpenRestoreSource(const RestoreSourceSettings& settings, RestoreSource& source,
                       std::string& error);

}  // namespace qb
