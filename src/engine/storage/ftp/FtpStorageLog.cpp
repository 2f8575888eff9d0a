// The FTP storage's control log: every piece of the conversation with the server goes
// to the run's log at the FTP level, with every secret of the task masked wherever it
// occurs (a server may echo a password in any reply).

#include <algorithm>

#include "common/Text.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"

namespace qb {
std::string FtpControlLogText(bool sent, const std::string& text,
                              const std::vector<std::string>& secrets) {
    std::string out = MaskSecrets(text, secrets);
    for (char& c : out) {
        if (c == '\n')
            c = ' ';
        else if (c == '\r')
            c = ';';
    }
    return (sent ? "\xC2\xBB " : "\xC2\xAB ") + out;
}

std::vector<std::string> TFtpStorage::Secrets() const {
    const TTask& task = Task();
    return {task.FtpPassword(), ParseFtpAddress(task.DestFTP_Address).Password,
            task.DestFTP_ProxyAuthPassword};
}

std::string TFtpStorage::ClientError() const {
    return MaskSecrets(client_->Error(), Secrets());
}

// ---- the client's notifications ----

void TFtpStorage::ControlSent(const std::string& text) {
    Line(llFtp, FtpControlLogText(true, text, Secrets()));
}

void TFtpStorage::ControlReceived(const std::string& text) {
    Line(llFtp, FtpControlLogText(false, text, Secrets()));
}

void TFtpStorage::Warning(const std::string& text) {
    Line(llWarning, MaskSecrets(text, Secrets()));
}

}  // namespace qb
