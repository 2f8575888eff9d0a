#pragma once
// Registry access whose typed reads never fail (a missing or mistyped value gives the
// default) and whose writes swallow errors. Every stored setting goes through it.

#include <cstdint>
#include <string>

#include "common/DateTime.h"
#include "platform/Registry.h"

namespace qb {

// "Software\Brindlemoor\Quillbarrow\1.0": the root of every setting, with a leading "\"
// so that it opens from the store's root.
extern const char* const kSettingsRoot;

class TSafeRegistry : public TRegistry {
  public:
    using TRegistry::TRegistry;

    bool ReadBoolDef(const std::string& name, bool def);
    std::int32_t ReadIntegerDef(const std::string& name, std::int32_t def);
    double ReadFloatDef(const std::string& name, double def);
    TDateTime ReadDateTimeDef(const std::string& name, TDateTime def);
    std::string ReadStringDef(const std::string& name, const std::string& def);
    // 0 when missing, not binary, or longer than `size` (buffer untouched); else the
    // stored length, the bytes copied into `buffer`.
    int ReadBinaryDef(const std::string& name, void* buffer, int size);

    void WriteBoolSafe(const std::string& name, bool value);
    void WriteIntegerSafe(const std::string& name, std::int32_t value);
    void WriteFloatSafe(const std::string& name, double value);
    void WriteDateTimeSafe(const std::string& name, TDateTime value);
    void WriteStringSafe(const std::string& name, const std::string& value);
    bool WriteBinarySafe(const std::string& name, const void* data, int size);
};

}  // namespace qb
