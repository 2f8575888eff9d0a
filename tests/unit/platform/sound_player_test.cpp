/*
 * Tests for SoundPlayer and the session sound check, using ordinary shell commands as players so
 * that each test can inspect the child process. They check that a new Play or a Stop kills and
 * reaps the running player, and that unplayable files and unusable commands give silence. They
 * also check that the child receives the file as an unambiguous name, has no inherited blocked
 * SIGTERM and writes nothing to the test's output. SessionAudioServerReachable is run against
 * sockets, plain files and environment variables prepared per case. A last test parses the shipped
 * wave files to check their format and length.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Utils.h"
#include "platform/SoundPlayer.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// A player that keeps playing until it is killed: enough to see a sound cut off.
const std::vector<std::string> kEndlessPlayer = {"/bin/sh", "-c", "exec sleep 60", "player"};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// waitpid fails with ECHILD once the child has already been reaped elsewhere. A child still
// running gives 0 because of WNOHANG, and an unreaped dead one gives its pid, so both count as not
// reaped.
bool IsReaped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Waits (at most ten seconds) for a player that ends by itself.
bool WaitForEnd(SoundPlayer& player) {
    // Polls PlayingChild every 10 ms, up to 1000 times, until it reports 0 for no running player.
    for (int i = 0; i < 1000 && player.PlayingChild() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return player.PlayingChild() == 0;
}

class SoundPlayerTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qbsound-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        wav_ = dir_ + "/beep.wav";
        // The file holds only a short header-like text, which is enough because none of the test
        // players reads it.
        std::ofstream(wav_, std::ios::binary) << "RIFF....WAVE";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string dir_;
    std::string wav_;
};

// kEndlessPlayer never ends by itself, so a child that disappears was killed by the player. Each
// Play must start a new process and reap the one it replaces.
TEST_F(SoundPlayerTest, ANewSoundCutsOffThePreviousOneAndStopEndsIt) {
    SoundPlayer player(kEndlessPlayer);
    player.Play(wav_);
    const pid_t first = player.PlayingChild();
    ASSERT_GT(first, 0);

    player.Play(wav_);
    const pid_t second = player.PlayingChild();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(IsReaped(first)) << "the cut-off player must be killed and reaped";

    player.Stop();
    EXPECT_EQ(player.PlayingChild(), 0);
    EXPECT_TRUE(IsReaped(second));
    player.Stop();  // nothing playing: harmless
}

// Each of four unplayable names must leave nothing playing while still stopping the sound started
// before it.
TEST_F(SoundPlayerTest, WhatCannotBePlayedIsSilenceAndStillCutsOffTheOldSound) {
    fs::create_directory(dir_ + "/folder.wav");
    const std::string unreadable = dir_ + "/secret.wav";
    std::ofstream(unreadable) << "x";
    fs::permissions(unreadable, fs::perms::none);
    // A privileged user can read a file even with no permission bits set, so the unreadable case
    // is skipped when the test itself can read the file.
    const bool rootReadsAnything = ::access(unreadable.c_str(), R_OK) == 0;

    struct Case {
        const char* what;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"missing file", dir_ + "/missing.wav"},
        {"empty name", ""},
        {"a folder", dir_ + "/folder.wav"},
        {"unreadable file", unreadable},
    };
    for (const Case& c : cases) {
        if (c.file == unreadable && rootReadsAnything) continue;
        SCOPED_TRACE(c.what);
        SoundPlayer player(kEndlessPlayer);
        player.Play(wav_);
        const pid_t old = player.PlayingChild();
        ASSERT_GT(old, 0);
        player.Play(c.file);
        EXPECT_EQ(player.PlayingChild(), 0);
        EXPECT_TRUE(IsReaped(old));
    }
}

TEST_F(SoundPlayerTest, WithoutAUsablePlayerEverySoundIsSilence) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{}, std::vector<std::string>{"qb-no-such-player"}}) {
        // An empty command and a program name that cannot be run both leave no child.
        SoundPlayer player(command);
        player.Play(wav_);
        EXPECT_EQ(player.PlayingChild(), 0);
    }
}

TEST_F(SoundPlayerTest, APlayerThatEndsByItselfIsReaped) {
    // Long enough to be seen playing, short enough to end by itself.
    SoundPlayer player({"/bin/sh", "-c", "sleep 0.3"});
    player.Play(wav_);
    const pid_t child = player.PlayingChild();
    ASSERT_GT(child, 0);
    // A player that ends by itself must already be reaped by the time PlayingChild reports 0, so
    // no zombie remains.
    ASSERT_TRUE(WaitForEnd(player));
    EXPECT_TRUE(IsReaped(child));
}

// The player gets the file as a name it cannot mistake for one of its options, and its
// standard output does not reach ours.
TEST_F(SoundPlayerTest, ThePlayerIsGivenTheFileAsAName) {
    const std::string received = dir_ + "/received";
    // With sh -c, the first extra argument becomes $0, so received is $0 and the file name Play
    // adds is $1. The script records $1 and then prints a word, which must not reach the test's
    // output.
    const std::vector<std::string> recorder = {"/bin/sh", "-c",
                                               "printf '%s' \"$1\" > \"$0\"; echo noise", received};
    struct Case {
        std::string file;
        std::string expected;
    };
    const fs::path oldCwd = fs::current_path();
    // The working folder is changed so that the relative name -beep.wav resolves. That name must
    // arrive prefixed with ./, while an absolute path arrives unchanged.
    fs::current_path(dir_);
    std::ofstream("-beep.wav") << "RIFF";
    for (const Case& c : {Case{wav_, wav_}, Case{"-beep.wav", "./-beep.wav"}}) {
        SCOPED_TRACE(c.file);
        fs::remove(received);
        SoundPlayer player(recorder);
        // Redirects the test's standard output, which the child inherits, so any output from the
        // player would be caught here.
        testing::internal::CaptureStdout();
        player.Play(c.file);
        ASSERT_TRUE(WaitForEnd(player));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(Read(received), c.expected);
    }
    fs::current_path(oldCwd);
}

// Blocked and ignored signals survive exec; the player must still die from SIGTERM,
// which the programs block for their own session-end handling.
TEST_F(SoundPlayerTest, ThePlayerDoesNotInheritBlockedSignals) {
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // SIGTERM is blocked in this thread only while Play starts the child. The child keeps the mask
    // across exec unless the player resets it.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
    SoundPlayer player(kEndlessPlayer);
    player.Play(wav_);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const pid_t child = player.PlayingChild();
    ASSERT_GT(child, 0);

    // Only the player's signal mask is examined; it is stopped by the player afterwards.
    std::string status = Read("/proc/" + std::to_string(child) + "/status");
    // The SigBlk line in /proc/<pid>/status gives the blocked signals as a hexadecimal mask in
    // which signal n is bit n-1. Adding 7 skips the "SigBlk:" label, and stoull skips the
    // whitespace that follows it.
    const std::size_t at = status.find("SigBlk:");
    ASSERT_NE(at, std::string::npos);
    const std::uint64_t blocked =
        std::stoull(status.substr(at + 7, status.find('\n', at) - at - 7), nullptr, 16);
    EXPECT_EQ(blocked & (1ULL << (SIGTERM - 1)), 0u);
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
  public:
    // Remembers the earlier value, if any, before changing it. The destructor then restores
    // exactly that value, or unsets the variable if it was unset before.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Binding a Unix stream socket creates a socket file at path, which stays after the descriptor is
// closed. Nothing listens on it, so the reachability cases depend only on the file existing.
// strncpy leaves the last byte of sun_path as the zero set by sockaddr_un{}.
void MakeSocket(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// Each case prepares its own runtime folder and points XDG_RUNTIME_DIR at it. A socket at
// pipewire-0 or pulse/native, or a PULSE_SERVER address, must count as reachable. A plain file
// with the socket's name must not.
TEST_F(SoundPlayerTest, ASessionSoundServerIsFoundByItsSocketOrAddress) {
    struct Case {
        const char* what;
        const char* pulseServer;
        const char* socketBelowRuntime;  // a socket made below XDG_RUNTIME_DIR
        const char* fileBelowRuntime;    // a plain file there
        bool reachable;
    };
    const std::vector<Case> cases = {
        {"nothing", nullptr, nullptr, nullptr, false},
        {"PipeWire socket", nullptr, "pipewire-0", nullptr, true},
        {"PulseAudio socket", nullptr, "pulse/native", nullptr, true},
        {"a plain file is no server", nullptr, nullptr, "pipewire-0", false},
        {"PULSE_SERVER", "tcp:127.0.0.1:4713", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // &c - cases.data() is the case's index, because c refers into the vector itself.
        const std::string runtime = dir_ + "/runtime-" + std::to_string(&c - cases.data());
        fs::create_directories(runtime);
        if (c.socketBelowRuntime) MakeSocket(runtime + "/" + c.socketBelowRuntime);
        if (c.fileBelowRuntime) std::ofstream(runtime + "/" + c.fileBelowRuntime) << "";
        // The three ScopedEnv objects restore the environment at the end of each pass.
        // PIPEWIRE_REMOTE is always cleared so that only the prepared sources decide the result.
        ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
        ScopedEnv pulse("PULSE_SERVER",
                        c.pulseServer ? std::optional<std::string>(c.pulseServer) : std::nullopt);
        ScopedEnv pipewire("PIPEWIRE_REMOTE", std::nullopt);
        EXPECT_EQ(SessionAudioServerReachable(), c.reachable);
    }
}

// Reads size bytes at position at as a little-endian unsigned number, starting from the highest
// byte and shifting left. For example, the bytes 10 27 give 0x2710.
std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The files the default alert settings and the two themes name are shipped with the
// program: small mono 16-bit PCM files of a second or two that any player reads.
TEST(SoundThemes, EveryThemeFileIsAShortPcmWaveBelowTheProgramFolder) {
    const std::vector<std::string> files = {
        "Media/Male Voice/MaleTaskStarted.wav",
        "Media/Male Voice/MaleTaskFinished.wav",
        "Media/Male Voice/MaleWarning.wav",
        "Media/Male Voice/MaleError.wav",
        "Media/Male Voice/MaleNewDisk.wav",
        "Media/Ambient/TaskStarted.wav",
        "Media/Ambient/TaskFinished.wav",
        "Media/Ambient/Warning.wav",
        "Media/Ambient/Error.wav",
        "Media/Ambient/NewDisk.wav",
    };
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string wav = Read(ProgramFolder() + name);
        ASSERT_GE(wav.size(), 44u);
        ASSERT_EQ(wav.substr(0, 4), "RIFF");
        ASSERT_EQ(wav.substr(8, 4), "WAVE");
        std::optional<std::size_t> format, data;
        std::uint32_t dataSize = 0;
        // Walks the RIFF chunks after the 12-byte header. Each chunk has a four-character id and a
        // four-byte little-endian size, and an odd size is followed by one pad byte, so a 17-byte
        // chunk advances 8 + 17 + 1 = 26 bytes. The walk stops at the data chunk.
        for (std::size_t at = 12; at + 8 <= wav.size();) {
            const std::uint32_t size = Little(wav, at + 4, 4);
            if (wav.compare(at, 4, "fmt ") == 0) format = at + 8;
            if (wav.compare(at, 4, "data") == 0) {
                data = at + 8;
                dataSize = size;
                break;
            }
            at += 8 + size + (size & 1);
        }
        ASSERT_TRUE(format && data);
        // Inside the fmt body, offset 0 holds the format code (1 for PCM), offset 2 the channel
        // count, offset 4 the sample rate and offset 14 the bits per sample.
        EXPECT_EQ(Little(wav, *format, 2), 1u) << "PCM";
        EXPECT_EQ(Little(wav, *format + 2, 2), 1u) << "mono";
        const std::uint32_t rate = Little(wav, *format + 4, 4);
        EXPECT_TRUE(rate == 16000 || rate == 22050) << rate;
        EXPECT_EQ(Little(wav, *format + 14, 2), 16u) << "bits";
        EXPECT_LE(*data + dataSize, wav.size());
        // Mono 16-bit sound takes two bytes per sample, so the length in seconds is data bytes
        // over 2 × rate. For example, 44100 bytes at 22050 Hz make one second.
        const double seconds = dataSize / (2.0 * rate);
        EXPECT_GT(seconds, 0.2);
        EXPECT_LT(seconds, 3.0);
    }
}

}  // namespace
}  // namespace qb
