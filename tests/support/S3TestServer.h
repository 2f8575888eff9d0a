/*
 * Starts the Python test script as a child process and learns its port from the first line it
 * prints. S3Process owns one such child and stops it when destroyed; S3TestServer makes a
 * temporary folder, runs one S3Process as the server over it and, on request, a second as a proxy
 * forwarding to the server's port. The proxy needs the server's port, so the server must be
 * running before StartFailingProxy, and teardown stops the proxy, then the server, then removes
 * the folder.
 */
#pragma once
// A real S3-compatible server on 127.0.0.1 for the S3 client's and storage's tests
// (tests/support/s3_test_server.py): objects are plain files below Root()/<bucket>/, so
// a test reads what arrived with ordinary file calls. Optionally a proxy in front of it
// that answers the first requests with 503 SlowDown. Header-only.
//
//   qb::test::S3TestServer server;
//   QB_S3_SERVER_OR_SKIP(server);
//   qb::S3Settings s = server.ClientSettings();

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "net/s3/S3Client.h"

// Read so the child gets a copy of this process's whole environment, with the two key variables
// added after it.
extern char** environ;

namespace qb::test {

// The same pair goes to the script through its environment and to the client in ClientSettings, so
// both sides sign and check with matching keys.
constexpr char kS3AccessKey[] = "QBTESTACCESSKEY";
constexpr char kS3SecretKey[] = "qb/Test+Secret/Key0123456789";

class S3Process {
  public:
    // Starts the script with `args`; Port() is 0 when it did not come up.
    explicit S3Process(const std::vector<std::string>& args) {
        // When the interpreter is missing, pid_ stays -1 and the port 0, so Running() is false and
        // the error explains why.
        const std::string python = "/usr/bin/python3";
        if (::access(python.c_str(), X_OK) != 0) {
            error_ = python + " is missing";
            return;
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> all{python,
                                     qb::test::SourceDir() + "tests/support/s3_test_server.py"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string("QB_S3_ACCESS_KEY=") + kS3AccessKey);
        env.push_back(std::string("QB_S3_SECRET_KEY=") + kS3SecretKey);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end; only the first line it writes
        // is read here.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            error_ = "the test server could not be started";
            return;
        }
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        // Reads until a newline, end of file, a read error or 15 seconds without data; the wait
        // restarts with each poll, so a slowly trickling line can take longer.
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
            char buffer[64];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, size_t(n));
        }
        ::close(out[0]);
        // A prefix test: "READY 41234\n" gives substr "41234\n", and stoi stops at the newline,
        // giving port 41234.
        if (line.rfind("READY ", 0) == 0)
            port_ = std::stoi(line.substr(6));
        else
            error_ = "the test server did not start (is python3 there?)";
    }
    ~S3Process() {
        // A child that spawned but never printed READY still has pid_ above zero, so it is
        // terminated and reaped here too.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    S3Process(const S3Process&) = delete;
    S3Process& operator=(const S3Process&) = delete;
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

class S3TestServer {
  public:
    // `options`: further options of the script ("--max-copy-size", "--fail-part-copy").
    explicit S3TestServer(std::string bucket = "backups",
                          const std::vector<std::string>& options = {})
        : bucket_(std::move(bucket)) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qb-s3-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        folder_ = tmpl;
        std::vector<std::string> args{"--root",           folder_ + "/data", "--state",
                                      folder_ + "/state", "--bucket",        bucket_};
        args.insert(args.end(), options.begin(), options.end());
        server_ = std::make_unique<S3Process>(args);
    }
    ~S3TestServer() {
        // The proxy forwards to the server, so it is stopped first, then the server, then the data
        // and state folders are removed.
        proxy_.reset();
        server_.reset();
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    bool Running() const { return server_ && server_->Port() > 0; }
    std::string StartError() const { return server_ ? server_->Error() : "no temporary folder"; }
    int Port() const { return server_->Port(); }
    // The folder holding the bucket's objects as files.
    std::string BucketFolder() const { return folder_ + "/data/" + bucket_ + "/"; }
    const std::string& Bucket() const { return bucket_; }
    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(Port()); }

    // A proxy in front of the server whose first `failures` replies are 503 SlowDown;
    // its endpoint, empty when it did not start.
    std::string StartFailingProxy(int failures) {
        // Replacing proxy_ destroys any earlier proxy, killing its process, before the new one is
        // used.
        proxy_ = std::make_unique<S3Process>(std::vector<std::string>{
            "--proxy-to", std::to_string(Port()), "--fail-first", std::to_string(failures)});
        return proxy_->Port() > 0 ? "http://127.0.0.1:" + std::to_string(proxy_->Port())
                                  : std::string();
    }

    S3Settings ClientSettings() const {
        S3Settings s;
        s.Endpoint = Endpoint();
        s.Bucket = bucket_;
        // Path-style addressing keeps the bucket in the path, since the endpoint is a bare IP
        // address; the 1 ms first retry pause keeps retry tests fast.
        s.PathStyle = true;
        s.Credentials = {kS3AccessKey, kS3SecretKey, ""};
        s.TimeoutSeconds = 10;
        s.Retries = 2;
        s.FirstRetryPauseMs = 1;
        return s;
    }

  private:
    std::string bucket_;
    std::string folder_;
    std::unique_ptr<S3Process> server_;
    std::unique_ptr<S3Process> proxy_;
};

}  // namespace qb::test

// Skips the calling test with the start error when neither server process came up.
#define QB_S3_SERVER_OR_SKIP(server)                                                         \
    do {                                                                                     \
        if (!(server).Running())                                                             \
            GTEST_SKIP() << "the S3 test server cannot run here: " << (server).StartError(); \
    } while (0)
