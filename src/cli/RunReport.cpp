#include "cli/RunReport.h"

#include <cmath>

#include "cli/JsonOutput.h"
#include "cli/RunCommands.h"
#include "engine/log/LogLevels.h"

namespace qb::cli {

namespace {

// The text of a kept line without the prefix of its level.
std::string WithoutLevelPrefix(const std::string& text) {
    for (const char* prefix : {"ERROR: ", "WARNING: "}) {
        const std::string p = prefix;
        if (text.compare(0, p.size(), p) == 0) return text.substr(p.size());
    }
    return text;
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string HumanBytes(double bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 5) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string HumanDuration(double seconds) {
    const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

RunReport::RunReport(RunOutputMode mode, bool dryRun, TerminalRunHost& host)
    : mode_(mode), dryRun_(dryRun), host_(host) {}

void RunReport::Print(const std::string& text) {
    host_.PrintLogLine(text);
}

bool RunReport::WantsFileLines() const {
    return mode_ == RunOutputMode::Verbose;
}

void RunReport::Line(int level, const std::string& keptText, const std::string& fileLine) {
    if (keptText.empty()) return;  // a level the task's log settings drop
    const bool error = level == llError, warning = level == llWarning;
    switch (mode_) {
        case RunOutputMode::Verbose:
            Print(fileLine);
            break;
        case RunOutputMode::Changes:
            if (error || warning) Print(keptText);
            break;
        case RunOutputMode::Quiet:
            if (error) Print(keptText);
            break;
        case RunOutputMode::Json:
            if (error || warning) {
                Json line = JsonDocument();
                line["event"] = error ? "error" : "warning";
                line["text"] = WithoutLevelPrefix(keptText);
                Print(JsonText(line));
            }
            break;
    }
}

void RunReport::Event(const RunEvent& event) {
    // Errors and warnings reach the output as the lines they are.
    if (event.Kind == RunEventKind::Error || event.Kind == RunEventKind::Warning) return;
    if (mode_ == RunOutputMode::Json) {
        Json line = JsonDocument();
        line["event"] = RunEventKindName(event.Kind);
        line["path"] = event.Path;
        line["destination"] = event.Destination.empty() ? Json(nullptr) : Json(event.Destination);
        line["size"] = event.Size;
        Print(JsonText(line));
        return;
    }
    if (mode_ != RunOutputMode::Changes || !RunEventIsChange(event.Kind)) return;
    char kind[16];
    std::snprintf(kind, sizeof kind, "%-11s", RunEventKindName(event.Kind));
    std::string text = kind + event.Path;
    if (!event.Destination.empty()) text += " -> " + event.Destination;
    Print(text);
}

void RunReport::Summary(const RunSummary& summary, const std::string& result, int exitCode) {
    if (mode_ == RunOutputMode::Json) {
        Json line = JsonDocument();
        line["event"] = "summary";
        line["result"] = result;
        line["dry_run"] = dryRun_;
        line["exit_code"] = exitCode;
        line["copied"] = summary.Copied;
        line["replaced"] = summary.Replaced;
        line["versioned"] = summary.Versioned;
        line["unchanged"] = summary.Unchanged;
        line["moved"] = summary.Moved;
        line["synced_back"] = summary.SyncedBack;
        line["deleted"] = summary.Deleted;
        line["errors"] = summary.Errors;
        line["warnings"] = summary.Warnings;
        line["bytes_copied"] = summary.BytesCopied;
        line["duration_seconds"] = std::round(summary.DurationSeconds * 1000.0) / 1000.0;
        Print(JsonText(line));
        return;
    }
    if (mode_ == RunOutputMode::Quiet || result == "not-started") return;
    std::string text = dryRun_ ? "Dry run, nothing was changed: " : "Summary: ";
    text += Plural(summary.Copied, "copied", "copied");
    if (summary.Replaced) text += ", " + Plural(summary.Replaced, "replaced", "replaced");
    if (summary.Moved) text += ", " + Plural(summary.Moved, "moved", "moved");
    if (summary.SyncedBack) text += ", " + Plural(summary.SyncedBack, "synced back", "synced back");
    if (summary.Versioned)
        text += ", " + Plural(summary.Versioned, "version kept", "versions kept");
    text += ", " + Plural(summary.Unchanged, "unchanged", "unchanged");
    text += ", " + Plural(summary.Deleted, "deleted", "deleted");
    text += ", " + Plural(summary.Errors, "error", "errors");
    text += ", " + Plural(summary.Warnings, "warning", "warnings");
    text += "; " + HumanBytes(double(summary.BytesCopied)) + " in " +
            HumanDuration(summary.DurationSeconds);
    if (result == "aborted") text += " (stopped)";
    Print(text);
}

}  // namespace qb::cli
