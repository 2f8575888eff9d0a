/*
 * Builds the JSON every --json command prints. JsonDocument starts each object with the schema
 * field, JsonDate turns a stored date into local ISO 8601 text or null, and JsonText dumps with
 * invalid UTF-8 replaced instead of throwing. PrintJson writes that text and a line break to
 * standard output.
 */
#include "cli/JsonOutput.h"

#include <cstdio>
#include <ctime>

namespace qb::cli {

Json JsonDocument() {
    Json document = Json::object();
    document["schema"] = kJsonSchemaVersion;
    return document;
}

Json JsonDate(TDateTime value) {
    // Zero and any failure of localtime_r or strftime all give null, so a reader never sees a
    // half-formed date.
    if (value == 0) return nullptr;
    const std::time_t seconds = static_cast<std::time_t>(DateTimeToUnix(value));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return nullptr;
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return nullptr;
    // strftime's %z has no colon ("+0100"); ISO 8601's extended form wants "+01:00".
    std::string iso = text;
    // Inserts the colon two characters from the end. Example: "...+0100" becomes "...+01:00". The
    // size check keeps a short result from going out of range.
    if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
    return iso;
}

std::string JsonText(const Json& value, bool pretty) {
    // An indent of -1 gives compact output. ensure_ascii false keeps non-ASCII as raw UTF-8. The
    // replace handler substitutes U+FFFD where nlohmann::json would otherwise throw on bad UTF-8.
    return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

void PrintJson(const Json& value, bool pretty) {
    const std::string text = JsonText(value, pretty);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace qb::cli
