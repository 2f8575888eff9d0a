#pragma once
// The %Windows...% folder variables of task paths on a Linux desktop: each names one of
// the user's folders from the XDG user dirs ("Desktop", "Documents", "Templates") or
// base dirs (configuration, data, cache). A folder the desktop does not have (the
// printers, the network neighbourhood, the recycle bin as a virtual folder) is empty.

#include <string>
#include <vector>

namespace qb {

// The variable names in replacement order ("WindowsDesktop", "WindowsInternet", ...).
const std::vector<std::string>& SpecialFolderVariableNames();

// The folder a variable stands for, without a trailing "/"; empty when there is none.
// Reads the environment and $XDG_CONFIG_HOME/user-dirs.dirs on every call, so a
// changed setting counts at once.
std::string SpecialFolderPath(const std::string& variableName);

}  // namespace qb
