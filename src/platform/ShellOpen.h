#pragma once
// Opening a folder, document or web address the way the desktop does: `xdg-open`, which
// hands it to the user's chosen application. With parameters, `file` is a program and
// is started with them. Returns as soon as the request is handed over; the opener runs
// on by itself.

#include <string>

namespace qb {

// False when the request could not be handed over (the file does not exist, xdg-open or
// the program cannot be started); `error` then holds the message the user interface
// shows in its error box: "Unable to execute external program ...".
bool ShellOpen(const std::string& file, const std::string& parameters, std::string& error);

}  // namespace qb
