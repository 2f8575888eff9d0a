/*
 * Loads and saves the main window's layout as named values under the settings root's "Main" key.
 * ReadMainLayout fills a fresh MainLayout and copies it into the caller's only once the key has
 * opened, so a missing key leaves the caller's values as they were. Any single value that is
 * missing falls back to a default, and the two panel sizes fall back to the caller's own values.
 * WriteMainLayout writes every value inside a SettingsBatch and reports success only when that
 * batch commits, taking the failure text from SettingsStore.
 */
#include "app/main_window/MainLayoutStore.h"

#include <string>

#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "platform/SettingsStore.h"

namespace qb {

namespace {

// The full key path, the settings root followed by the main key, as both ReadMainLayout and
// WriteMainLayout open it.
std::string MainKeyPath() {
    return std::string(kSettingsRoot) + kMainKey;
}

std::int32_t ReadBinary32(TSafeRegistry& registry, const char* name, std::int32_t def) {
    std::int32_t value = def;
    // ReadBinaryDef returns the number of bytes it read. Any count other than 4, such as a missing
    // value or a binary of another size, gives `def`, so a half-filled value is never used.
    if (registry.ReadBinaryDef(name, &value, sizeof value) != sizeof value) return def;
    return value;
}

}  // namespace

bool ReadMainLayout(MainLayout& layout) {
    TSafeRegistry registry;
    // The key is opened read-only, so reading never creates "Main"; when it is absent the caller
    // keeps its first-start layout.
    if (!registry.OpenKeyReadOnly(MainKeyPath())) return false;
    // Starts from the struct's defaults; `layout` is changed only by the single assignment at the
    // end.
    MainLayout read;
    read.WindowFlags = ReadBinary32(registry, "WindowFlags", 0);
    read.WindowShowCmd = ReadBinary32(registry, "WindowShowCmd", kShowCmdNormal);
    // The -1 defaults match the struct's defaults for the unused minimised and maximised
    // positions.
    read.WindowMinPositionX = registry.ReadIntegerDef("WindowMinPositionX", -1);
    read.WindowMinPositionY = registry.ReadIntegerDef("WindowMinPositionY", -1);
    read.WindowMaxPositionX = registry.ReadIntegerDef("WindowMaxPositionX", -1);
    read.WindowMaxPositionY = registry.ReadIntegerDef("WindowMaxPositionY", -1);
    read.WindowNormalPositionLeft = registry.ReadIntegerDef("WindowNormalPositionLeft", 0);
    read.WindowNormalPositionRight = registry.ReadIntegerDef("WindowNormalPositionRight", 0);
    read.WindowNormalPositionTop = registry.ReadIntegerDef("WindowNormalPositionTop", 0);
    read.WindowNormalPositionBottom = registry.ReadIntegerDef("WindowNormalPositionBottom", 0);
    // The caller's current sizes are the defaults here, so a missing width keeps, for example, the
    // 180 the window started with.
    read.GroupsPanelWidth = registry.ReadIntegerDef("GroupsPanelWidth", layout.GroupsPanelWidth);
    read.LogPanelHeight = registry.ReadIntegerDef("LogPanelHeight", layout.LogPanelHeight);
    read.GroupsPanelVisible = registry.ReadBoolDef("GroupsPanelVisible", true);
    read.ToolbarVisible = registry.ReadBoolDef("ToolbarVisible", true);
    read.LogPanelVisible = registry.ReadBoolDef("LogPanelVisible", true);
    read.TipsPanelVisible = registry.ReadBoolDef("TipsPanelVisible", true);
    read.StatusBarVisible = registry.ReadBoolDef("StatusBarVisible", true);
    layout = read;
    return true;
}

bool WriteMainLayout(const MainLayout& layout, std::string* error) {
    SettingsStore& store = SettingsStore::Instance();
    // Every write below goes through this batch. The result comes from Commit, and the return
    // values of the Write*Safe calls are not checked.
    SettingsBatch batch(store);
    TSafeRegistry registry;
    // The key is opened with the flag true. When that fails, the reason is read from the store
    // that owns the batch.
    if (!registry.OpenKey(MainKeyPath(), true)) {
        if (error) *error = store.LastError();
        return false;
    }
    // The show state and flags are written as raw 4-byte binaries, the size ReadBinary32 insists
    // on when reading them back.
    registry.WriteBinarySafe("WindowFlags", &layout.WindowFlags, sizeof layout.WindowFlags);
    registry.WriteBinarySafe("WindowShowCmd", &layout.WindowShowCmd, sizeof layout.WindowShowCmd);
    registry.WriteIntegerSafe("WindowMinPositionX", layout.WindowMinPositionX);
    registry.WriteIntegerSafe("WindowMinPositionY", layout.WindowMinPositionY);
    registry.WriteIntegerSafe("WindowMaxPositionX", layout.WindowMaxPositionX);
    registry.WriteIntegerSafe("WindowMaxPositionY", layout.WindowMaxPositionY);
    registry.WriteIntegerSafe("WindowNormalPositionLeft", layout.WindowNormalPositionLeft);
    registry.WriteIntegerSafe("WindowNormalPositionRight", layout.WindowNormalPositionRight);
    registry.WriteIntegerSafe("WindowNormalPositionTop", layout.WindowNormalPositionTop);
    registry.WriteIntegerSafe("WindowNormalPositionBottom", layout.WindowNormalPositionBottom);
    registry.WriteIntegerSafe("GroupsPanelWidth", layout.GroupsPanelWidth);
    registry.WriteIntegerSafe("LogPanelHeight", layout.LogPanelHeight);
    registry.WriteBoolSafe("GroupsPanelVisible", layout.GroupsPanelVisible);
    registry.WriteBoolSafe("ToolbarVisible", layout.ToolbarVisible);
    registry.WriteBoolSafe("LogPanelVisible", layout.LogPanelVisible);
    registry.WriteBoolSafe("TipsPanelVisible", layout.TipsPanelVisible);
    registry.WriteBoolSafe("StatusBarVisible", layout.StatusBarVisible);
    if (!batch.Commit()) {
        if (error) *error = store.LastError();
        return false;
    }
    return true;
}

}  // namespace qb
