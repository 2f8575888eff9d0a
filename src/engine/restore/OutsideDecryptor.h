#pragma once
// Files a run stored through an outside encryptor are brought back with the Decrypt
// command of the same definition, given the task's password the way the Crypt command
// gets it (the "%%P" token and the QUILLBARROW_PASSWORD variable).

#include <atomic>
#include <string>

namespace qb {

// Runs `decryptTemplate` ("%%S" = `input`, "%%D" = `output`) and waits for it. False with
// `error` when the command cannot start, ends with a failing exit code, leaves no
// output, or `stop` is set (the program is then sent SIGTERM).
bool DecryptWithCommand(const std::string& decryptTemplate, const std::string& input,
                        const std::string& output, const std::string& password,
                        const std::atomic<bool>* stop, std::string& error);

}  // namespace qb
