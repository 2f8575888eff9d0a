/*
 * Holds the process-wide options snapshot and moves it between the settings store and memory.
 * LoadSettings and SaveSettings walk the OptionFields table in its order. Each opens the row's key
 * below kSettingsRoot only when the key changes and dispatches on the row's typed pointer through
 * ReadInto or WriteFrom. Binary options use the little-endian byte layouts built by ToBytes. When
 * the walk first reaches the Interface Language key, the compressor and encryptor definition lists
 * are loaded or saved through the same registry object, and the row's key is then opened again.
 */
#include "model/settings/Settings.h"

#include <cstring>
#include <type_traits>
#include <variant>

#include "common/Format.h"
#include "common/language.h"
#include "model/collection/SharedSnapshot.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "model/settings/SettingsOptionTable.h"
#include "platform/SettingsStore.h"

namespace qb {

const char* const kMainKey = "\\Main";
const char* const kStartupKey = "\\Startup and Shutdown";
const char* const kGlobalPerformanceKey = "\\Global Performance";
const char* const kLogDisplayKey = "\\Log Display";
const char* const kInterfaceLanguageKey = "\\Interface Language";
const char* const kTasksDefaultsKey = "\\Tasks Defaults";

namespace {

// The function-local static is constructed on first use.
TSharedSnapshot<TOptions>& Shared() {
    static TSharedSnapshot<TOptions> shared;
    return shared;
}

// Binary options travel as little-endian bytes.
void ToBytes(std::uint16_t v, unsigned char (&b)[2]) {
    // For example, 0x4041 becomes b[0] = 0x41 and b[1] = 0x40.
    b[0] = static_cast<unsigned char>(v & 0xFF);
    b[1] = static_cast<unsigned char>(v >> 8);
}

void ToBytes(const TColour& c, unsigned char (&b)[4]) {
    b[0] = c.Red;
    b[1] = c.Green;
    b[2] = c.Blue;
    b[3] = c.Kind;
}

// Reads one option from the registry's current key into `ref`, which already holds
// the value to keep when the stored one is missing or unusable.
void ReadInto(TSafeRegistry& registry, const std::string& name, const TOptionRef& ref) {
    std::visit(
        [&](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, bool>) {
                *p = registry.ReadBoolDef(name, *p);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                *p = registry.ReadIntegerDef(name, *p);
            } else if constexpr (std::is_same_v<T, std::string>) {
                *p = registry.ReadStringDef(name, *p);
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                // The byte is read straight into the member. Any rejected read, including a stored
                // value longer than 1 byte, leaves the current value in place.
                registry.ReadBinaryDef(name, p, 1);
            } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                unsigned char b[2];
                // The buffer is pre-filled with the current value, so a rejected read decodes back
                // to it unchanged. A stored value shorter than 2 bytes overwrites only the low
                // byte: current 0x4041 with a stored single byte 05 gives 0x4005.
                ToBytes(*p, b);
                registry.ReadBinaryDef(name, b, 2);
                *p = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
            } else {
                // The remaining alternative is a colour. It is pre-filled the same way, so missing
                // or rejected bytes keep the current components.
                unsigned char b[4];
                ToBytes(*p, b);
                registry.ReadBinaryDef(name, b, 4);
                *p = TColour{b[0], b[1], b[2], b[3]};
            }
        },
        ref);
}

bool WriteFrom(TRegistry& registry, const std::string& name, const TOptionRef& ref) {
    return std::visit(
        [&](auto* p) -> bool {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, bool>) {
                // These are the base-class writes, whose results are returned so that SaveSettings
                // can stop at the first failure.
                return registry.WriteBool(name, *p);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return registry.WriteInteger(name, *p);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return registry.WriteString(name, *p);
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                return registry.WriteBinaryData(name, p, 1);
            } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                unsigned char b[2];
                ToBytes(*p, b);
                return registry.WriteBinaryData(name, b, 2);
            } else {
                unsigned char b[4];
                ToBytes(*p, b);
                return registry.WriteBinaryData(name, b, 4);
            }
        },
        ref);
}

// Copies the default of the option into the options being loaded.
void SetDefault(const TOptionField& field, TOptions& options) {
    // A default-constructed TOptions holds every member's initial value, which is its default.
    static TOptions defaults;  // never changed: only read through the row's accessor
    std::visit(
        [](auto* target, auto* source) {
            // Visiting both references produces every pair of alternatives. Only pairs of the same
            // type copy anything; all other combinations compile to nothing.
            if constexpr (std::is_same_v<decltype(target), decltype(source)>) *target = *source;
        },
        field.Ref(options), field.Ref(defaults));
}

std::string WriteError(TRegistry& registry, const std::string& what) {
    // The message names what failed to be written, the store's path and the store's last error.
    return Format(
        GetLangString("Cannot write \"%s\" to the settings store %s: %s", "strSettingsWriteFailed"),
        {what, registry.Store().Path(), registry.Store().LastError()});
}

// Each list is loaded into a local object and then published whole.
void LoadDefinitionLists(TSafeRegistry& registry) {
    TExternalCompressors compressors;
    compressors.LoadFromRegistry(registry);
    SetExternalCompressors(std::move(compressors));
    TExternalEncryptors encryptors;
    encryptors.LoadFromRegistry(registry);
    SetExternalEncryptors(std::move(encryptors));
}

// The lists are saved through their shared copy, so that the cleared Modified flags
// are what the program keeps.
bool SaveDefinitionLists(TRegistry& registry, std::string* error) {
    // The compressors are saved first. If that fails, the encryptors are not saved and the caller
    // gets the compressors' error.
    bool ok = true;
    UpdateExternalCompressors(
        [&](TExternalCompressors& list) { ok = list.SaveToRegistry(registry, error); });
    if (!ok) return false;
    UpdateExternalEncryptors(
        [&](TExternalEncryptors& list) { ok = list.SaveToRegistry(registry, error); });
    return ok;
}

}  // namespace

std::shared_ptr<const TOptions> Options() {
    return Shared().Get();
}

void SetOptions(TOptions options) {
    Shared().Set(std::move(options));
}

void UpdateOptions(const std::function<void(TOptions&)>& change) {
    Shared().Update(change);
}

bool ReadOptionBool(const std::string& key, const std::string& name, bool def) {
    TSafeRegistry registry;
    // The key is opened read-only, so nothing is created. A missing key returns the default.
    if (!registry.OpenKeyReadOnly(std::string(kSettingsRoot) + key)) return def;
    return registry.ReadBoolDef(name, def);
}

std::int32_t ReadOptionInteger(const std::string& key, const std::string& name, std::int32_t def) {
    TSafeRegistry registry;
    if (!registry.OpenKeyReadOnly(std::string(kSettingsRoot) + key)) return def;
    return registry.ReadIntegerDef(name, def);
}

std::string ReadOptionString(const std::string& key, const std::string& name,
                             const std::string& def) {
    TSafeRegistry registry;
    if (!registry.OpenKeyReadOnly(std::string(kSettingsRoot) + key)) return def;
    return registry.ReadStringDef(name, def);
}

int ReadOptionBinary(const std::string& key, const std::string& name, void* buffer, int size) {
    TSafeRegistry registry;
    // A key that cannot be opened gives 0 and leaves the buffer untouched.
    if (!registry.OpenKeyReadOnly(std::string(kSettingsRoot) + key)) return 0;
    return registry.ReadBinaryDef(name, buffer, size);
}

void LoadSettings() {
    // Loaded into a copy and published at the end: a task thread never sees half of it.
    TOptions loaded = *Options();
    TSafeRegistry registry;
    // One read transaction for the few hundred values: one file lock instead of one each.
    SettingsReadBatch batch(registry.Store());
    std::string openKey;
    bool keyOpen = false;
    bool listsLoaded = false;
    for (const TOptionField& field : OptionFields()) {
        // strcmp compares the key text, not the pointer. The lists are loaded once, just before
        // the first row of this key.
        if (!listsLoaded && std::strcmp(field.Key, kInterfaceLanguageKey) == 0) {
            LoadDefinitionLists(registry);
            listsLoaded = true;
            // Clearing the remembered key forces the row's key to be opened again after the lists
            // have used the registry.
            openKey.clear();
        }
        // Rows are grouped by key, so each key is opened once per run of rows.
        if (field.Key != openKey) {
            openKey = field.Key;
            // If the key cannot be opened, keyOpen is false and the rows of that key get only
            // their defaults, or keep their values when marked KeepWhenMissing.
            keyOpen = registry.OpenKeyReadOnly(std::string(kSettingsRoot) + openKey);
        }
        const TOptionRef ref = field.Ref(loaded);
        // The default is stored first and the read comes second. Because ReadInto keeps whatever
        // the target already holds when the stored value is missing or unusable, that value is the
        // default, except for KeepWhenMissing rows.
        if (!field.KeepWhenMissing) SetDefault(field, loaded);
        if (keyOpen) ReadInto(registry, field.Name, ref);
    }
    // If no row uses the Interface Language key, the lists are loaded after all rows.
    if (!listsLoaded) LoadDefinitionLists(registry);
    SetOptions(std::move(loaded));
}

bool SaveSettings(std::string* error) {
    TOptions options = *Options();  // the rows' accessors need a mutable object
    TSafeRegistry registry;
    // One transaction: a few hundred values commit at once. It is committed after a
    // failure too, so that what was written before the failure stays written.
    SettingsBatch batch(registry.Store());
    std::string openKey;
    bool listsSaved = false;
    bool ok = true;
    for (const TOptionField& field : OptionFields()) {
        if (!listsSaved && std::strcmp(field.Key, kInterfaceLanguageKey) == 0) {
            listsSaved = true;
            // On failure the loop ends, with `error` already set by the list's SaveToRegistry.
            if (!(ok = SaveDefinitionLists(registry, error))) break;
            openKey.clear();
        }
        if (field.Key != openKey) {
            openKey = field.Key;
            // Passing true creates the key when it is missing. A failure stops the save with the
            // key's full path in the message.
            if (!registry.OpenKey(std::string(kSettingsRoot) + openKey, true)) {
                if (error) *error = WriteError(registry, std::string(kSettingsRoot) + openKey);
                ok = false;
                break;
            }
        }
        if (!WriteFrom(registry, field.Name, field.Ref(options))) {
            if (error)
                *error =
                    WriteError(registry, std::string(kSettingsRoot) + openKey + "\\" + field.Name);
            ok = false;
            break;
        }
    }
    // The key is closed before the batch is committed.
    registry.CloseKey();
    // A commit failure is reported only when nothing failed earlier, so the first error message is
    // the one kept.
    if (!batch.Commit() && ok) {
        if (error) *error = WriteError(registry, kSettingsRoot);
        ok = false;
    }
    return ok;
}

}  // namespace qb
