#pragma once
// Small helpers the tests share: real files with set dates, waiting for something that
// happens on another thread or in another process, and the first line a helper server
// prints. Header-only: the test programs glob their sources.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace qb::test {

// The whole content of `path`; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sets the access and modification times of `path` (not following a link) to `time`.
inline void SetFileTimes(const std::string& path, std::int64_t time) {
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Writes `bytes` to `path` (its folders made) and dates it `time`.
inline void WriteDatedFile(const std::string& path, const std::string& bytes, std::int64_t time) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    SetFileTimes(path, time);
}

// Waits until `done` holds, for at most ten seconds (a program starting up, a thread
// catching up).
inline bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// What a helper server printed on `fd` up to its first line end, waiting at most 30 s
// (generating a certificate and starting an event loop take a moment).
inline std::string ReadFirstLine(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, std::size_t(n));
    }
    return text;
}

}  // namespace qb::test
