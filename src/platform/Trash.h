#pragma once
// The desktop trash (the freedesktop.org Trash standard), where deleted files can be
// restored from with any file manager:
//   - a file on the volume of the user's home trash goes to $XDG_DATA_HOME/Trash
//     (~/.local/share/Trash), with its absolute path in the .trashinfo record;
//   - a file on another volume goes to that volume's $topdir/.Trash/$uid (when the
//     administrator made a sticky, non-link .Trash folder there) or $topdir/.Trash-$uid,
//     with its path relative to $topdir.
// The file is renamed into files/NAME after info/NAME.trashinfo was created exclusively,
// so two deletions never pick the same name and nothing in the trash is overwritten.

#include <string>

namespace qb {

enum class TrashStatus {
    Trashed,  // the entry is in the trash
    NoTrash,  // its volume offers no usable trash (read-only, no right to create one,
              // an unsafe .Trash-$uid); nothing was changed
    Failed    // a trash exists but the move failed; nothing was changed
};

// The user's home trash folder, without a trailing "/": $XDG_DATA_HOME/Trash when
// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/Trash. Empty when no home
// is known.
std::string HomeTrashFolder();

// Moves the file, folder or symbolic link (never its target) at `path` to the trash of
// its volume. On Trashed, `trashedAs` (when given) receives the entry's new path. For
// NoTrash and Failed, `error` receives the errno value that explains it.
TrashStatus MoveToTrash(const std::string& path, int* error = nullptr,
                        std::string* trashedAs = nullptr);

}  // namespace qb
