#pragma once
// What closing the main window does (the title bar's close box, "/EXIT", the Exit
// commands). The program lives on in the notification area unless the user wants
// closing to end it or asked to exit from the tray; ending it may ask first.

namespace qb {

enum class CloseAction {
    HideToTray,   // keep running, window hidden; the tray icon brings it back
    Minimize,     // keep running; the desktop has no notification area to come back from
    AskThenExit,  // the exit confirmation decides
    Exit,         // end the program without asking
};

struct CloseFacts {
    bool ShutDownAtClose = true;  // "StartupShutDownAtClose"
    bool ReallyExit = false;      // the tray's Exit, an accepted confirmation, the session end
    bool ConfirmShutdown = true;  // "StartupConfirmShutdown"
    bool TrayAvailable = true;    // the desktop has a notification area
};

CloseAction DecideClose(const CloseFacts& facts);

}  // namespace qb
