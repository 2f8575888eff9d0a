#include "app/main_window/WindowCloseRules.h"

namespace qb {

CloseAction DecideClose(const CloseFacts& facts) {
    if (!facts.ShutDownAtClose && !facts.ReallyExit)
        // Hidden with no notification area the window could only come back by starting
        // the program again, which a user would not guess: it goes to the task bar.
        return facts.TrayAvailable ? CloseAction::HideToTray : CloseAction::Minimize;
    return facts.ConfirmShutdown ? CloseAction::AskThenExit : CloseAction::Exit;
}

}  // namespace qb
