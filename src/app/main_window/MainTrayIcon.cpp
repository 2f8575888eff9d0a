#include "app/main_window/MainTrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace qb {

MainTrayIcon::MainTrayIcon(Commands commands, QObject* parent)
    : QObject(parent), commands_(std::move(commands)), menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName(QStringLiteral("TrayMenu"));
    menu_->setAccessibleName(QStringLiteral("Quillbarrow tray menu"));
    auto add = [this](const char* name, const QString& caption, const std::function<void()>& run) {
        QAction* action = menu_->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [run] {
            if (run) run();
        });
        return action;
    };
    add("TrayShowAction", QStringLiteral("&Show"), commands_.Show);
    add("TrayHideAction", QStringLiteral("&Hide"), commands_.Hide);
    menu_->addSeparator();
    pauseAll_ =
        add("TrayPauseAllAction", QStringLiteral("&Pause all Tasks"), commands_.TogglePauseAll);
    pauseAll_->setCheckable(true);
    menu_->addSeparator();
    add("TrayHelpAction", QStringLiteral("&Help Contents"), commands_.Help);
    add("TrayAboutAction", QStringLiteral("About Quillbarrow..."), commands_.About);
    menu_->addSeparator();
    add("TrayExitAction", QStringLiteral("Exit"), commands_.Exit);

    icon_ = std::make_unique<QSystemTrayIcon>(
        QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon));
    icon_->setToolTip(QStringLiteral("Quillbarrow"));
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A single click opens the menu on most trays; a double-click (or the
                // middle button) shows the window.
                if ((reason == QSystemTrayIcon::DoubleClick ||
                     reason == QSystemTrayIcon::MiddleClick) &&
                    commands_.Show)
                    commands_.Show();
            });
}

MainTrayIcon::~MainTrayIcon() = default;

void MainTrayIcon::SetVisible(bool visible) {
    icon_->setVisible(visible && QSystemTrayIcon::isSystemTrayAvailable());
}

void MainTrayIcon::SetPauseAllChecked(bool on) {
    pauseAll_->setChecked(on);
}

}  // namespace qb
