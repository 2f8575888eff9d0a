// The parts a run of this build is made of.
#include "engine/run/TaskThreadRunParts.h"

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/process/ExternalCompressor.h"
#include "engine/process/ExternalEncryptor.h"
#include "engine/process/ExternalProgramRun.h"
#include "engine/run/BuiltinZipCompressor.h"
#include "engine/storage/UnsupportedStorages.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "engine/storage/local/LocalStorage.h"
#include "engine/storage/s3/S3Storage.h"
#include "engine/storage/sftp/SftpStorage.h"
#include "model/task/Task.h"

namespace qb {

namespace {

std::unique_ptr<TCustomStorage> MakeStorageOf(TTask& task, TaskRunServices& run) {
    switch (task.DestType) {
        case dtCdDvd:
            return std::make_unique<TCdDvdStorage>(task, run);
        case dtEmail:
            return std::make_unique<TEmailStorage>(task, run);
        case dtLocal:
            return std::make_unique<TLocalStorage>(task, run);
        case dtFtp:
            return std::make_unique<TFtpStorage>(task, run);
        case dtSftp:
            return std::make_unique<TSftpStorage>(task, run);
        case dtS3:
            return std::make_unique<TS3Storage>(task, run);
    }
    return nullptr;
}

// "BUILTIN" is our own ZIP writer; other types name outside programs.
std::unique_ptr<TCustomCompressor> MakeCompressorOf(TTask& task, TaskRunServices& run) {
    if (task.CompressType == kBuiltinCompressorName)
        return std::make_unique<TZipCompressor>(task, run);
    return std::make_unique<TExternalCompressor>(task, run);
}

std::unique_ptr<TCustomEncryptor> MakeEncryptorOf(TTask& task, TaskRunServices& run) {
    return std::make_unique<TExternalEncryptor>(task, run);
}

}  // namespace

bool LogOnAsCurrentUserOnly(const std::string& user, const std::string&, std::string& reason) {
    // Taking on another account's identity needs privileges a desktop program does not
    // have; the current user's own name is accepted, since the run already is that user.
    const std::string current = UserName();
    if (user == current) return true;
    reason = Format(GetLangString("this program runs as \"%s\" and can't act as another user",
                                  "strLogonUserOtherUser"),
                    {current});
    return false;
}

TaskRunParts DefaultTaskRunParts() {
    TaskRunParts parts;
    parts.MakeStorage = MakeStorageOf;
    parts.MakeCompressor = MakeCompressorOf;
    parts.MakeEncryptor = MakeEncryptorOf;
    parts.RunProgram = RunExternalProgram;
    parts.MakeDialUp = MakeNetworkManagerDialUp;
    parts.LogOn = LogOnAsCurrentUserOnly;
    return parts;
}

}  // namespace qb
