#pragma once
// The run engine's user interface in the desktop program: the ask dialog, balloons at
// the tray icon, sounds and message boxes. The task list and status bar belong to the
// main window; until it exists their refreshes have nothing to redraw.

#include <QPointer>

#include "engine/run/AppHost.h"
#include "host/HeadlessAppHost.h"

class QSystemTrayIcon;

namespace qb {

// The window that shows the task list, the command states and the status bar.
class MainWindowRefresh {
  public:
    virtual ~MainWindowRefresh() = default;
    virtual void UpdateListView() = 0;
    virtual void CheckState() = 0;
    virtual void UpdateStatusBar(TTask& task) = 0;
};

class QtAppHost final : public AppHost {
  public:
    // Balloons appear at `trayIcon` while it is shown; without one (no notification area,
    // or the icon hidden) they go to the desktop's notification service.
    void SetTrayIcon(QSystemTrayIcon* trayIcon);
    // The refreshes go to `window` (not owned; null before it exists and after it goes).
    void SetMainWindow(MainWindowRefresh* window) { window_ = window; }

    std::int32_t Ask(TTask& task, TAlertKind kind, const std::string& text,
                     const std::string& buttons) override;
    void ShowBalloon(const std::string& title, const std::string& text,
                     HostMessageKind kind) override;
    void PlaySound(const std::string& file) override;
    void ShowMessage(const std::string& text, HostMessageKind kind) override;
    void UpdateListView() override {
        if (window_) window_->UpdateListView();
    }
    void CheckState() override {
        if (window_) window_->CheckState();
    }
    void UpdateStatusBar(TTask& task) override {
        if (window_) window_->UpdateStatusBar(task);
    }
    // A Yes/No box whose default is No: the guard's refusal is the safe answer.
    bool ConfirmGuardedStep(TTask& task, const std::string& question) override;

  private:
    QPointer<QSystemTrayIcon> trayIcon_;
    MainWindowRefresh* window_ = nullptr;
    HeadlessAppHost notifications_;
};

}  // namespace qb
