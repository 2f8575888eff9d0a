// Data connections: passive (EPSV, then PASV), active (EPRT, then PORT), encrypted when
// PROT P is on; and the end of a transfer, ordinary or early (ABOR).

#include <sys/socket.h>

#include <cctype>
#include <charconv>

#include "common/Text.h"
#include "common/Utils.h"
#include "net/NetSocket.h"
#include "net/ftp/FtpClientImpl.h"

namespace qb {

namespace {

// The port of a 229 reply: "Entering Extended Passive Mode (|||6446|)".
int EpsvPort(const FtpReply& reply) {
    const std::string& line = reply.lines.front();
    std::size_t open = line.find('(');
    if (open == std::string::npos || open + 4 >= line.size()) return 0;
    const char delimiter = line[open + 1];
    if (line[open + 2] != delimiter || line[open + 3] != delimiter) return 0;
    std::size_t end = line.find(delimiter, open + 4);
    if (end == std::string::npos) return 0;
    int port = 0;
    auto [ptr, ec] = std::from_chars(line.data() + open + 4, line.data() + end, port);
    return ec == std::errc() && ptr == line.data() + end && port > 0 && port < 65536 ? port : 0;
}

// The port of a 227 reply: "Entering Passive Mode (h1,h2,h3,h4,p1,p2)". The address in it
// is not used: the data connection goes to the server the control connection reached,
// so a reply cannot send our data to a third host.
int PasvPort(const FtpReply& reply) {
    const std::string& line = reply.lines.front();
    std::size_t at = 4;
    while (at < line.size() && !std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    int numbers[6];
    for (int i = 0; i < 6; ++i) {
        auto [ptr, ec] = std::from_chars(line.data() + at, line.data() + line.size(), numbers[i]);
        if (ec != std::errc() || numbers[i] < 0 || numbers[i] > 255) return 0;
        at = std::size_t(ptr - line.data());
        if (i < 5) {
            if (at >= line.size() || line[at] != ',') return 0;
            ++at;
        }
    }
    int port = numbers[4] * 256 + numbers[5];
    return port > 0 ? port : 0;
}

}  // namespace

bool FtpClient::Impl::OpenData(FtpDataChannel& channel) {
    channel.connection.SetTimeoutMs(settings.TimeoutMs);
    const std::string server = control.PeerAddress();
    FtpReply reply;
    if (settings.Passive) {
        channel.active = false;
        int port = 0;
        if (!epsvRefused) {
            if (!Command("EPSV", reply)) return false;
            if (reply.code == 229)
                port = EpsvPort(reply);
            else if (reply.Kind() == 5)
                epsvRefused = true;
            else
                return Refused("The FTP server refused a passive data connection", reply);
        }
        if (port == 0) {
            if (control.Family() != AF_INET) {
                if (epsvRefused)
                    return Refused("The FTP server refused a passive data connection", reply);
                error = "The FTP server's answer to EPSV names no port: " + reply.Text();
                return false;
            }
            if (!Command("PASV", reply)) return false;
            if (reply.code != 227)
                return Refused("The FTP server refused a passive data connection", reply);
            port = PasvPort(reply);
            if (port == 0) {
                error = "The FTP server's answer to PASV names no port: " + reply.Text();
                return false;
            }
        }
        std::string reason;
        int fd = NetConnectTcp(server, port, settings.TimeoutMs, reason);
        if (fd < 0) {
            error = "Can't open the data connection: " + reason + ".";
            return false;
        }
        channel.connection.Adopt(fd, Trim(settings.Host));
        return true;
    }
    channel.active = true;
    const std::string local = control.LocalAddress();
    if (!channel.listener.Listen(local)) {
        error = channel.listener.Error();
        return false;
    }
    const int port = channel.listener.Port();
    const bool v4 = control.Family() == AF_INET;
    if (!eprtRefused) {
        if (!Command("EPRT |" + std::string(v4 ? "1" : "2") + "|" + local + "|" +
                         std::to_string(port) + "|",
                     reply))
            return false;
        if (reply.Kind() == 2) return true;
        if (reply.Kind() != 5 || !v4)
            return Refused("The FTP server refused an active data connection", reply);
        eprtRefused = true;
    }
    std::string address = local;
    for (char& c : address)
        if (c == '.') c = ',';
    if (!Command(
            "PORT " + address + "," + std::to_string(port / 256) + "," + std::to_string(port % 256),
            reply))
        return false;
    if (reply.Kind() != 2)
        return Refused("The FTP server refused an active data connection", reply);
    return true;
}

bool FtpClient::Impl::StartData(FtpDataChannel& channel, const std::string& command,
                                const std::string& what, FtpReply& reply) {
    if (!Command(command, reply)) return false;
    if (reply.Kind() != 1) {
        channel.connection.Close();
        return Refused(what, reply);
    }
    if (channel.active) {
        int fd = channel.listener.Accept(control.PeerAddress(), NetDeadlineIn(settings.TimeoutMs));
        channel.listener.Close();
        if (fd < 0) {
            error = channel.listener.Error();
            Abort(channel);
            return false;
        }
        channel.connection.Adopt(fd, Trim(settings.Host));
    }
    if (protectData && !channel.connection.StartTls(settings.TrustedCaFile, control)) {
        error = "Can't secure the data connection: " + channel.connection.Error();
        Abort(channel);
        return false;
    }
    return true;
}

bool FtpClient::Impl::EndData(const std::string& what) {
    FtpReply reply;
    if (!ReadReply(reply)) return false;
    if (reply.Kind() != 2) return Refused(what, reply);
    return true;
}

bool FtpClient::Impl::DataFailed(const std::string& reason) {
    FtpReply reply;
    if (!ReadReply(reply)) return false;  // the control connection is gone as well
    error = reason;
    if (reply.Kind() != 2) error += " The server says: " + reply.Text();
    return false;
}

void FtpClient::Impl::Abort(FtpDataChannel& channel) {
    channel.connection.Close();
    channel.listener.Close();
    if (!connected || !control.IsOpen()) return;
    const std::string kept = error;
    FtpReply reply;
    // ABOR's own reply may follow one that ends the transfer (426); NOOP's 200 then
    // shows that every reply of the transfer has been read.
    if (Command("ABOR", reply) && (reply.Kind() != 4 || ReadReply(reply)) && Send("NOOP")) {
        // A server without NOOP refuses it (5xx): that reply is the last one too.
        for (int i = 0; i < 5 && ReadReply(reply) && reply.code != 200 && reply.Kind() != 5; ++i) {
        }
    }
    error = kept;
}

}  // namespace qb
