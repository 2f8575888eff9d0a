// The FTP storage's connection: connecting with the task's retries and pauses, the
// transfer notifications, and reconnecting when the connection breaks inside a run.

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "common/Format.h"
#include "common/Text.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/ftp/FtpConnectionTest.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"

namespace qb {
namespace {

// How often one command is repeated after the connection was made again; a server
// that drops every connection must not keep a run busy for ever.
constexpr int kMaxRepeatsAfterReconnect = 3;

}  // namespace

TFtpStorage::TFtpStorage(TTask& task, TaskRunServices& run)
    : TRemoteStorage(task, run),
      client_(std::make_unique<FtpClient>(static_cast<FtpClientEvents&>(*this))) {}

TFtpStorage::~TFtpStorage() = default;

void TFtpStorage::Configure() {
    client_->Configure(FtpClientSettingsOf(Task()));
}

bool TFtpStorage::Connected() const {
    return client_->IsConnected();
}

bool TFtpStorage::Connect() {
    connecting_ = true;
    Configure();
    const TTask& task = Task();
    const std::string host = task.FtpHost();
    const std::int32_t retries = task.DestFTP_ReconnectRetries;
    const std::int32_t pause = task.DestFTP_PauseBeforeRetry;
    for (;;) {
        if (!client_->IsConnected()) {
            const std::string text =
                Format("Connecting to FTP server at '%s:%d'...", {host, task.FtpPort()});
            Run().SetProgress(text, 100);
            Line(llInformation, text);
            client_->Connect();
        }
        if (client_->IsConnected()) {
            for (const auto& line : client_->LoginMessage())
                Line(llInformation, Format("Login message: %s", {MaskSecrets(line, Secrets())}));
        } else {
            ++attempts_;
            Line(llError, Format("Can't connect to %s. Retry attempts remained: %d.",
                                 {host, retries - attempts_}));
            if (!client_->Error().empty())
                Line(llInformation,
                     Format(GetLangString("Reason: %s", "strFtpFailureReason"), {ClientError()}));
            if (attempts_ < retries && pause > 0) {
                Line(llWarning, Format("Pause before next retry: %d seconds.", {pause}));
                if (RetryPause(pause)) break;
            }
        }
        if (attempts_ >= retries || client_->IsConnected() || Stopped()) break;
    }
    attempts_ = 0;
    connecting_ = false;
    return client_->IsConnected();
}

void TFtpStorage::Open() try {
    if (Task().FtpPort() == 0) {
        connecting_ = false;
        Line(llError,
             Format(GetLangString("The FTP address \"%s\" names no usable port (1 to 65535).",
                                  "strFtpNoPort"),
                    {MaskSecrets(Task().DestFTP_Address, Secrets())}));
        Run().Terminate();
        return;
    }
    if (!Connect()) Run().Terminate();
} catch (...) {
    connecting_ = false;
    ReportException(Task().FtpHost());
    Run().Terminate();
}

bool TFtpStorage::Reconnect() {
    if (!Connect()) {
        // Without the server nothing more of this run can be stored.
        Line(llError,
             Format(GetLangString("The connection to %s could not be made again; the run stops.",
                                  "strFtpReconnectFailed"),
                    {Task().FtpHost()}));
        Run().Terminate();
        return false;
    }
    // A new connection starts in the log-in folder; the storage's folder is entered
    // again so that a repeated upload lands where the first one was meant to.
    // A folder a dry run only pretended to make keeps the listing it has.
    if (currentFolder_.empty() || (DryRun() && dryRun_.Made(currentFolder_))) return true;
    std::vector<FtpListEntry> entries;
    if (!client_->ChangeFolder(currentFolder_) || !client_->List(entries)) return false;
    listing_ = std::move(entries);
    listedFolder_ = currentFolder_;
    if (DryRun()) dryRun_.ApplyTo(listedFolder_, listing_);
    return true;
}

bool TFtpStorage::Attempt(const std::function<bool()>& command) {
    for (int repeat = 0;; ++repeat) {
        lostDuringCommand_ = false;
        if (command()) return true;
        if (!lostDuringCommand_ || connecting_ || repeat >= kMaxRepeatsAfterReconnect || Stopped())
            return false;
        if (!Reconnect()) return false;
    }
}

// ---- the client's notifications ----

bool TFtpStorage::TransferBegins(bool upload, std::int64_t size) {
    Run().SetProgress(upload ? "Upload" : "Download", size > 0 ? std::uint64_t(size) : 0);
    transferAccounted_ = 0;
    return !Run().Checkpoint();
}

bool TFtpStorage::TransferProgress(std::int64_t bytesSoFar) {
    Run().SetProgressDone(bytesSoFar > 0 ? std::uint64_t(bytesSoFar) : 0);
    if (TransferRateLimit* rate = RunRate(); rate && bytesSoFar > transferAccounted_) {
        const std::int64_t fresh = bytesSoFar - transferAccounted_;
        transferAccounted_ = bytesSoFar;
        if (!rate->Take(fresh, Run().StopCallback())) return false;
    }
    return !Run().Checkpoint();
}

bool TFtpStorage::TransferEnds() {
    return !Stopped();
}

void TFtpStorage::ConnectionLost() {
    if (connecting_) return;
    lostDuringCommand_ = true;
    Line(llError, Format("Connection to %s failed!", {Task().FtpHost()}));
}

}  // namespace qb
