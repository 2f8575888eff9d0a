#pragma once
// Stand-ins for the system scheduler's tools, put first on PATH for one test: a
// `crontab` that keeps the user's crontab in a file (as `crontab -l` and `crontab -`
// do), and a `systemctl` that writes each call into a log and answers `--user` the way
// a running user manager does (or fails, like a session without one).

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestFiles.h"

namespace qb::test {

class FakeSchedulerTools {
  public:
    explicit FakeSchedulerTools(bool userManagerAnswers = true) {
        char pattern[] = "/tmp/qb-fake-tools-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        WriteScript("crontab",
                    "#!/bin/sh\n"
                    "store='" +
                        CrontabPath() +
                        "'\n"
                        "case \"$1\" in\n"
                        "  -l) if [ -f \"$store\" ]; then cat \"$store\"; else "
                        "echo \"no crontab for $(id -un)\" >&2; exit 1; fi ;;\n"
                        "  -) cat > \"$store.new\" && mv \"$store.new\" \"$store\" ;;\n"
                        "  *) echo \"crontab: unexpected $*\" >&2; exit 2 ;;\n"
                        "esac\n");
        WriteScript("systemctl",
                    "#!/bin/sh\n"
                    "echo \"$*\" >> '" +
                        SystemctlLogPath() + "'\n" +
                        (userManagerAnswers
                             ? std::string("exit 0\n")
                             : std::string("echo 'Failed to connect to bus' >&2; exit 1\n")));
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        ::setenv("PATH", (folder_ + ":" + savedPath_).c_str(), 1);
    }
    ~FakeSchedulerTools() {
        ::setenv("PATH", savedPath_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FakeSchedulerTools(const FakeSchedulerTools&) = delete;
    FakeSchedulerTools& operator=(const FakeSchedulerTools&) = delete;

    std::string Folder() const { return folder_; }
    std::string CrontabPath() const { return folder_ + "/crontab.txt"; }
    std::string SystemctlLogPath() const { return folder_ + "/systemctl.log"; }
    std::string Crontab() const { return ReadWholeFile(CrontabPath()); }
    void SetCrontab(const std::string& text) const { std::ofstream(CrontabPath()) << text; }
    std::string SystemctlCalls() const { return ReadWholeFile(SystemctlLogPath()); }

  private:
    void WriteScript(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0755);
    }

    std::string folder_;
    std::string savedPath_;
};

}  // namespace qb::test
