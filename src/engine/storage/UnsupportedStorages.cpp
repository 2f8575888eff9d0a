/*
 * Each unsupported destination is a storage whose Open logs its reason as one error line and stops
 * the run. The CD/DVD and e-mail storages differ only in the reason text they pass to the shared
 * base, which keeps it unchanged, so Reason() returns exactly the line Open writes.
 */
#include "engine/storage/UnsupportedStorages.h"

#include <utility>

#include "common/language.h"
#include "engine/run/TaskThread.h"

namespace qb {

TUnsupportedStorage::TUnsupportedStorage(TTask& task, TaskRunServices& run, std::string reason)
    : TCustomStorage(task, run), reason_(std::move(reason)) {}

void TUnsupportedStorage::Open() {
    // The reason is logged before the run is stopped, and it is the only thing Open does besides
    // stopping.
    Run().LogEvent(llError, reason_);
    Run().Terminate();
}

TCdDvdStorage::TCdDvdStorage(TTask& task, TaskRunServices& run)
    : TUnsupportedStorage(
          task, run,
          GetLangString("CD/DVD destinations are not supported. Choose a folder or an FTP "
                        "server as the destination of this task.",
                        "strBackupCdDvdNotSupported")) {}

TEmailStorage::TEmailStorage(TTask& task, TaskRunServices& run)
    : TUnsupportedStorage(
          task, run,
          GetLangString("E-mail destinations are not supported. Choose a folder or an FTP "
                        "server as the destination of this task.",
                        "strBackupEmailNotSupported")) {}

}  // namespace qb
