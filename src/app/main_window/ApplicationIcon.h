#pragma once
// The program's icon for its windows and dialogs.

#include <QIcon>

namespace qb {

// The icon theme's "quillbarrow" where one is installed (so a theme may restyle it),
// else the drawings built into the program.
QIcon ApplicationIcon();

}  // namespace qb
