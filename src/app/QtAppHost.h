#pragma once
// The run engine's user interface in the desktop program: the ask dialog, balloons at
// the tray icon, sounds and message boxes. The task list and status bar belong to the
// main window; until it exists their refreshes have nothing to redraw.

#include <QPointer>

#include "engine/run/AppHost.h"

class QSystemTrayIcon;

namespace qb {

class QtAppHost final : public AppHost {
  public:
    // Balloons appear at `trayIcon` while it is shown; without one none appear.
    void SetTrayIcon(QSystemTrayIcon* trayIcon);

    std::int32_t Ask(TTask& task, TAlertKind kind, const std::string& text,
                     const std::string& buttons) override;
    void ShowBalloon(const std::string& title, const std::string& text,
                     HostMessageKind kind) override;
    void PlaySound(const std::string& file) override;
    void ShowMessage(const std::string& text, HostMessageKind kind) override;
    void UpdateListView() override {}
    void CheckState() override {}
    void UpdateStatusBar(TTask&) override {}

  private:
    QPointer<QSystemTrayIcon> trayIcon_;
};

}  // namespace qb
