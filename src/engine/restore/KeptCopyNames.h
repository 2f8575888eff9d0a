#pragma once
// Reading kept-copy names back: "report (Version 2008-01-15 13-45-02).doc" is the
// version of "report.doc" replaced at that moment, "README (Obsolete ...)" the copy of
// "README" kept when it disappeared. Unlike the writer's shape test this also reads
// names without an extension, which the writer makes for such files.

#include <string>

#include "common/DateTime.h"

namespace qb {

struct KeptCopyParts {
    std::string Original;  // the bare name of the file the copy was kept of
    TDateTime Stamp = 0;   // when the copy was kept (local time, whole seconds)
};

// True when `name` is a kept copy with `word` ("Version" or "Obsolete") and a valid stamp.
bool ParseKeptCopyName(const std::string& name, const std::string& word, KeptCopyParts& parts);

}  // namespace qb
