#pragma once
// The commands of quillbarrow-cli that concern the running copy: `daemon` runs the
// scheduler and every trigger without a display (or installs itself as a systemd user
// service), and `send` hands switches to the copy that runs.

#include <string>

#include "cli/CliCommand.h"

namespace qb::cli {

int CmdDaemon(const Args& args);
int CmdSend(const Args& args);

// The text of the user service unit: `unitTemplate` with its program line and, when
// `quillbarrowHome` is not empty, an environment line that keeps the service on that
// settings folder. Empty when the program path cannot be written into a unit (a line
// break in it).
std::string ServiceUnitText(const std::string& unitTemplate, const std::string& programPath,
                            const std::string& quillbarrowHome);

}  // namespace qb::cli
