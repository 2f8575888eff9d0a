#pragma once
// What `run` prints on standard output: by default what changed (and the errors and
// warnings), with -v every log line, with -q the errors alone, with --json one object
// per event and per error or warning; in the end a summary, the same for a dry run.

#include <cstdio>
#include <string>

#include "engine/run/RunEvents.h"

namespace qb::cli {

enum class RunOutputMode { Changes, Verbose, Quiet, Json };

class TerminalRunHost;

class RunReport {
  public:
    RunReport(RunOutputMode mode, bool dryRun, TerminalRunHost& host);

    // A line the run wrote: its level, the text the log keeps ("ERROR: ..."), and the
    // line as the log file has it.
    void Line(int level, const std::string& keptText, const std::string& fileLine);
    // Whether Line prints the log file's form of a line; when not, the caller may pass
    // an empty one.
    bool WantsFileLines() const;
    void Event(const RunEvent& event);
    // The last output: `result` is "finished", "aborted" or "not-started".
    void Summary(const RunSummary& summary, const std::string& result, int exitCode);

  private:
    void Print(const std::string& text);
    RunOutputMode mode_;
    bool dryRun_;
    TerminalRunHost& host_;
};

// 1536 -> "1.5 KB"; bytes below 1 KB as "512 B".
std::string HumanBytes(double bytes);
// 75.2 -> "1:15"; 3725 -> "1:02:05".
std::string HumanDuration(double seconds);

}  // namespace qb::cli
