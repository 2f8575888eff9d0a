// Opening a task's destination for a restore.

#include "engine/restore/RestoreSource.h"

#include "engine/storage/ftp/FtpConnectionTest.h"
#include "engine/storage/s3/S3Storage.h"
#include "engine/storage/sftp/SftpStorage.h"
#include "model/task/Task.h"

namespace qb {

// Accepts only local, FTP, SFTP and S3 destinations, copies the task's layout and the client
// settings of its one kind; for S3 the result is whatever S3SettingsOf reports, and a local
// destination leaves all three flags false.
bool RestoreSourceOfTask(TTask& task, RestoreSourceSettings& settings, std::string& error) {
    if (task.DestType != dtLocal && task.DestType != dtFtp && task.DestType != dtSftp &&
        task.DestType != dtS3) {
        error = "restoring is available from a folder, an FTP, an SFTP or an S3 destination only";
        return false;
    }
    settings.Layout = LayoutOfTask(task);
    settings.S3 = task.DestType == dtS3;
    if (settings.S3) return S3SettingsOf(task, settings.S3Client, error);
    settings.Ftp = task.DestType == dtFtp;
    if (settings.Ftp) settings.FtpClient = FtpClientSettingsOf(task);
    settings.Sftp = task.DestType == dtSftp;
    if (settings.Sftp) settings.SftpClient = SftpClientSettingsOf(task);
    return true;
}

// Picks the reader by flag in the order S3, FTP, SFTP, else local; a null reader means its maker
// failed and set `error`. The catalogue is built through that reader only after it exists.
bool OpenRestoreSource(const RestoreSourceSettings& settings, RestoreSource& source,
                       std::string& error) {
    source.Layout = settings.Layout;
    source.Reader = settings.S3     ? MakeS3DestinationReader(settings.S3Client, error)
                    : settings.Ftp  ? MakeFtpDestinationReader(settings.FtpClient, error)
                    : settings.Sftp ? MakeSftpDestinationReader(settings.SftpClient, error)
                                    : MakeLocalDestinationReader();
    if (!source.Reader) return false;
    return source.Catalogue.Build(*source.Reader, source.Layout, error);
}

}  // namespace qb
