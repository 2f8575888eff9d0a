#pragma once
// Real FTP servers on 127.0.0.1 for the FTP client's and the FTP storage's tests:
// pyftpdlib (tests/support/ftp_test_server.py) or pure-ftpd, each with one user, a
// password and a fresh root folder. Header-only: the test programs glob their sources.
//
// Usage:
//   qb::test::FtpTestServer server({.kind = qb::test::FtpServerKind::PureFtpd});
//   QB_FTP_SERVER_OR_SKIP(server);            // skips when the program is missing
//   qb::FtpClientSettings s = server.ClientSettings();   // host, port, user, password
//   ... files the server writes land below server.Root() ...
//   server.Stop();    // kills the server and every session at once (a crash)
//   server.Restart(); // starts it again on the same port, same root and user
//
// Explicit TLS: make a certificate with MakeTestCertificate(folder) (self-signed, for
// the address 127.0.0.1) and pass its files as .certFile/.keyFile; trust it on the
// client side through FtpClientSettings::TrustedCaFile = certificate.certFile.
//
// pure-ftpd needs root (the tests run as root here and in CI; otherwise its cases skip)
// and runs its sessions as the unprivileged user "nobody": files a test puts below Root()
// itself must be handed over with GiveRootToServer() before the server is to change or
// delete them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "TestPaths.h"
#include "net/ftp/FtpClient.h"

extern char** environ;

namespace qb::test {

enum class FtpServerKind { PyFtpdLib, PureFtpd };

struct FtpServerOptions {
    FtpServerKind kind = FtpServerKind::PyFtpdLib;
    std::string user = "backup";
    std::string password = "Pa55 word";
    // Both set: the server offers AUTH TLS with this certificate (PEM files).
    std::string certFile;
    std::string keyFile;
    // pyftpdlib only: MLSD is not offered, so clients read LIST.
    bool noMlsd = false;
    // pyftpdlib only: EPSV and EPRT are not offered, so clients use PASV and PORT.
    bool noExtendedModes = false;
};

struct TestCertificate {
    std::string certFile;
    std::string keyFile;
};

namespace ftpdetail {

inline const char* ProgramOf(FtpServerKind kind) {
    return kind == FtpServerKind::PureFtpd ? "/usr/sbin/pure-ftpd" : "/usr/bin/python3";
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program to its end; its exit code, or -1 when it could not run. Standard input
// comes from `input` (a file), output goes to `output`.
inline int RunProgram(const std::vector<std::string>& args, const std::string& output,
                      const std::string& input = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// True once a server on `port` greets with a 220 line, within `seconds`; false at once
// when the server process `pid` (if given) has ended, a port taken by another, say.
inline bool Greets(int port, int seconds, pid_t pid = -1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pid > 0 && ::kill(pid, 0) != 0) return false;
        if (pid > 0) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        }
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        bool greeted = false;
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd p{s, POLLIN, 0};
            char buf[8] = {};
            if (::poll(&p, 1, 2000) > 0 && ::recv(s, buf, 3, 0) == 3)
                greeted = std::string(buf, 3) == "220";
            ::send(s, "QUIT\r\n", 6, MSG_NOSIGNAL);
        }
        ::close(s);
        if (greeted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace ftpdetail

// A self-signed certificate and its key for the address 127.0.0.1 (and the name
// `commonName`), made with openssl in `folder` (created, and readable by the servers'
// unprivileged users). Empty paths when openssl failed.
inline TestCertificate MakeTestCertificate(const std::string& folder,
                                           const std::string& commonName = "127.0.0.1") {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    TestCertificate c{folder + "/" + commonName + "-cert.pem",
                      folder + "/" + commonName + "-key.pem"};
    int rc = ftpdetail::RunProgram(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=" + commonName,
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", c.keyFile, "-out", c.certFile},
        folder + "/openssl.log");
    if (rc != 0) return {};
    ::chmod(c.keyFile.c_str(), 0644);  // pure-ftpd reads it after dropping privileges
    return c;
}

class FtpTestServer {
  public:
    explicit FtpTestServer(FtpServerOptions options = {}) : options_(std::move(options)) {
        if (!IsInstalled(options_.kind)) {
            startError_ = std::string(ftpdetail::ProgramOf(options_.kind)) +
                          (::access(ftpdetail::ProgramOf(options_.kind), X_OK) == 0
                               ? " can't serve these tests (pure-ftpd needs root to log users in)"
                               : " is not installed");
            return;
        }
        std::string tmpl = (std::filesystem::temp_directory_path() / "qbftp-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            startError_ = "can't make a temporary folder";
            return;
        }
        folder_ = tmpl;
        // The sessions of pure-ftpd run as another user, who must reach the root.
        ::chmod(folder_.c_str(), 0755);
        root_ = folder_ + "/root";
        std::filesystem::create_directories(root_);
        if (options_.kind == FtpServerKind::PureFtpd && !PrepareUserDatabase()) return;
        GiveRootToServer();
        Launch(0);
    }
    ~FtpTestServer() {
        Stop();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    static bool IsInstalled(FtpServerKind kind) {
        if (::access(ftpdetail::ProgramOf(kind), X_OK) != 0) return false;
        // pure-ftpd logs a user in by switching to that user's id, which takes root.
        if (kind == FtpServerKind::PureFtpd)
            return ::access("/usr/bin/pure-pw", X_OK) == 0 && ::geteuid() == 0;
        return ftpdetail::RunProgram({"/usr/bin/python3", "-c", "import pyftpdlib"}, "/dev/null") ==
               0;
    }
    bool IsInstalled() const { return IsInstalled(options_.kind); }

    // 0 when the server is not running (the reason is in StartError()).
    int Port() const { return running_ ? port_ : 0; }
    const std::string& StartError() const { return startError_; }
    const std::string& Root() const { return root_; }
    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return options_.password; }
    const FtpServerOptions& Options() const { return options_; }
    // A scratch folder of the test's own beside the root (certificates, local files).
    const std::string& Folder() const { return folder_; }

    FtpClientSettings ClientSettings() const {
        FtpClientSettings s;
        s.Host = "127.0.0.1";
        s.Port = port_;
        s.User = options_.user;
        s.Password = options_.password;
        s.TimeoutMs = 10000;
        // A server without a certificate speaks no TLS (pure-ftpd still names AUTH TLS
        // among its features and then refuses it): the tests go plain text there.
        s.Encryption = options_.certFile.empty() ? TlsPolicy::Never : TlsPolicy::Required;
        return s;
    }

    // Hands everything below Root() to the user the server's sessions run as.
    void GiveRootToServer() {
        if (options_.kind != FtpServerKind::PureFtpd || root_.empty()) return;
        ::chown(root_.c_str(), uid_, gid_);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            ::lchown(it->path().c_str(), uid_, gid_);
    }

    // Kills the server with every open session, as a crash would.
    void Stop() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        running_ = false;
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // Starts the stopped server again on the same port.
    bool Restart() {
        Stop();
        if (port_ == 0) return false;
        startError_.clear();
        // The old sessions' sockets may hold the port for a moment.
        for (int attempt = 0; attempt < 20 && !running_; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Launch(port_);
        }
        return running_;
    }

    // The server's own log (for a failed start or a puzzling test).
    std::string Log() const { return ftpdetail::ReadAll(folder_ + "/server.log"); }

  private:
    bool PrepareUserDatabase() {
        const passwd* nobody = ::getpwnam("nobody");
        uid_ = nobody ? nobody->pw_uid : 65534;
        gid_ = nobody ? nobody->pw_gid : 65534;
        // pure-pw's own hash is slow to check by design; a SHA-512 crypt hash from
        // openssl keeps every log-in quick.
        const std::string passwordFile = folder_ + "/password.txt";
        std::ofstream(passwordFile) << options_.password;
        const std::string hashFile = folder_ + "/hash.txt";
        if (ftpdetail::RunProgram({"/usr/bin/openssl", "passwd", "-6", "-in", passwordFile},
                                  hashFile) != 0) {
            startError_ = "openssl passwd failed: " + ftpdetail::ReadAll(hashFile);
            return false;
        }
        std::string hash = ftpdetail::ReadAll(hashFile);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
        std::ofstream(folder_ + "/passwd") << options_.user << ":" << hash << ":" << uid_ << ":"
                                           << gid_ << "::" << root_ << "/./::::::::::::\n";
        const std::string log = folder_ + "/pure-pw.log";
        if (ftpdetail::RunProgram(
                {"/usr/bin/pure-pw", "mkdb", folder_ + "/pdb", "-f", folder_ + "/passwd"}, log) !=
            0) {
            startError_ = "pure-pw mkdb failed: " + ftpdetail::ReadAll(log);
            return false;
        }
        return true;
    }

    std::vector<std::string> Arguments(int port) const {
        const bool tls = !options_.certFile.empty() && !options_.keyFile.empty();
        if (options_.kind == FtpServerKind::PureFtpd) {
            std::vector<std::string> args = {"/usr/sbin/pure-ftpd",
                                             "-l",
                                             "puredb:" + folder_ + "/pdb",
                                             "-S",
                                             "127.0.0.1," + std::to_string(port),
                                             "-E",
                                             "-H",
                                             "-f",
                                             "none",
                                             "-4"};
            args.push_back("-A");
            if (tls)
                args.insert(args.end(),
                            {"-Y", "1", "-2", options_.certFile + "," + options_.keyFile});
            return args;
        }
        std::vector<std::string> args = {
            "/usr/bin/python3", qb::test::SourceDir() + "tests/support/ftp_test_server.py",
            "--root",           root_,
            "--user",           options_.user,
            "--password",       options_.password,
            "--port",           std::to_string(port)};
        if (tls) args.insert(args.end(), {"--cert", options_.certFile, "--key", options_.keyFile});
        if (options_.noMlsd) args.push_back("--no-mlsd");
        if (options_.noExtendedModes) args.push_back("--no-extended");
        return args;
    }

    // Starts the server on `port` (0: a free one); sets running_ and port_.
    void Launch(int port) {
        const bool pure = options_.kind == FtpServerKind::PureFtpd;
        for (int attempt = 0; attempt < (port == 0 ? 5 : 1) && !running_; ++attempt) {
            const int tryPort = port != 0 ? port : pure ? ftpdetail::FreePort() : 0;
            Spawn(Arguments(tryPort));
            if (pid_ <= 0) return;
            if (pure) {
                if (ftpdetail::Greets(tryPort, 10, pid_)) {
                    port_ = tryPort;
                    running_ = true;
                }
            } else {
                const std::string line = ReadFirstLine();
                if (line.starts_with("READY ")) {
                    port_ = std::stoi(line.substr(6));
                    running_ = true;
                }
            }
            if (!running_) {
                startError_ = std::string(pure ? "pure-ftpd" : "the pyftpdlib server") +
                              " did not start: " + Log();
                Stop();
            }
        }
    }

    void Spawn(const std::vector<std::string>& args) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        const std::string log = folder_ + "/server.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        // A process group of its own: Stop() ends the sessions pure-ftpd forks as well.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
        if (rc != 0) {
            pid_ = -1;
            startError_ = std::string("can't start ") + argv[0];
        }
    }

    std::string ReadFirstLine() { return test::ReadFirstLine(out_); }

    FtpServerOptions options_;
    std::string folder_;
    std::string root_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    bool running_ = false;
    std::string startError_;
};

}  // namespace qb::test

// Skips the current test when the server's program is missing; fails it when the
// server is installed but did not start.
#define QB_FTP_SERVER_OR_SKIP(server)                                                    \
    do {                                                                                 \
        if (!(server).IsInstalled())                                                     \
            GTEST_SKIP() << (server).StartError() << "; the FTP test server is missing"; \
        ASSERT_GT((server).Port(), 0) << (server).StartError();                          \
    } while (false)
