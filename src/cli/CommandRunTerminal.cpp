// The progress line of a foreground run on a terminal.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli/RunCommands.h"
#include "cli/RunReport.h"
#include "engine/run/TaskThread.h"
#include "model/collection/TaskRunView.h"
#include "model/task/Task.h"

namespace qb::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Redrawing more often than this only makes the terminal flicker.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Asks the terminal behind standard error for its column count, because the progress line goes to
// stderr. It falls back to 80 when the ioctl fails, for example when stderr is not a terminal, or
// when it reports zero columns.
int TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Cuts `text` to at most `width` characters, counting UTF-8 sequences as one.
std::string FitToWidth(const std::string& text, int width) {
    int shown = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // A byte whose top two bits are 10 is a UTF-8 continuation byte, so only lead bytes are
        // counted. The loop stops at a lead byte, so a character is never cut through its middle.
        // Example: width 2 on "héllo" counts h and é, stops at the first l and returns the three
        // bytes of "hé". Width 0 returns an empty string.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            if (shown == width) break;
            ++shown;
        }
        ++at;
    }
    return text.substr(0, at);
}

}  // namespace

// Holds what the line needs: the latest snapshot and counters stored by UpdateStatusBar, the
// totals from SetTotals, and the times used for the rate and for throttling redraws.
struct TerminalRunHost::State {
    bool draw = false;
    bool shown = false;  // a progress line is on the screen
    // The latest run snapshot; its StatusText ends the progress line.
    TaskRunView::Snapshot last;
    TTaskThread::RunProgress progress;
    bool counted = false;  // the quick count has given the totals
    std::uint64_t totalFiles = 0;
    std::uint64_t totalBytes = 0;
    // Set when the host is built; the rate is bytes copied divided by the time since then.
    Clock::time_point started = Clock::now();
    Clock::time_point lastDraw{};
};

TerminalRunHost::TerminalRunHost(bool drawProgress) : state_(std::make_unique<State>()) {
    state_->draw = drawProgress;
}

// Erases a progress line still on the screen, so output after the run starts at column one.
TerminalRunHost::~TerminalRunHost() {
    ClearProgress();
}

bool TerminalRunHost::DrawsProgress() const {
    return state_->draw;
}

// Called once the quick count is done. From then on the line shows done/total and a percentage,
// and the forced draw shows this at once instead of waiting out the interval.
void TerminalRunHost::SetTotals(std::uint64_t files, std::uint64_t bytes) {
    state_->counted = true;
    state_->totalFiles = files;
    state_->totalBytes = bytes;
    Draw(true);
}

// A task without a thread is skipped. The draw is not forced, so frequent updates redraw at most
// once per 100 ms.
void TerminalRunHost::UpdateStatusBar(TTask& task) {
    if (!task.Thread) return;
    state_->last = task.Thread->RunSnapshot();
    // The run control of this program makes every worker a TTaskThread.
    if (const auto* worker = dynamic_cast<const TTaskThread*>(task.Thread))
        state_->progress = worker->Progress();
    Draw(false);
}

// "120/3,000 files, 1.2 MB/5.0 GB (24%), 12.3 MB/s, 3:20 left  <status>"; before the
// count is done: "120 files, 1.2 MB (counting), 12.3 MB/s  <status>".
void TerminalRunHost::Draw(bool force) {
    // With drawing off, nothing is written and shown stays false, so ClearProgress and
    // PrintLogLine write no escape codes.
    if (!state_->draw) return;
    const auto now = Clock::now();
    if (!force && now - state_->lastDraw < kRedrawInterval) return;
    state_->lastDraw = now;
    const TaskRunView::Snapshot& snapshot = state_->last;
    const std::uint64_t files = state_->progress.Files, bytes = state_->progress.Bytes;
    std::string head = std::to_string(files);
    if (state_->counted) head += "/" + std::to_string(state_->totalFiles);
    head += " files, " + HumanBytes(double(bytes));
    const double seconds = std::chrono::duration<double>(now - state_->started).count();
    // The rate stays 0 for the first half second, so a tiny elapsed time cannot give a huge speed.
    // While it is 0, speed and time left are left out.
    const double rate = seconds > 0.5 ? double(bytes) / seconds : 0;
    if (state_->counted) {
        head += "/" + HumanBytes(double(state_->totalBytes));
        // The check avoids dividing by zero, and min caps the figure at 100 when more bytes were
        // copied than counted. Example: 1,200,000 of 5,000,000 bytes gives 120,000,000 / 5,000,000
        // = 24%.
        if (state_->totalBytes > 0)
            head += " (" +
                    std::to_string(std::min<std::uint64_t>(100, bytes * 100 / state_->totalBytes)) +
                    "%)";
    } else {
        head += " (counting)";
    }
    if (rate > 0) head += ", " + HumanBytes(rate) + "/s";
    // Time left is the remaining bytes over the average rate: 3,000,000 bytes left at 15,000 B/s
    // gives 200 s. The totalBytes > bytes check keeps the unsigned subtraction from wrapping.
    if (state_->counted && rate > 0 && state_->totalBytes > bytes)
        head += ", " + HumanDuration(double(state_->totalBytes - bytes) / rate) + " left";
    // One column stays free so that filling the last column cannot wrap the cursor to a new line.
    // room is what remains after the head and a two-space gap; the status text is dropped when
    // none remains.
    const int width = TerminalWidth() - 1;
    const int room = std::max(0, width - static_cast<int>(head.size()) - 2);
    const std::string line =
        FitToWidth(head, width) + (room > 0 ? "  " + FitToWidth(snapshot.StatusText, room) : "");
    // \r returns to column one and ESC [K erases what is left of a longer previous line.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    state_->shown = true;
}

// A log line must not overwrite the progress line. The progress line is erased first, the log line
// goes to stdout, then the progress line is drawn again beneath it.
void TerminalRunHost::PrintLogLine(const std::string& line) {
    const bool redraw = state_->shown;
    if (redraw) {
        std::fprintf(stderr, "\r\x1b[K");
        std::fflush(stderr);
        state_->shown = false;
    }
    std::fprintf(stdout, "%s\n", line.c_str());
    // stdout is flushed at once before a redraw, so the log line reaches the terminal ahead of the
    // new progress line. Otherwise, when a deferred flush is set, the flush is left to that
    // callback.
    if (redraw || !armFlush_)
        std::fflush(stdout);
    else
        armFlush_();
    if (redraw) Draw(true);
}

// arm is called instead of an immediate flush when no progress line is shown; an empty function
// brings back immediate flushing.
void TerminalRunHost::SetDeferredFlush(std::function<void()> arm) {
    armFlush_ = std::move(arm);
}

// Writes only when a line is shown, so a second call, or a call with drawing off, writes nothing.
void TerminalRunHost::ClearProgress() {
    if (!state_->shown) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    state_->shown = false;
}

}  // namespace qb::cli
