#pragma once
// Secrets for the command line's commands come on standard input, never as arguments:
// any local user can read another process's arguments in /proc. `--secret NAME` asks for
// the value of NAME as one line of standard input; on a terminal the line is typed
// without echo after a prompt on standard error.

#include <string>

namespace qb::cli {

// One line of standard input for the secret `name` (the line end removed). False with
// the reason in `error` when standard input ends first.
bool ReadSecretLine(const std::string& name, std::string& value, std::string& error);

// The refusal of a secret given as `name`=value on the command line, naming the safe
// form; `command` is how the safe form begins ("set TASK").
std::string SecretOnCommandLineRefusal(const std::string& name, const std::string& command);

// The refusal of an FTP address that carries a password ("ftp://user:secret@host/..."),
// naming the safe form; empty when the address holds none. `command` as above.
std::string FtpAddressPasswordRefusal(const std::string& address, const std::string& command);

}  // namespace qb::cli
