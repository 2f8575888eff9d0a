#pragma once
// The run commands of quillbarrow-cli: `run` carries one task through the engine's run
// control in the foreground; `log` prints a task's lines of its log file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/CliCommand.h"
#include "engine/run/AppHost.h"
#include "host/HeadlessAppHost.h"

namespace qb::cli {

// Outcomes of `run`, in one place: scripts and the system's scheduler read them.
constexpr int kExitRunClean = 0;       // finished without error lines
constexpr int kExitRunErrors = 1;      // finished, but wrote error lines
constexpr int kExitRunAborted = 2;     // stopped (Ctrl+C, a Stop answer, a failed log-on ...)
constexpr int kExitRunNotStarted = 3;  // refused or invalid: no run took place

int CmdRun(const Args& args);
int CmdLog(const Args& args);

// The user interface of a foreground run: no dialogs, and on a terminal a progress line
// on standard error (files and bytes done of the total, rate, time left, status text)
// that lines printed on standard output clear and redraw around.
class TerminalRunHost final : public HeadlessAppHost {
  public:
    // `drawProgress`: standard error is a terminal.
    explicit TerminalRunHost(bool drawProgress);
    ~TerminalRunHost() override;

    void UpdateStatusBar(TTask& task) override;
    bool DrawsProgress() const;
    // The run's total from the quick count of its sources; until it comes the progress
    // line says it is counting.
    void SetTotals(std::uint64_t files, std::uint64_t bytes);
    // Prints one line on standard output, keeping the progress line intact.
    void PrintLogLine(const std::string& line);
    // With `arm` set, a printed line is not flushed at once: `arm` is called instead, to
    // flush standard output a moment later (a run prints a line per file; a write for
    // each would cost more than the copy of a small file). Null: every line is flushed.
    void SetDeferredFlush(std::function<void()> arm);
    // Removes the progress line for good (the run has ended).
    void ClearProgress();

  private:
    struct State;
    void Draw(bool force);
    std::unique_ptr<State> state_;
    std::function<void()> armFlush_;
};

}  // namespace qb::cli
