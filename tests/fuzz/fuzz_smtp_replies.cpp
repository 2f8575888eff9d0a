// The SMTP client against a server that says anything: the input is the server's whole
// side of the conversation (sent at once, then the server stops talking). Whatever the
// replies, sending ends with success or a reason, never a crash, and the reason never
// holds the password.
//
// It runs in a network of its own (FuzzSupport.h), like the FTP replies target.

#include <cstdint>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "net/smtp/SmtpClient.h"

namespace {

constexpr int kPort = 2525;
constexpr char kPassword[] = "Secret-Pa55";
int g_listener = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qb::fuzz::EnterPrivateNetwork();
    g_listener = qb::fuzz::ListenOn(kPort);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const std::string_view script = fuzz::AsText(data, size);
    std::thread server([&] {
        int fd = ::accept(g_listener, nullptr, nullptr);
        if (fd < 0) return;
        fuzz::SendAll(fd, script);
        ::shutdown(fd, SHUT_WR);
        fuzz::Drain(fd);
        ::close(fd);
    });
    SmtpServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = kPort;
    settings.authUse = true;
    settings.user = "user";
    settings.password = kPassword;
    settings.timeoutMs = 500;
    SmtpMail mail;
    mail.to = "Ann <ann@example.org>, bob@example.org";
    mail.from = "backup@example.org";
    mail.subject = "Backup report";
    mail.body = "line one\n.\nline three\n";
    std::string error;
    if (!SendSmtpMail(settings, mail, error) && error.find(kPassword) != std::string::npos)
        std::abort();
    server.join();
    return 0;
}
