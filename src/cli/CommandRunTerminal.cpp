// The progress line of a foreground run on a terminal.
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "cli/RunCommands.h"
#include "model/collection/TaskRunView.h"
#include "model/task/Task.h"

namespace qb::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Redrawing more often than this only makes the terminal flicker.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string RateText(double bytesPerSecond) {
    static const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
    int unit = 0;
    while (bytesPerSecond >= 1024.0 && unit < 4) {
        bytesPerSecond /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytesPerSecond,
                  units[unit]);
    return text;
}

// Cuts `text` to at most `width` characters, counting UTF-8 sequences as one.
std::string FitToWidth(const std::string& text, int width) {
    int shown = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            if (shown == width) break;
            ++shown;
        }
        ++at;
    }
    return text.substr(0, at);
}

}  // namespace

struct TerminalRunHost::State {
    bool draw = false;
    bool shown = false;  // a progress line is on the screen
    TaskRunView::Snapshot last;
    std::uint64_t bytesDone = 0;  // all progress of the run so far, for the rate
    Clock::time_point started = Clock::now();
    Clock::time_point lastDraw{};
};

TerminalRunHost::TerminalRunHost(bool drawProgress) : state_(std::make_unique<State>()) {
    state_->draw = drawProgress;
}

TerminalRunHost::~TerminalRunHost() {
    ClearProgress();
}

void TerminalRunHost::UpdateStatusBar(TTask& task) {
    if (!task.Thread) return;
    const TaskRunView::Snapshot now = task.Thread->RunSnapshot();
    // The progress starts at 0 for each new status; what was done before stays done.
    const bool restarted =
        now.StatusText != state_->last.StatusText || now.ProgressDone < state_->last.ProgressDone;
    state_->bytesDone +=
        restarted ? now.ProgressDone : now.ProgressDone - state_->last.ProgressDone;
    state_->last = now;
    Draw(false);
}

void TerminalRunHost::Draw(bool force) {
    if (!state_->draw) return;
    const auto now = Clock::now();
    if (!force && now - state_->lastDraw < kRedrawInterval) return;
    state_->lastDraw = now;
    std::string tail;
    const TaskRunView::Snapshot& snapshot = state_->last;
    if (snapshot.ProgressTotal > 0) {
        const auto percent =
            std::min<std::uint64_t>(100, snapshot.ProgressDone * 100 / snapshot.ProgressTotal);
        tail += " " + std::to_string(percent) + "%";
    }
    const double seconds = std::chrono::duration<double>(now - state_->started).count();
    if (seconds > 0.5) tail += "  " + RateText(double(state_->bytesDone) / seconds);
    const int width = TerminalWidth() - 1;
    const int room = std::max(0, width - static_cast<int>(tail.size()));
    const std::string line = FitToWidth(snapshot.StatusText, room) + tail;
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    state_->shown = true;
}

void TerminalRunHost::PrintLogLine(const std::string& line) {
    const bool redraw = state_->shown;
    if (redraw) {
        std::fprintf(stderr, "\r\x1b[K");
        std::fflush(stderr);
        state_->shown = false;
    }
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (redraw) Draw(true);
}

void TerminalRunHost::ClearProgress() {
    if (!state_->shown) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    state_->shown = false;
}

}  // namespace qb::cli
