#pragma once
// What a run did, as typed events next to its log lines: each file copied, replaced,
// kept as a version, skipped as unchanged, moved, brought back by a synchronisation,
// each obsolete file deleted, recycled or renamed away, and each error and warning. The
// log keeps its lines exactly; the events let the command line, the desktop preview and
// the run history show and count what changed without reading log texts.
//
// The storages report an event where their decision took effect; a dry run reports the
// same events from the same decisions without writing anything, so that a preview
// cannot drift from what the run then does.

#include <cstdint>
#include <string>

namespace qb {

enum class RunEventKind : std::uint8_t {
    CopiedNew,         // a file the destination did not have
    Replaced,          // an existing copy overwritten by a newer file
    VersionKept,       // the old copy kept as an earlier version before it was replaced
    SkippedUnchanged,  // the copy is up to date
    Moved,             // a move run: the file went to the destination
    SyncedBack,        // a synchronisation brought the file to the source side
    ObsoleteDeleted,   // a copy whose original is gone, deleted
    ObsoleteRecycled,  // ... sent to the trash
    ObsoleteRenamed,   // ... kept under a stamped name
    Error,
    Warning,
};

struct RunEvent {
    RunEventKind Kind = RunEventKind::Warning;
    std::string Path;         // the file the decision concerns; empty for errors and warnings
    std::string Destination;  // where it went (copy, version, kept name); empty when nowhere
    std::uint64_t Size = 0;   // bytes moved by the decision; 0 where none were
    std::string Text;         // errors and warnings: the log line's text
};

// The name of a kind in command-line output and JSON: "copied", "replaced" ...
const char* RunEventKindName(RunEventKind kind);
// Whether the event changed something (or, in a dry run, would): every kind but a skip.
bool RunEventIsChange(RunEventKind kind);

// The counts of one run, made from its events.
struct RunSummary {
    std::int32_t Copied = 0;  // new files
    std::int32_t Replaced = 0;
    std::int32_t Versioned = 0;
    std::int32_t Unchanged = 0;
    std::int32_t Moved = 0;
    std::int32_t SyncedBack = 0;
    std::int32_t Deleted = 0;  // obsolete files deleted, recycled or renamed away
    std::int32_t Errors = 0;
    std::int32_t Warnings = 0;
    std::uint64_t BytesCopied = 0;  // bytes of copied, replaced, moved and synced-back files
    double DurationSeconds = 0;

    void Count(const RunEvent& event);
};

}  // namespace qb
