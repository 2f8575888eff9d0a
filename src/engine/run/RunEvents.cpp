/*
 * Names each kind of run event for output, tells which kinds are changes, and folds events one at
 * a time into a run's counts.
 */
#include "engine/run/RunEvents.h"

namespace qb {

const char* RunEventKindName(RunEventKind kind) {
    switch (kind) {
        case RunEventKind::CopiedNew:
            return "copied";
        case RunEventKind::Replaced:
            return "replaced";
        case RunEventKind::VersionKept:
            return "versioned";
        case RunEventKind::SkippedUnchanged:
            return "unchanged";
        case RunEventKind::Moved:
            return "moved";
        case RunEventKind::SyncedBack:
            return "synced-back";
        case RunEventKind::ObsoleteDeleted:
            return "deleted";
        case RunEventKind::ObsoleteRecycled:
            return "recycled";
        case RunEventKind::ObsoleteRenamed:
            return "renamed";
        case RunEventKind::Error:
            return "error";
        case RunEventKind::Warning:
            return "warning";
    }
    // Reached only by a value outside the enumerators, which is then named like the default kind
    // of a RunEvent.
    return "warning";
}

bool RunEventIsChange(RunEventKind kind) {
    return kind != RunEventKind::SkippedUnchanged;
}

// Bytes are added only for kinds that carried data to a side: copied, replaced, moved and synced
// back. A kept version adds no bytes, and the three obsolete kinds all count as Deleted. Example:
// CopiedNew of 100 bytes plus Replaced of 50 gives Copied 1, Replaced 1 and BytesCopied 150.
// DurationSeconds is never touched here.
void RunSummary::Count(const RunEvent& event) {
    switch (event.Kind) {
        case RunEventKind::CopiedNew:
            ++Copied;
            BytesCopied += event.Size;
            break;
        case RunEventKind::Replaced:
            ++Replaced;
            BytesCopied += event.Size;
            break;
        case RunEventKind::VersionKept:
            ++Versioned;
            break;
        case RunEventKind::SkippedUnchanged:
            ++Unchanged;
            break;
        case RunEventKind::Moved:
            ++Moved;
            BytesCopied += event.Size;
            break;
        case RunEventKind::SyncedBack:
            ++SyncedBack;
            BytesCopied += event.Size;
            break;
        case RunEventKind::ObsoleteDeleted:
        case RunEventKind::ObsoleteRecycled:
        case RunEventKind::ObsoleteRenamed:
            ++Deleted;
            break;
        case RunEventKind::Error:
            ++Errors;
            break;
        case RunEventKind::Warning:
            ++Warnings;
            break;
    }
}

}  // namespace qb
