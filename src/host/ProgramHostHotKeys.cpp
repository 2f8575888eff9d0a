// The global hot keys of the running copy: the task hot keys and the show-main-window
// hot key, grabbed on the session's X11 display (the desktop program and a daemon that
// runs inside a desktop session alike).
#include "common/language.h"
#include "host/ProgramHost.h"
#include "model/collection/HotKeyRegistrar.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "schedule/GlobalHotKeys.h"

namespace qb {

namespace {

bool AnyHotKeyWanted() {
    const auto options = Options();
    if (options->Startup.StartupHotKeyUse && options->Startup.StartupHotKey != 0) return true;
    for (const auto& task : MainData().Tasks)
        if (task->HotKey != 0) return true;
    return false;
}

}  // namespace

void ProgramHost::ArmHotKeys() {
    // A registrar installed before the start (a test's, say) stays the one in use.
    if (!InstalledHotKeyRegistrar()) {
        std::string why;
        hotKeys_ = GlobalHotKeys::Connect(
            mainThread_, [this](int id) { HotKeyPressed(id); }, &why);
        if (!hotKeys_) {
            // Said once, and only where someone asked for a hot key and a window shows it.
            if (window_.Show && AnyHotKeyWanted()) ShowMessage(why);
            return;
        }
        InstallHotKeyRegistrar(hotKeys_.get());
    }
    for (const std::string& message : MainData().RegisterHotKeys().Messages) ShowMessage(message);
    RegisterShowWindowHotKey();
}

void ProgramHost::DisarmHotKeys() {
    if (!hotKeys_) return;
    if (InstalledHotKeyRegistrar() == hotKeys_.get()) InstallHotKeyRegistrar(nullptr);
    hotKeys_.reset();
}

void ProgramHost::RegisterShowWindowHotKey() {
    HotKeyRegistrar* registrar = InstalledHotKeyRegistrar();
    if (!registrar) return;
    registrar->Unregister(kShowWindowHotKeyId);
    const auto options = Options();
    if (!options->Startup.StartupHotKeyUse || options->Startup.StartupHotKey == 0) return;
    const HotKeyChord chord = ShortcutToKeyAndModifiers(options->Startup.StartupHotKey);
    if (!registrar->Register(kShowWindowHotKeyId, chord.Key, chord.Modifiers))
        ShowMessage(GetLangString("Hoy key registering failed!", "strTaskPropHotKeyRegFail"));
}

void ProgramHost::HotKeyPressed(int id) {
    if (id == kShowWindowHotKeyId) {
        ShowMainWindow();
        return;
    }
    if (MainData().HandleHotKey(id).BringToFront) ShowMainWindow();
}

}  // namespace qb
