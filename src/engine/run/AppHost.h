#pragma once
// What the run engine asks of a user interface. The GUI implements it with dialogs, the
// tray and the main window; the command line and the daemon use HeadlessAppHost (src/host) or
// one of their own. Every call is made on the main thread.

#include <cstdint>
#include <string>

#include "engine/log/LogLevels.h"

namespace qb {

class TTask;

// The look of a notification balloon or message box.
// Plain: a balloon without an icon (file and folder operations).
enum class HostMessageKind { Plain, Information, Warning, Error };

class AppHost {
  public:
    virtual ~AppHost() = default;

    // Shows the ask dialog of `kind` for `task` with one button per letter of `buttons`
    // ("C" Continue 6, "I" Ignore 5, "K" Skip 7, "O" OK 6, "R" Retry 4, "S" Stop 3,
    // "Y" Yes 6) and returns the result of the button pressed. The caller has already
    // decided that a dialog is wanted.
    virtual std::int32_t Ask(TTask& task, TAlertKind kind, const std::string& text,
                             const std::string& buttons) = 0;
    virtual void ShowBalloon(const std::string& title, const std::string& text,
                             HostMessageKind kind) = 0;
    virtual void PlaySound(const std::string& file) = 0;
    virtual void ShowMessage(const std::string& text, HostMessageKind kind) = 0;
    // The task list changed (flags, last or next run): redraw it.
    virtual void UpdateListView() = 0;
    // Enable and disable the commands after a change of the task states.
    virtual void CheckState() = 0;
    // The status line or progress of `task`'s run changed.
    virtual void UpdateStatusBar(TTask& task) = 0;
    // A run the user started is about to do what its guards refuse by default (delete
    // many files, write to a destination that moved to another volume): `question` says
    // what. True lets the run go on. A host that cannot ask refuses.
    virtual bool ConfirmGuardedStep(TTask& task, const std::string& question) {
        (void)task;
        (void)question;
        return false;
    }
};

}  // namespace qb
