#pragma once
// Typed JSON for scripts: every command with --json writes through these, so that dates,
// "never" and names that are not valid UTF-8 read the same everywhere. Each document
// carries "schema": kJsonSchemaVersion; a change that breaks a reader raises it.

#include <nlohmann/json.hpp>
#include <string>

#include "common/DateTime.h"

namespace qb::cli {

using Json = nlohmann::ordered_json;

constexpr int kJsonSchemaVersion = 1;

// An object that starts with the "schema" field.
Json JsonDocument();
// ISO 8601 with the local offset ("2026-12-13T09:30:00+01:00"), or null for a date
// that is not set (0, the "never" of the stored tasks).
Json JsonDate(TDateTime value);
// The text as a JSON string; bytes that are not UTF-8 (file names may hold any) become
// U+FFFD rather than making the document unreadable.
std::string JsonText(const Json& value, bool pretty = false);
// Writes the document and a line break to standard output.
void PrintJson(const Json& value, bool pretty = false);

}  // namespace qb::cli
