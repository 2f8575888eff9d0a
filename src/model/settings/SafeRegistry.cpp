/*
 * Typed reads of the registry's current key that fall back to the caller's default, plus write
 * wrappers over the base-class writes. Every read goes through ReadCurrent, so nothing is read
 * unless a key is open. Floats and dates share one decoding of an 8-byte little-endian binary
 * value. Dates are written with WriteFloat, which is why ReadDateTimeDef can decode them the same
 * way as floats.
 */
#include "model/settings/SafeRegistry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace qb {

const char* const kSettingsRoot = "\\Software\\Brindlemoor\\Quillbarrow\\1.0";

namespace {

// The value of the current key, or nothing when no key is open or the value is missing.
std::optional<RegValue> ReadCurrent(SettingsStore& store, bool open, const std::string& key,
                                    const std::string& name) {
    if (!open) return std::nullopt;
    return store.ReadValue(key, name);
}

std::optional<double> AsDouble(const std::optional<RegValue>& value) {
    // Only a binary value of exactly 8 bytes is taken as a double. Any other type or length gives
    // nothing, and the caller's default is used.
    if (!value || value->type != RegType::Binary || value->data.size() != 8) return std::nullopt;
    std::uint64_t bits = 0;
    // The bytes are little-endian, so data[7] ends up in the top byte. For example, 1.0 is stored
    // as 00 00 00 00 00 00 F0 3F and rebuilds to 0x3FF0000000000000.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(value->data[i]);
    double d = std::bit_cast<double>(bits);
    // NaN or infinity is no number the program ever wrote; using it as a date would
    // break every calculation that follows.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

bool TSafeRegistry::ReadBoolDef(const std::string& name, bool def) {
    auto value = ReadCurrent(store_, open_, current_, name);
    // The DWord must be exactly 4 bytes long. Any nonzero value reads as true, for example 2.
    if (!value || value->type != RegType::DWord || value->data.size() != 4) return def;
    return value->AsDWord() != 0;
}

std::int32_t TSafeRegistry::ReadIntegerDef(const std::string& name, std::int32_t def) {
    auto value = ReadCurrent(store_, open_, current_, name);
    if (!value || value->type != RegType::DWord || value->data.size() != 4) return def;
    // Stored values above 0x7FFFFFFF wrap to negative numbers, so 0xFFFFFFFF reads as -1.
    return static_cast<std::int32_t>(value->AsDWord());
}

double TSafeRegistry::ReadFloatDef(const std::string& name, double def) {
    return AsDouble(ReadCurrent(store_, open_, current_, name)).value_or(def);
}

TDateTime TSafeRegistry::ReadDateTimeDef(const std::string& name, TDateTime def) {
    return AsDouble(ReadCurrent(store_, open_, current_, name)).value_or(def);
}

std::string TSafeRegistry::ReadStringDef(const std::string& name, const std::string& def) {
    auto value = ReadCurrent(store_, open_, current_, name);
    // String data is returned as stored, with no length or content check.
    if (!value || value->type != RegType::String) return def;
    return value->data;
}

int TSafeRegistry::ReadBinaryDef(const std::string& name, void* buffer, int size) {
    auto value = ReadCurrent(store_, open_, current_, name);
    // Every early return below leaves `buffer` untouched, so callers can pre-fill it with the
    // value to keep.
    if (!value || size < 0) return 0;
    // A value of type None is accepted as well as Binary.
    if (value->type != RegType::Binary && value->type != RegType::None) return 0;
    if (value->data.size() > static_cast<std::size_t>(size)) return 0;
    // An empty stored value gives 0, the same result as a missing one.
    if (value->data.empty()) return 0;
    if (buffer == nullptr) return 0;
    std::memcpy(buffer, value->data.data(), value->data.size());
    return static_cast<int>(value->data.size());
}

void TSafeRegistry::WriteBoolSafe(const std::string& name, bool value) {
    // The base write's result is dropped.
    WriteBool(name, value);
}

void TSafeRegistry::WriteIntegerSafe(const std::string& name, std::int32_t value) {
    WriteInteger(name, value);
}

void TSafeRegistry::WriteFloatSafe(const std::string& name, double value) {
    WriteFloat(name, value);
}

void TSafeRegistry::WriteDateTimeSafe(const std::string& name, TDateTime value) {
    // Dates are stored as floats, so ReadDateTimeDef and ReadFloatDef both decode them.
    WriteFloat(name, value);
}

void TSafeRegistry::WriteStringSafe(const std::string& name, const std::string& value) {
    WriteString(name, value);
}

bool TSafeRegistry::WriteBinarySafe(const std::string& name, const void* data, int size) {
    // A negative size is rejected before the cast, where it would otherwise become a huge unsigned
    // length.
    if (size < 0) return false;
    return WriteBinaryData(name, data, static_cast<std::size_t>(size));
}

}  // namespace qb
