#pragma once
// The inside of FtpClient, shared by its source files: the control conversation
// (FtpClient.cpp), log-in (FtpClientLogin.cpp), data connections (FtpClientData.cpp) and
// the transfers over them (FtpClientTransfer.cpp).

#include <string>
#include <vector>

#include "net/NetConnection.h"
#include "net/NetListener.h"
#include "net/ftp/FtpClient.h"

namespace qb {

struct FtpReply {
    int code = 0;
    std::vector<std::string> lines;  // as received, codes included

    int Kind() const { return code / 100; }  // 1 preliminary, 2 done, 3 more needed, 4/5 refused
    // The reply for a message: on one line, control characters removed, cut when long.
    std::string Text() const;
};

// A data connection in the making: passive (we connect) or active (the server does).
struct FtpDataChannel {
    NetConnection connection;
    NetListener listener;
    bool active = false;
};

struct FtpClient::Impl {
    explicit Impl(FtpClientEvents& e) : events(e) {}

    FtpClientEvents& events;
    FtpClientSettings settings;
    NetConnection control;
    bool connected = false;
    bool secure = false;       // the control connection is encrypted
    bool protectData = false;  // PROT P: data connections are encrypted too
    bool useMlsd = false;
    bool featuresKnown = false;  // FEAT was understood
    bool offersTls = false;      // FEAT named AUTH TLS
    bool epsvRefused = false;
    // What this connection is known to be in, so that a run of transfers does not ask
    // again before each one: TYPE I in force, and PWD's answer (good until a command
    // that may change the current folder or its path: CWD, RMD, RNTO, a new connection).
    bool binaryType = false;
    bool folderKnown = false;
    std::string knownFolder;
    bool eprtRefused = false;
    bool connecting = false;  // a loss while connecting is the connect's own failure
    unsigned epoch = 0;       // counts connections: a composite step stops when it changed
    std::vector<std::string> loginMessage;
    std::string error;
    int lastRefusal = 0;  // the code of the last refusing reply

    // The control conversation. Each returns false with `error` set; a broken
    // connection has then been closed and reported (Lost).
    bool Send(const std::string& line);
    bool ReadReply(FtpReply& reply);
    // Sends `line` and reads its reply; a preliminary (1xx) reply is returned as it is.
    bool Command(const std::string& line, FtpReply& reply);
    // A command that must end with a 2xx reply; `what` names it in the refusal.
    bool Simple(const std::string& line, const std::string& what);
    bool Lost(const std::string& reason);
    bool Refused(const std::string& what, const FtpReply& reply);
    bool RequireConnection();
    // Forgets what the connection was known to be in (a new or lost connection).
    void ForgetState();
    // TYPE I, unless it is in force already.
    bool Binary();
    // False with `error` set when `argument` would break the command line (CR, LF, NUL).
    bool SafeArgument(const std::string& argument);

    // Log-in (FtpClientLogin.cpp).
    bool Open();
    bool ReadFeatures(bool& understood);
    bool SecureControl();
    bool LogInAs(const std::string& user, const std::string& password, const std::string& account,
                 const std::string& whose);
    bool ProtectDataConnections();

    // Data connections (FtpClientData.cpp).
    bool OpenData(FtpDataChannel& channel);
    // Sends `command` for the prepared channel and completes the data connection; the
    // preliminary reply goes to `reply`.
    bool StartData(FtpDataChannel& channel, const std::string& command, const std::string& what,
                   FtpReply& reply);
    // After the data connection has ended: the transfer's final reply.
    bool EndData(const std::string& what);
    // The data connection broke: reads the transfer's final reply, which usually says
    // why, into `error` beside `reason`. Always false.
    bool DataFailed(const std::string& reason);
    // Ends a running transfer early: closes the data connection, ABOR, and reads the
    // control connection back into step.
    void Abort(FtpDataChannel& channel);
    // Transfers (FtpClientTransfer.cpp).
    bool Store(int fd, std::int64_t size, const std::string& remoteName);
    bool Retrieve(const std::string& remoteName, int fd, std::int64_t maxBytes);
    bool ReadListing(const std::string& command, std::string& text);
};

}  // namespace qb
