#pragma once

#include "cli/CliCommand.h"

namespace qb::cli {

int CmdOptions(const Args& args);
int CmdExport(const Args& args);
int CmdImport(const Args& args);

}  // namespace qb::cli
