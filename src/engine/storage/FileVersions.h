#pragma once
// Names of kept copies: earlier versions of a file and copies of obsolete files are
// kept beside it or in an archive folder under the file's own name with a word and a
// time stamp before the extension, "report (Version 2008-01-15 13-45-02).doc" or
// "d (Obsolete 2008-01-15 13-45-02).txt". The stamps sort chronologically, so the
// oldest copy of a file is the first by name.

#include <string>
#include <vector>

#include "common/DateTime.h"

namespace qb {

inline constexpr char kVersionWord[] = "Version";
inline constexpr char kObsoleteWord[] = "Obsolete";

// The stamp of `moment`: "YYYY-MM-DD HH-NN-SS".
std::string KeptCopyStamp(TDateTime moment);
// `folder` (with its trailing "/") + the kept-copy name of the file `file` (a path or
// a bare name) made at `moment`.
std::string KeptCopyName(const std::string& folder, const std::string& file,
                         const std::string& word, TDateTime moment);
// Whether `name` has the shape "* (<word> ????-??-?? ??-??-??).*" (case-insensitive),
// or ends in the stamped part: the kept copies of a name without an extension
// ("Makefile (Version ...)") or whose only dot leads it (".bashrc (Version ...)").
bool IsKeptCopyName(const std::string& name, const std::string& word);
// For a kept-copy name the name of the file it was kept of; any other name unchanged.
std::string StripStamp(const std::string& name, const std::string& word);
// The full paths of the kept copies of the file named `fileName` in `folder`, oldest
// first (sorted by name without regard to case). Only files count (no folders), and
// not `fileName` itself.
std::vector<std::string> KeptCopiesOf(const std::string& folder, const std::string& fileName,
                                      const std::string& word);

}  // namespace qb
