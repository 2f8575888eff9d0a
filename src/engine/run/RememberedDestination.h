#pragma once
// Where the last good run of each task wrote: the destination folder and the identity of
// the volume it lay on, kept in the state folder (<state>/destinations/<ID>). A later
// run whose destination folder is the same but lies on another volume (typically the
// root file system, because the backup disk is not mounted) is refused until the user
// accepts the new place.
//
// Kept on this computer rather than in the destination: mounts belong to this computer,
// the state folder is private to the user, and a file in the destination could be
// removed, copied along with the data or forged by whoever else writes there. It also
// outlives an unmounted disk, which is the very case it is for.

#include <string>

namespace qb {

struct RememberedDestination {
    std::string folder;    // the task's destination folder at that run
    std::string identity;  // VolumeIdentityOfPath of it
};

// What was remembered for `taskId`; both empty when nothing was (or the file is not
// readable or not in the expected form).
RememberedDestination ReadRememberedDestination(const std::string& taskId);
// Remembers the destination of a good run of `taskId` (written whole, then renamed into
// place). False when it could not be stored.
bool StoreRememberedDestination(const std::string& taskId, const RememberedDestination& place);

}  // namespace qb
