#pragma once
// A stored state of one file brought into a private temporary folder, so that the
// desktop's viewer can open it without touching the destination or the sources. The
// copy is made as a restore makes files (complete or not at all, with its time and
// mode); the caller removes the folder when it is no longer needed.

#include <atomic>
#include <string>

#include "engine/restore/DestinationReader.h"
#include "engine/restore/RestoreCatalogue.h"

namespace qb {

struct ViewingCopy {
    std::string Folder;  // the private folder (0700) holding it, with a trailing "/"
    std::string Path;    // the copy, named like the file
};

// `name` is the bare name the copy gets. False with `error` when the state cannot be
// read (an archive that does not open with the password, a missing decryption command).
bool MakeViewingCopy(DestinationReader& reader, const FileState& state, const std::string& name,
                     const RestoreLayout& layout, const std::atomic<bool>* stop, ViewingCopy& copy,
                     std::string& error);

}  // namespace qb
