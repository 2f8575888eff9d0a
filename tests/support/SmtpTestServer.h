#pragma once
// Starts tests/support/smtp_test_server.py (aiosmtpd) on 127.0.0.1 for the mail client's
// tests and reads back what it received. Header-only: the test programs glob their
// sources, and only the engine tests use it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestPaths.h"

extern char** environ;

namespace qb::test {

struct SmtpServerOptions {
    std::string login;  // "user:password": offer AUTH LOGIN and accept only this
    bool requireAuth = false;
    bool startTls = false;            // offer STARTTLS with a certificate of a throw-away CA
    std::vector<std::string> refuse;  // recipients answered with 550
    bool noEhlo = false;              // refuse EHLO so the client falls back to HELO
};

struct ReceivedMail {
    std::string from;
    std::vector<std::string> to;
    bool tls = false;
    std::string login;
    std::vector<std::string> options;  // MAIL FROM parameters
    std::string data;                  // as received, dot-stuffing undone
};

class SmtpTestServer {
  public:
    explicit SmtpTestServer(const SmtpServerOptions& options) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qbsmtp-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        folder_ = tmpl;
        std::filesystem::create_directories(folder_ + "/mail");
        std::vector<std::string> args = {
            "/usr/bin/python3", qb::test::SourceDir() + "tests/support/smtp_test_server.py",
            "--mailbox", folder_ + "/mail"};
        if (!options.login.empty()) args.insert(args.end(), {"--login", options.login});
        if (options.requireAuth) args.push_back("--require-auth");
        if (options.startTls) args.insert(args.end(), {"--tls-dir", folder_});
        for (const std::string& r : options.refuse) args.insert(args.end(), {"--refuse", r});
        if (options.noEhlo) args.push_back("--no-ehlo");
        Start(args);
    }
    ~SmtpTestServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // 0 when the server did not start (the reason is in StartError()).
    int Port() const { return port_; }
    const std::string& StartError() const { return startError_; }
    // The CA that signed the STARTTLS certificate.
    std::string CaFile() const { return folder_ + "/ca.pem"; }

    std::vector<ReceivedMail> Received() const {
        std::vector<ReceivedMail> mails;
        for (int n = 1;; ++n) {
            const std::string base = folder_ + "/mail/" + std::to_string(n);
            std::ifstream envelope(base + ".envelope");
            if (!envelope) break;
            ReceivedMail mail;
            for (std::string line; std::getline(envelope, line);) {
                std::string key = line.substr(0, line.find(':'));
                std::string value = line.substr(key.size() + 1);
                if (key == "from")
                    mail.from = value;
                else if (key == "to")
                    mail.to.push_back(value);
                else if (key == "tls")
                    mail.tls = value == "1";
                else if (key == "auth")
                    mail.login = value;
                else if (key == "option")
                    mail.options.push_back(value);
            }
            std::ifstream data(base + ".eml", std::ios::binary);
            std::ostringstream text;
            text << data.rdbuf();
            mail.data = text.str();
            mails.push_back(mail);
        }
        return mails;
    }

  private:
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void Start(const std::vector<std::string>& args) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // The server's own complaints (a client that gave up, say) stay out of the test
        // output; a failed start shows them.
        const std::string log = folder_ + "/server.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
        if (rc != 0) {
            pid_ = -1;
            startError_ = "can't start /usr/bin/python3";
            return;
        }
        const std::string text = test::ReadFirstLine(out_);
        if (text.starts_with("READY "))
            port_ = std::stoi(text.substr(6));
        else
            startError_ = "the SMTP test server did not start: \"" + text + "\" " +
                          ReadFile(folder_ + "/server.log");
    }

    std::string folder_;
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string startError_;
};

}  // namespace qb::test
