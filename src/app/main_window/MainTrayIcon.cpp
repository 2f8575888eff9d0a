/*
 * Builds the notification-area icon and its context menu, and runs the caller's Commands when a
 * menu entry is triggered or the icon is double- or middle-clicked. The constructor creates the
 * menu first and then the icon that uses it, both owned by unique_ptr. SetActivity swaps the
 * picture and the hint together; SetVisible and SetPauseAllChecked adjust the icon and the
 * checkable pause entry.
 */
#include "app/main_window/MainTrayIcon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "common/language.h"

namespace qb {

namespace {

// Drawn light with a dark outline, so that each reads on light and dark panels.
QIcon TrayIconOf(ProgramActivity activity) {
    // Idle keeps the default "idle"; the switch only overrides it for the other states.
    const char* state = "idle";
    switch (activity) {
        case ProgramActivity::Idle:
            break;
        case ProgramActivity::Running:
            state = "running";
            break;
        case ProgramActivity::Paused:
            state = "paused";
            break;
        case ProgramActivity::Error:
            state = "error";
            break;
    }
    QIcon icon;
    // Adds two resolutions of one state, for example ":/icons/tray-paused-22.png" and
    // ":/icons/tray-paused-44.png", so the tray can choose the size that fits.
    for (int size : {22, 44})
        icon.addFile(QStringLiteral(":/icons/tray-%1-%2.png").arg(QLatin1String(state)).arg(size));
    return icon;
}

// Gives the translated tooltip of each state.
QString HintOf(ProgramActivity activity) {
    switch (activity) {
        case ProgramActivity::Running:
            return QString::fromStdString(GetLangString("Quillbarrow - running", "strTrayRunning"));
        case ProgramActivity::Paused:
            return QString::fromStdString(GetLangString("Quillbarrow - paused", "strTrayPaused"));
        case ProgramActivity::Error:
            return QString::fromStdString(
                GetLangString("Quillbarrow - a task needs attention", "strTrayError"));
        case ProgramActivity::Idle:
            break;
    }
    // Idle, and any value the switch does not list, gives the untranslated product name.
    return QStringLiteral("Quillbarrow");
}

}  // namespace

MainTrayIcon::MainTrayIcon(Commands commands, QObject* parent)
    : QObject(parent), commands_(std::move(commands)), menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName(QStringLiteral("TrayMenu"));
    menu_->setAccessibleName(QStringLiteral("Quillbarrow tray menu"));
    // Each action captures its own copy of the command, and an empty std::function is checked when
    // the action fires, so a missing command gives an entry that does nothing.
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
    // The pause entry is kept so that SetPauseAllChecked can mirror the program's pause state on
    // it.
    pauseAll_ =
        add("TrayPauseAllAction", QStringLiteral("&Pause all Tasks"), commands_.TogglePauseAll);
    pauseAll_->setCheckable(true);
    menu_->addSeparator();
    add("TrayHelpAction", QStringLiteral("&Help Contents"), commands_.Help);
    add("TrayAboutAction", QStringLiteral("About Quillbarrow..."), commands_.About);
    menu_->addSeparator();
    add("TrayExitAction", QStringLiteral("Exit"), commands_.Exit);

    // The icon is built with the current activity_, which is Idle at this point, so the picture
    // and the hint agree from the start.
    icon_ = std::make_unique<QSystemTrayIcon>(TrayIconOf(activity_));
    icon_->setToolTip(HintOf(activity_));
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
    // The icon stays hidden whenever no system tray is available, whatever `visible` is.
    icon_->setVisible(visible && QSystemTrayIcon::isSystemTrayAvailable());
}

void MainTrayIcon::SetPauseAllChecked(bool on) {
    pauseAll_->setChecked(on);
}

void MainTrayIcon::SetActivity(ProgramActivity activity) {
    // An unchanged activity returns early, so the icon files are not reloaded on every update.
    if (activity == activity_) return;
    activity_ = activity;
    icon_->setIcon(TrayIconOf(activity));
    icon_->setToolTip(HintOf(activity));
}

}  // namespace qb
