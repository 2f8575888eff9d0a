/*
 * Turns a task's FTP destination into client settings and runs a one-shot connection test with
 * them. The test first checks the host and port without touching the network. It then connects and
 * logs in through a client whose events pass only warnings into the report, enters the destination
 * folder when one is named, and disconnects. Each step appends one masked line to Report, and Ok
 * becomes true only when every step has passed.
 */
#include "engine/storage/ftp/FtpConnectionTest.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "common/Text.h"
#include "common/language.h"
#include "engine/storage/ConnectionEncryption.h"
#include "model/settings/Settings.h"

namespace qb {

namespace {

// The client's own default reply time-out, used when the task gives 0 seconds.
constexpr int kDefaultTimeoutSeconds = 30;

// A test transfers nothing: only the warnings (a password sent in plain text) go into
// the report.
class QuietEvents final : public FtpClientEvents {
  public:
    explicit QuietEvents(std::function<void(const std::string&)> warn) : warn_(std::move(warn)) {}
    void Warning(const std::string& text) override { warn_(text); }
    void ControlSent(const std::string&) override {}
    void ControlReceived(const std::string&) override {}
    // Returning true means these callbacks never ask the client to stop.
    bool TransferBegins(bool, std::int64_t) override { return true; }
    bool TransferProgress(std::int64_t) override { return true; }
    bool TransferEnds() override { return true; }
    void ConnectionLost() override {}

  private:
    std::function<void(const std::string&)> warn_;
};

}  // namespace

FtpClientSettings FtpClientSettingsOf(const TTask& task) {
    FtpClientSettings settings;
    settings.Host = task.FtpHost();
    settings.Port = task.FtpPort();
    settings.User = task.FtpLogin();
    settings.Password = task.FtpPassword();
    settings.Passive = task.DestFTP_PassiveMode;
    settings.UseProxy = task.DestFTP_ProxyUse;
    settings.ProxyHost = task.DestFTP_ProxyAddress;
    settings.ProxyPort = task.DestFTP_ProxyPort;
    settings.ProxyUser = task.DestFTP_ProxyAuthLogin;
    settings.ProxyPassword = task.DestFTP_ProxyAuthPassword;
    // A server that stops answering must fail the command, not hang the run.
    const int seconds = task.DestFTP_TimeOut > 0 ? task.DestFTP_TimeOut : kDefaultTimeoutSeconds;
    // A time-out of 0 or less falls back to 30 s, giving 30000 ms; a task value of 45 gives 45000
    // ms.
    settings.TimeoutMs = seconds * 1000;
    // How a user trusts a server whose certificate the system store does not vouch for.
    settings.TrustedCaFile = Options()->Performance.TrustedCertificatesFile;
    settings.Encryption = TlsPolicyOf(task.DestFTP_Encryption);
    return settings;
}

FtpConnectionTestResult TestFtpConnection(const TTask& task) {
    FtpConnectionTestResult result;
    const FtpClientSettings settings = FtpClientSettingsOf(task);
    // Both passwords are masked in every reported line, including client error texts and server
    // warnings.
    const std::vector<std::string> secrets = {settings.Password, settings.ProxyPassword};
    // A line feed goes before each line except the first, so two calls give "A\nB", with no
    // leading or trailing line feed.
    auto say = [&](const std::string& line) {
        result.Report += (result.Report.empty() ? "" : "\n") + MaskSecrets(line, secrets);
    };
    // Both of these checks return with Ok still false before any client is created.
    if (settings.Host.empty()) {
        say(GetLangString("No FTP server address is given.", "strFtpTestNoHost"));
        return result;
    }
    if (settings.Port == 0) {
        say(GetLangString("The FTP address names no usable port (1 to 65535).",
                          "strFtpTestNoPort"));
        return result;
    }
    // Warnings raised while connecting reach the report through `say`, so they are masked and
    // appear in the order they occur.
    QuietEvents events(say);
    FtpClient client(events);
    client.Configure(settings);
    if (!client.Connect()) {
        say(Format(
            GetLangString("Could not connect to %s:%d and log in: %s", "strFtpTestConnectFailed"),
            {settings.Host, settings.Port, client.Error()}));
        return result;
    }
    say(Format(
        GetLangString("Connected to %s:%d and logged in as \"%s\" %s.", "strFtpTestConnected"),
        {settings.Host, settings.Port, settings.User,
         // Without a leading blank: a language file cannot keep one.
         client.IsSecure() ? GetLangString("over TLS", "strFtpTestSecure")
                           : GetLangString("without encryption", "strFtpTestPlain")}));
    const std::string folder = task.FtpFolder();
    // With no folder named, no CWD is sent and the test succeeds on the log-in alone.
    if (!folder.empty() && !client.ChangeFolder(folder)) {
        say(Format(GetLangString("The folder \"%s\" cannot be entered: %s", "strFtpTestNoFolder"),
                   {folder, client.Error()}));
        // The connection is closed on this failure path as well as on success.
        client.Disconnect();
        return result;
    }
    if (!folder.empty())
        say(Format(GetLangString("The folder \"%s\" exists and was entered.", "strFtpTestFolder"),
                   {folder}));
    client.Disconnect();
    result.Ok = true;
    return result;
}

}  // namespace qb
