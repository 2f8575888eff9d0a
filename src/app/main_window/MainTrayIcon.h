#pragma once
// The notification-area icon: its hint is the product name, a double-click shows the
// window, and its menu shows or hides the window, pauses every task, opens the help and
// the About box, and exits.

#include <QObject>
#include <functional>
#include <memory>

#include "model/collection/ProgramActivity.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace qb {

class MainTrayIcon final : public QObject {
    Q_OBJECT
  public:
    struct Commands {
        std::function<void()> Show, Hide, TogglePauseAll, Help, About, Exit;
    };
    explicit MainTrayIcon(Commands commands, QObject* parent = nullptr);
    ~MainTrayIcon() override;

    QSystemTrayIcon* Icon() const { return icon_.get(); }
    QMenu* Menu() const { return menu_.get(); }
    void SetVisible(bool visible);
    void SetPauseAllChecked(bool on);
    // Shows the icon of `activity` (idle, running, paused, error) and says it in the hint.
    void SetActivity(ProgramActivity activity);
    ProgramActivity Activity() const { return activity_; }

  private:
    Commands commands_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QAction* pauseAll_ = nullptr;
    ProgramActivity activity_ = ProgramActivity::Idle;
};

}  // namespace qb
