#pragma once
// OpenSSH's sshd on 127.0.0.1 for the SFTP client's and storage's tests: a free port,
// a host key generated for the test, a user key pair of the test (its public half is
// the only authorized key), SFTP served by internal-sftp. sshd needs root (the tests
// run as root here and in CI); without root or without sshd, Ready() is false and
// SkipReason() says why. Header-only: the test programs glob their sources.
//
//   qb::test::SshTestServer server;
//   if (!server.Ready()) GTEST_SKIP() << server.SkipReason();
//   server.Port(), server.UserKey(), server.Fingerprint(), server.KnownHostsLine()
//   server.KillSessions();   // drops every open connection, the server stays

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FtpTestServers.h"

namespace qb::test {

class SshTestServer {
  public:
    SshTestServer() {
        if (::geteuid() != 0) {
            skip_ = "sshd needs root to run its sessions; these cases run as root in CI";
            return;
        }
        for (const char* program : {kSshd, kKeygen})
            if (::access(program, X_OK) != 0) {
                skip_ = std::string(program) + " is not installed (Debian openssh-server)";
                return;
            }
        std::string tmpl = "/tmp/qb-sshd-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            skip_ = "no temporary folder for sshd";
            return;
        }
        dir_ = tmpl + "/";
        const std::string log = dir_ + "keygen.log";
        if (ftpdetail::RunProgram(
                {kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "host_key"}, log) != 0 ||
            ftpdetail::RunProgram(
                {kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "user_key"}, log) != 0) {
            skip_ = "ssh-keygen failed: " + ftpdetail::ReadAll(log);
            return;
        }
        std::filesystem::copy_file(dir_ + "user_key.pub", dir_ + "authorized_keys");
        ::mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
        port_ = ftpdetail::FreePort();
        std::ofstream(dir_ + "sshd_config")
            << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_
            << "host_key\nPidFile " << dir_ << "sshd.pid\nAuthorizedKeysFile " << dir_
            << "authorized_keys\nStrictModes no\nPermitRootLogin yes\nPubkeyAuthentication yes\n"
               "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
               "MaxStartups 50\nMaxSessions 50\nSubsystem sftp internal-sftp\n";
        Start();
    }
    ~SshTestServer() {
        Stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    bool Ready() const { return skip_.empty() && pid_ > 0; }
    const std::string& SkipReason() const { return skip_; }
    int Port() const { return port_; }
    std::string UserKey() const { return dir_ + "user_key"; }
    std::string Folder() const { return dir_; }
    // "SHA256:..." of the host key, as ssh-keygen -l prints it.
    std::string Fingerprint() const {
        const std::string out = dir_ + "fingerprint.txt";
        ::unlink(out.c_str());
        ftpdetail::RunProgram({kKeygen, "-l", "-E", "sha256", "-f", dir_ + "host_key.pub"}, out);
        const std::string text = ftpdetail::ReadAll(out);
        const std::size_t start = text.find("SHA256:");
        return start == std::string::npos ? "" : text.substr(start, text.find(' ', start) - start);
    }
    // The known_hosts line that trusts this server's key.
    std::string KnownHostsLine() const {
        std::string key = ftpdetail::ReadAll(dir_ + "host_key.pub");
        key = key.substr(0, key.find(' ', key.find(' ') + 1));
        return "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n";
    }
    // A known_hosts line for this address with some other key: a changed host key.
    std::string OtherKnownHostsLine() const {
        const std::string log = dir_ + "keygen.log";
        ::unlink((dir_ + "other_key").c_str());
        ::unlink((dir_ + "other_key.pub").c_str());
        ftpdetail::RunProgram({kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "other_key"},
                              log);
        std::string key = ftpdetail::ReadAll(dir_ + "other_key.pub");
        key = key.substr(0, key.find(' ', key.find(' ') + 1));
        return "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n";
    }

    // Ends every session process of this server (each connection has its own), as a
    // network failure would; the listening server stays.
    int KillSessions() const {
        int killed = 0;
        for (pid_t child : ChildrenOf(pid_)) {
            for (pid_t grandchild : ChildrenOf(child)) killed += ::kill(grandchild, SIGKILL) == 0;
            killed += ::kill(child, SIGKILL) == 0;
        }
        return killed;
    }

    void Stop() {
        if (pid_ <= 0) return;
        KillSessions();
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    static constexpr const char* kSshd = "/usr/sbin/sshd";
    static constexpr const char* kKeygen = "/usr/bin/ssh-keygen";

    void Start() {
        const std::string log = dir_ + "sshd.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string config = dir_ + "sshd_config";
        std::vector<std::string> args{kSshd, "-D", "-e", "-f", config};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, kSshd, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            skip_ = "sshd could not be started";
            return;
        }
        // Ready once the port takes connections (sshd writes its pid file then).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                skip_ = "sshd ended at once: " + ftpdetail::ReadAll(log);
                return;
            }
            if (::access((dir_ + "sshd.pid").c_str(), F_OK) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        skip_ = "sshd did not start listening: " + ftpdetail::ReadAll(log);
        Stop();
    }

    static std::vector<pid_t> ChildrenOf(pid_t parent) {
        std::vector<pid_t> children;
        if (parent <= 0) return children;
        DIR* proc = ::opendir("/proc");
        if (!proc) return children;
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            const std::string stat = ftpdetail::ReadAll("/proc/" + std::to_string(pid) + "/stat");
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            // After the name: state, then the parent's pid.
            int ppid = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
                ppid == parent)
                children.push_back(pid);
        }
        ::closedir(proc);
        return children;
    }

    std::string dir_;
    std::string skip_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qb::test
