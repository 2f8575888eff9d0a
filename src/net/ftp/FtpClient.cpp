#include "net/ftp/FtpClient.h"

#include <algorithm>
#include <cctype>

#include "common/Text.h"
#include "common/Utils.h"
#include "net/NetSocket.h"
#include "net/ftp/FtpClientImpl.h"

namespace qb {

namespace {

constexpr std::size_t kMaxReplyLines = 10000;

bool IsReplyStart(const std::string& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

std::string Printable(const std::string& text, std::size_t most) {
    std::string clean;
    for (unsigned char c : text.substr(0, most)) clean += (c < 32 || c == 127) ? ' ' : char(c);
    return clean;
}

// PWD's reply names the folder between double quotes, an inner quote doubled.
bool QuotedPath(const std::string& line, std::string& path) {
    std::size_t open = line.find('"');
    if (open == std::string::npos) return false;
    path.clear();
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            path += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '"') {
            path += '"';
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// Whether removing or renaming `path` may change the current folder `current` or its
// path: `path` is that folder or one above it, or the path climbs ("..") where that
// cannot be told without asking.
bool MayMoveFolder(const std::string& path, const std::string& current) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (std::size_t at = 0; at <= p.size();) {
        std::size_t end = p.find('/', at);
        if (end == std::string::npos) end = p.size();
        const std::string_view part(p.data() + at, end - at);
        if (part == "." || part == "..") return true;
        at = end + 1;
    }
    // A relative name lies below the current folder.
    if (p.empty() || p.front() != '/') return false;
    return p == "/" || current == p || current.starts_with(p + "/");
}

}  // namespace

std::string FtpReply::Text() const {
    std::string text;
    for (const std::string& line : lines) {
        std::string clean = Trim(Printable(line, 400));
        if (clean.empty()) continue;
        if (!text.empty()) text += " ";
        // Continuation lines repeat the code; once is enough.
        if (!text.empty() && clean.size() > 4 && IsReplyStart(clean) &&
            std::stoi(clean.substr(0, 3)) == code)
            clean = Trim(clean.substr(4));
        text += clean;
    }
    if (text.empty()) text = std::to_string(code);
    if (text.size() > 400) text = text.substr(0, 400) + "...";
    return text;
}

// --- the control conversation ---------------------------------------------------------

void FtpClient::Impl::ForgetState() {
    binaryType = false;
    folderKnown = false;
    knownFolder.clear();
}

bool FtpClient::Impl::Binary() {
    if (binaryType) return true;
    binaryType = Simple("TYPE I", "The FTP server refused binary transfers");
    return binaryType;
}

bool FtpClient::Impl::Lost(const std::string& reason) {
    const bool wasConnected = connected;
    error = reason;
    control.Close();
    connected = false;
    ForgetState();
    secure = false;
    protectData = false;
    if (wasConnected && !connecting) {
        // The owner may connect again from here; the failed command keeps its reason.
        const std::string kept = error;
        events.ConnectionLost();
        error = kept;
    }
    return false;
}

bool FtpClient::Impl::Refused(const std::string& what, const FtpReply& reply) {
    lastRefusal = reply.code;
    error = what + ": " + reply.Text();
    return false;
}

bool FtpClient::Impl::RequireConnection() {
    if (connected && control.IsOpen()) return true;
    error = "Not connected to the FTP server.";
    return false;
}

bool FtpClient::Impl::SafeArgument(const std::string& argument) {
    // A line end inside a name would end the command there and start another one.
    if (argument.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return true;
    error = "The name \"" + Printable(argument, 200) +
            "\" contains a line break, which FTP cannot carry.";
    return false;
}

bool FtpClient::Impl::Send(const std::string& line) {
    // Passwords never reach the log, the proxy's included.
    events.ControlSent(line.starts_with("PASS ") ? "PASS ************" : line);
    if (control.WriteAll(line + "\r\n")) return true;
    return Lost("The connection to the FTP server was lost: " + control.Error());
}

bool FtpClient::Impl::ReadReply(FtpReply& reply) {
    reply = FtpReply{};
    std::string line;
    if (!control.ReadLine(line))
        return Lost("The connection to the FTP server was lost: " + control.Error());
    if (!IsReplyStart(line)) {
        events.ControlReceived(line);
        return Lost("The FTP server sent a reply that is not FTP: \"" + Printable(line, 100) +
                    "\".");
    }
    reply.code = std::stoi(line.substr(0, 3));
    reply.lines.push_back(line);
    if (line.size() > 3 && line[3] == '-') {
        // A multi-line reply ends with its code followed by a blank.
        const std::string end = line.substr(0, 3) + " ";
        for (;;) {
            if (reply.lines.size() >= kMaxReplyLines) {
                events.ControlReceived(line);
                return Lost("The FTP server sent a reply of more than " +
                            std::to_string(kMaxReplyLines) + " lines.");
            }
            if (!control.ReadLine(line))
                return Lost("The connection to the FTP server was lost: " + control.Error());
            reply.lines.push_back(line);
            if (line.starts_with(end) || line == end.substr(0, 3)) break;
        }
    }
    std::string text;
    for (const std::string& l : reply.lines) text += (text.empty() ? "" : "\n") + l;
    events.ControlReceived(text);
    return true;
}

bool FtpClient::Impl::Command(const std::string& line, FtpReply& reply) {
    return Send(line) && ReadReply(reply);
}

bool FtpClient::Impl::Simple(const std::string& line, const std::string& what) {
    FtpReply reply;
    if (!Command(line, reply)) return false;
    if (reply.Kind() != 2) return Refused(what, reply);
    return true;
}

// --- the client -----------------------------------------------------------------------

FtpClient::FtpClient(FtpClientEvents& events) : impl_(std::make_unique<Impl>(events)) {}

FtpClient::~FtpClient() {
    // Leaving quietly: the owner is going away and wants no more events.
    impl_->connected = false;
    impl_->control.Close();
}

void FtpClient::Configure(const FtpClientSettings& settings) {
    impl_->settings = settings;
}

bool FtpClient::IsConnected() const {
    return impl_->connected && impl_->control.IsOpen();
}

bool FtpClient::IsSecure() const {
    return IsConnected() && impl_->secure;
}

const std::vector<std::string>& FtpClient::LoginMessage() const {
    return impl_->loginMessage;
}

const std::string& FtpClient::Error() const {
    return impl_->error;
}

bool FtpClient::Connect() {
    Impl& d = *impl_;
    d.connected = false;
    d.control.Close();
    d.ForgetState();
    d.connecting = true;
    const bool opened = d.Open();
    d.connecting = false;
    if (!opened) {
        d.control.Close();
        d.connected = false;
        return false;
    }
    d.connected = true;
    ++d.epoch;
    d.error.clear();
    return true;
}

void FtpClient::Disconnect() {
    Impl& d = *impl_;
    if (d.connected && d.control.IsOpen()) {
        // Leaving on purpose: a server that drops the line at QUIT is no lost connection.
        // Nor is a server that never answers it worth the whole time-out.
        d.connecting = true;
        d.control.SetTimeoutMs(std::min(d.settings.TimeoutMs, 5000));
        FtpReply reply;
        d.Command("QUIT", reply);
        d.connecting = false;
    }
    d.control.Close();
    d.connected = false;
    d.secure = false;
    d.protectData = false;
    d.ForgetState();
}

bool FtpClient::ChangeFolder(const std::string& folder) {
    Impl& d = *impl_;
    if (!d.RequireConnection() || !d.SafeArgument(folder)) return false;
    d.folderKnown = false;
    return d.Simple("CWD " + folder, "Can't change to the folder \"" + folder + "\"");
}

bool FtpClient::CurrentFolder(std::string& folder) {
    Impl& d = *impl_;
    if (!d.RequireConnection()) return false;
    // Nothing sent since the last PWD can have moved the connection elsewhere.
    if (d.folderKnown) {
        folder = d.knownFolder;
        return true;
    }
    FtpReply reply;
    if (!d.Command("PWD", reply)) return false;
    if (reply.code != 257) return d.Refused("Can't read the current folder", reply);
    if (!QuotedPath(reply.lines.front(), folder)) {
        d.error = "The FTP server's answer to PWD names no folder: " + reply.Text();
        return false;
    }
    d.knownFolder = folder;
    d.folderKnown = true;
    return true;
}

bool FtpClient::MakeFolder(const std::string& folder) {
    Impl& d = *impl_;
    return d.RequireConnection() && d.SafeArgument(folder) &&
           d.Simple("MKD " + folder, "Can't create the folder \"" + folder + "\"");
}

bool FtpClient::RemoveFolder(const std::string& folder) {
    Impl& d = *impl_;
    if (!d.RequireConnection() || !d.SafeArgument(folder)) return false;
    if (MayMoveFolder(folder, d.knownFolder)) d.folderKnown = false;
    return d.Simple("RMD " + folder, "Can't remove the folder \"" + folder + "\"");
}

bool FtpClient::DeleteFile(const std::string& name) {
    Impl& d = *impl_;
    return d.RequireConnection() && d.SafeArgument(name) &&
           d.Simple("DELE " + name, "Can't delete \"" + name + "\"");
}

bool FtpClient::Rename(const std::string& from, const std::string& to) {
    Impl& d = *impl_;
    if (!d.RequireConnection() || !d.SafeArgument(from) || !d.SafeArgument(to)) return false;
    const std::string what = "Can't rename \"" + from + "\" to \"" + to + "\"";
    FtpReply reply;
    if (!d.Command("RNFR " + from, reply)) return false;
    if (reply.code != 350) return d.Refused(what, reply);
    // A renamed folder may hold the current one.
    if (MayMoveFolder(from, d.knownFolder)) d.folderKnown = false;
    return d.Simple("RNTO " + to, what);
}

}  // namespace qb
