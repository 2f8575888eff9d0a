// The FTP client against a server that says anything: the input is the server's side of
// the control connection (sent whole, then the server stops talking), then after a NUL
// what the data port 2122 sends on every data connection. The client logs in and tries
// each command; whatever the replies, it ends with an answer or an error, never a crash
// and never a line break smuggled into a command.
//
// It runs in a network of its own (FuzzSupport.h): a passive-mode reply may name any
// address and port, and here only this target's listeners answer there.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "net/ftp/FtpClient.h"

namespace {

constexpr int kControlPort = 2121;
constexpr int kDataPort = 2122;

class QuietEvents : public qb::FtpClientEvents {
  public:
    void ControlSent(const std::string& text) override {
        // Every command is one line: a reply must never have put a line break in one.
        if (text.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    void ControlReceived(const std::string&) override {}
    bool TransferBegins(bool, std::int64_t) override { return true; }
    bool TransferProgress(std::int64_t) override { return true; }
    bool TransferEnds() override { return true; }
    void ConnectionLost() override {}
    void Warning(const std::string&) override {}
};

int g_control = -1;
int g_data = -1;
std::string g_dataBytes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qb::fuzz::EnterPrivateNetwork();
    g_control = qb::fuzz::ListenOn(kControlPort);
    g_data = qb::fuzz::ListenOn(kDataPort);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 2);
    g_dataBytes = parts[1];
    std::atomic<bool> done{false};
    // The data port serves every connection the client makes until the input is done.
    std::thread dataServer([&] {
        for (;;) {
            int fd = ::accept(g_data, nullptr, nullptr);
            if (fd < 0 || done) {
                if (fd >= 0) ::close(fd);
                return;
            }
            fuzz::SendAll(fd, g_dataBytes);
            ::shutdown(fd, SHUT_WR);
            fuzz::Drain(fd);
            ::close(fd);
        }
    });
    std::thread controlServer([&] {
        int fd = ::accept(g_control, nullptr, nullptr);
        if (fd < 0) return;
        fuzz::SendAll(fd, parts[0]);
        ::shutdown(fd, SHUT_WR);
        fuzz::Drain(fd);
        ::close(fd);
    });

    QuietEvents events;
    {
        FtpClient client(events);
        FtpClientSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = kControlPort;
        settings.User = "user";
        settings.Password = "secret";
        settings.Account = "account";
        // Everything is on the loopback device: a step that waits this long waits for nothing.
        settings.TimeoutMs = 500;
        client.Configure(settings);
        if (client.Connect()) {
            std::string folder;
            std::vector<FtpListEntry> entries;
            client.CurrentFolder(folder);
            client.List(entries);
            const std::string local = fuzz::ScratchFolder() + "/download";
            client.Download("file", local, 1 << 20);
            const std::string upload = fuzz::ScratchFolder() + "/upload";
            fuzz::WriteWholeFile(upload, "payload");
            client.Upload(upload, "up");
            client.ChangeFolder("dir");
            client.MakeFolder("new");
            client.Rename("a", "b");
            client.DeleteFile("gone");
            client.RemoveFolder("old");
            client.Disconnect();
        }
    }
    controlServer.join();
    // Wake the data port with a connection of its own so that it sees the input is done.
    done = true;
    int wake = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kDataPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(wake, reinterpret_cast<sockaddr*>(&a), sizeof a);
    dataServer.join();
    ::close(wake);
    return 0;
}
