#include "cli/SecretInput.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "model/task/TaskFtpAddress.h"

namespace qb::cli {

namespace {

// Turns the terminal's echo off for its lifetime, when standard input is a terminal.
class NoEcho {
  public:
    NoEcho() {
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (active_) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
            std::fputc('\n', stderr);  // the Enter the user typed was not echoed
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

bool ReadSecretLine(const std::string& name, std::string& value, std::string& error) {
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: ", name.c_str());
        std::fflush(stderr);
    }
    bool read = false;
    {
        NoEcho quiet;
        read = static_cast<bool>(std::getline(std::cin, value));
    }
    if (!read) {
        error = "standard input ended before the value of " + name + " (--secret " + name +
                " reads one line)";
        return false;
    }
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return true;
}

std::string SecretOnCommandLineRefusal(const std::string& name, const std::string& command) {
    return name +
           " is a secret and is not taken from the command line, where other users "
           "can read it: give it on standard input with `quillbarrow-cli " +
           command + " --secret " + name + "`";
}

std::string FtpAddressPasswordRefusal(const std::string& address, const std::string& command) {
    const FtpAddressParts parts = ParseFtpAddress(address);
    if (parts.Password.empty()) return {};
    return "the FTP address holds a password, which the command line would leave in the "
           "shell history and in the list of processes: give the address without it (ftp://" +
           (parts.User.empty() ? std::string("user") : parts.User) +
           "@host/folder) and the password on standard input with `quillbarrow-cli " + command +
           " --secret DestFTP_Password`";
}

}  // namespace qb::cli
