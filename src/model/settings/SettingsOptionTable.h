#pragma once
// One row per stored option: its key, value name, kind and where it lives in TOptions,
// in the order the options are loaded and saved. Loading, saving, listing and setting
// by name all walk this one table, so an option is described exactly once.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "model/settings/Settings.h"

namespace qb {

// The stored kinds. Byte, Word and Colour are binary values of 1, 2 and 4 bytes.
enum class TOptionType { Bool, Integer, String, Byte, Word, Colour };

// A pointer to the option's member; the alternative's index is its TOptionType.
using TOptionRef =
    std::variant<bool*, std::int32_t*, std::string*, std::uint8_t*, std::uint16_t*, TColour*>;

struct TOptionField {
    const char* Key = "";  // "\Main" ...
    std::string Name;
    TOptionType Type = TOptionType::Bool;
    std::function<TOptionRef(TOptions&)> Ref;
    // Loading leaves the current value when the store lacks this one.
    bool KeepWhenMissing = false;
    // A password: listed masked unless asked otherwise.
    bool Secret = false;
    // Accepted range of the numeric kinds (the whole range of the type unless narrower).
    std::int64_t Min = 0, Max = 0;
    // The only texts a String option accepts (any text when empty).
    std::vector<std::string> Choices;
};

// Every option in load and save order: "\Main", "\Startup and Shutdown",
// "\Global Performance", "\Log Display", "\Interface Language", "\Tasks Defaults".
const std::vector<TOptionField>& OptionFields();

}  // namespace qb
