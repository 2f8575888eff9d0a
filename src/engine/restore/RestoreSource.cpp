// Opening a task's destination for a restore.

#include "engine/restore/RestoreSource.h"

#include "engine/storage/ftp/FtpConnectionTest.h"
#include "engine/storage/sftp/SftpStorage.h"
#include "model/task/Task.h"

namespace qb {

bool RestoreSourceOfTask(TTask& task, RestoreSourceSettings& settings, std::string& error) {
    if (task.DestType != dtLocal && task.DestType != dtFtp && task.DestType != dtSftp) {
        error = "restoring is available from a folder, an FTP or an SFTP destination only";
        return false;
    }
    settings.Layout = LayoutOfTask(task);
    settings.Ftp = task.DestType == dtFtp;
    if (settings.Ftp) settings.FtpClient = FtpClientSettingsOf(task);
    settings.Sftp = task.DestType == dtSftp;
    if (settings.Sftp) settings.SftpClient = SftpClientSettingsOf(task);
    return true;
}

bool OpenRestoreSource(const RestoreSourceSettings& settings, RestoreSource& source,
                       std::string& error) {
    source.Layout = settings.Layout;
    source.Reader = settings.Ftp    ? MakeFtpDestinationReader(settings.FtpClient, error)
                    : settings.Sftp ? MakeSftpDestinationReader(settings.SftpClient, error)
                                    : MakeLocalDestinationReader();
    if (!source.Reader) return false;
    return source.Catalogue.Build(*source.Reader, source.Layout, error);
}

}  // namespace qb
