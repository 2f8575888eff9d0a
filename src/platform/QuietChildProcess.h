#pragma once
// Small helper programs the desktop side starts and forgets about (a sound player, a
// notification sender): they must neither write into our terminal nor inherit our
// blocked signals, ignored SIGPIPE or open descriptors (the instance lock, sockets).

#include <sys/types.h>

#include <string>
#include <vector>

namespace qb {

// The full path of `name` on PATH (the first executable match); empty when there is none.
// A name with a "/" is taken as it is when it is executable.
std::string FindProgramOnPath(const std::string& name);

// Starts `argv` (argv[0] looked up on PATH) with standard input, output and error on
// /dev/null, default signal handling and an empty signal mask. Returns the child's id,
// or -1 when it could not be started (empty `argv`, program not found). The caller must
// reap the child.
pid_t SpawnQuietChild(const std::vector<std::string>& argv);

}  // namespace qb
