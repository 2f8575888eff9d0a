// A task in the settings store: one key with a fixed tree of subkeys, every value
// named and typed as TaskFields() lists it. The layout is a persisted format that the
// next version reads back, so names, types and missing-value rules are binding.
#include "model/settings/SafeRegistry.h"
#include "model/task/Task.h"
#include "model/task/TaskFields.h"

namespace qb {

namespace {

const char* const kSourcesKey = "Source\\SourceFolders";
const char* const kFiltersKey = "Filters";
const char* const kScheduleKey = "AutoRun\\Schedule";
// Loading creates this group's key when it is missing, so every stored task has it.
const char* const kCreatedOnLoadKey = "EmailSettings";

void WriteField(TSafeRegistry& reg, const TaskField& field, const TTask& task) {
    const TaskFieldValue value = field.Get(task);
    switch (field.Kind) {
        case TaskValueKind::String:
            reg.WriteStringSafe(field.Name, std::get<std::string>(value));
            break;
        case TaskValueKind::Bool:
            reg.WriteBoolSafe(field.Name, std::get<bool>(value));
            break;
        case TaskValueKind::Integer:
            reg.WriteIntegerSafe(field.Name, std::get<std::int32_t>(value));
            break;
        case TaskValueKind::DateTime:
            reg.WriteDateTimeSafe(field.Name, std::get<TDateTime>(value));
            break;
        case TaskValueKind::Byte: {
            const auto byte = static_cast<std::uint8_t>(std::get<std::int32_t>(value));
            reg.WriteBinarySafe(field.Name, &byte, 1);
            break;
        }
        case TaskValueKind::Shortcut: {
            const auto word = static_cast<std::uint16_t>(std::get<std::int32_t>(value));
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(word & 0xFF),
                                           static_cast<std::uint8_t>(word >> 8)};
            reg.WriteBinarySafe(field.Name, bytes, 2);
            break;
        }
        case TaskValueKind::Enumeration:
            reg.WriteStringSafe(field.Name,
                                field.Enumeration->NameOf(std::get<std::int32_t>(value)));
            break;
    }
}

// `reg` is null when the value's key does not exist: the value then reads as missing.
void ReadField(TSafeRegistry* reg, const TaskField& field, TTask& task) {
    const TaskFieldValue current = field.Get(task);
    const TaskFieldValue& def = field.WhenMissing ? *field.WhenMissing : current;
    switch (field.Kind) {
        case TaskValueKind::String: {
            const auto& d = std::get<std::string>(def);
            field.Set(task, reg ? reg->ReadStringDef(field.Name, d) : d);
            break;
        }
        case TaskValueKind::Bool: {
            const bool d = std::get<bool>(def);
            field.Set(task, reg ? reg->ReadBoolDef(field.Name, d) : d);
            break;
        }
        case TaskValueKind::Integer: {
            const std::int32_t d = std::get<std::int32_t>(def);
            field.Set(task, reg ? reg->ReadIntegerDef(field.Name, d) : d);
            break;
        }
        case TaskValueKind::DateTime: {
            const TDateTime d = std::get<TDateTime>(def);
            field.Set(task, reg ? reg->ReadDateTimeDef(field.Name, d) : d);
            break;
        }
        case TaskValueKind::Byte: {
            // The stored bytes are copied over the field only when they fit into it.
            auto byte = static_cast<std::uint8_t>(std::get<std::int32_t>(current));
            if (reg && reg->ReadBinaryDef(field.Name, &byte, 1) > 0)
                field.Set(task, static_cast<std::int32_t>(byte));
            break;
        }
        case TaskValueKind::Shortcut: {
            const auto word = static_cast<std::uint16_t>(std::get<std::int32_t>(current));
            std::uint8_t bytes[2] = {static_cast<std::uint8_t>(word & 0xFF),
                                     static_cast<std::uint8_t>(word >> 8)};
            if (reg && reg->ReadBinaryDef(field.Name, bytes, 2) > 0)
                field.Set(task, static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8)));
            break;
        }
        case TaskValueKind::Enumeration: {
            const bool present = reg && reg->GetDataType(field.Name) == RegType::String;
            const std::string text = present ? reg->ReadStringDef(field.Name, "") : "";
            field.Set(task, static_cast<std::int32_t>(field.Enumeration->Read(
                                text, present, std::get<std::int32_t>(current))));
            break;
        }
    }
}

std::string SubkeyPath(const std::string& key, const std::string& subkey) {
    return subkey.empty() ? key : key + "\\" + subkey;
}

}  // namespace

void TTask::SaveToRegistry(const std::string& key) const {
    SettingsStore& store = SettingsStore::Instance();
    // One transaction: a save that fails half-way leaves the stored task as it was.
    SettingsBatch batch(store);
    TSafeRegistry reg(store);
    for (const std::string& subkey : TaskSubkeys()) {
        const std::string path = SubkeyPath(key, subkey);
        if (subkey == kSourcesKey) {
            SaveSourceFoldersList(SourceFolders, path);
            continue;
        }
        if (subkey == kFiltersKey) {
            SaveFiltersList(Filters, path);
            continue;
        }
        if (reg.OpenKey(path, true))
            for (const TaskField& field : TaskFields())
                if (field.Subkey == subkey) WriteField(reg, field, *this);
        if (subkey == kScheduleKey) SaveScheduleList(Schedule, path);
    }
    batch.Commit();
}

void TTask::LoadFromRegistry(const std::string& key) {
    TSafeRegistry reg;
    for (const std::string& subkey : TaskSubkeys()) {
        const std::string path = SubkeyPath(key, subkey);
        if (subkey == kSourcesKey) {
            LoadSourceFoldersList(SourceFolders, path);
            continue;
        }
        if (subkey == kFiltersKey) {
            LoadFiltersList(Filters, path);
            continue;
        }
        // An existing key is only read: on a store that is locked or read-only, opening it
        // for writing would fail and its values would read as defaults.
        const bool open =
            reg.OpenKeyReadOnly(path) || (subkey == kCreatedOnLoadKey && reg.OpenKey(path, true));
        for (const TaskField& field : TaskFields())
            if (field.Subkey == subkey) ReadField(open ? &reg : nullptr, field, *this);
        if (subkey == kScheduleKey) LoadScheduleList(Schedule, path);
    }
    ClearExpansionCache();
    RestartFoldersMonitor();
}

}  // namespace qb
