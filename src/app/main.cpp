// quillbarrow: the desktop program. One copy runs per user; a second start hands its
// switches to that copy and ends. Without a display (or with --headless) the program
// runs as the daemon does; otherwise under its window.
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Version.h"
#include "app/QtAppHost.h"
#include "app/QtMainThread.h"
#include "app/shortcut/InstallShortcutDialog.h"
#include "engine/run/AppHost.h"
#include "host/HeadlessAppHost.h"
#include "host/ProgramCommandLine.h"
#include "host/ProgramHost.h"

namespace {

// The window until the main window exists: closing it ends the program.
class MinimalWindow final : public QLabel {
  public:
    using QLabel::QLabel;
    std::function<void()> OnClose;

  protected:
    void closeEvent(QCloseEvent* event) override {
        QLabel::closeEvent(event);
        if (OnClose) OnClose();
    }
};

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "quillbarrow: %s\n", text.c_str());
    return 1;
}

void ShowBox(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral(QB_PRODUCT_NAME), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// The program's wiring under a Qt event loop; `window` null runs it without one.
int RunProgram(const std::vector<std::string>& args, MinimalWindow* window) {
    qb::QtMainThread mainThread;
    // Under a window the runs ask, sound and show balloons through Qt; without one the
    // daemon's host answers.
    qb::HeadlessAppHost headlessHost;
    qb::QtAppHost windowHost;
    qb::AppHost& host = window ? static_cast<qb::AppHost&>(windowHost) : headlessHost;
    qb::ProgramHost::WindowHooks hooks;
    if (window) {
        hooks.Show = [window] {
            window->showNormal();
            window->raise();
        };
        hooks.Close = [window] { window->close(); };
        // Not modal: a forwarded line is answered once handled, and its sender must not
        // wait until someone closes a box.
        hooks.About = [window] { ShowBox(window, QStringLiteral(QB_PRODUCT_NAME " " QB_VERSION)); };
        hooks.Help = [window] { ShowBox(window, QString::fromStdString(qb::CommandLineUsage())); };
    }
    qb::ProgramHost program(mainThread, host, hooks);
    std::string error;
    switch (program.BecomeTheRunningCopyOrForward(args, &error)) {
        case qb::ProgramHost::Role::Forwarded:
            return 0;
        case qb::ProgramHost::Role::Failed:
            return Fail(error);
        case qb::ProgramHost::Role::Running:
            break;
    }
    if (!program.Start(&error)) return Fail(error);
    // The notification-area icon carries the runs' balloons; a click shows the window.
    std::unique_ptr<QSystemTrayIcon> tray;
    if (window && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = std::make_unique<QSystemTrayIcon>(
            window->style()->standardIcon(QStyle::SP_DriveHDIcon));
        tray->setToolTip(QStringLiteral(QB_PRODUCT_NAME));
        QObject::connect(tray.get(), &QSystemTrayIcon::activated, window, [window] {
            window->showNormal();
            window->raise();
        });
        tray->show();
        windowHost.SetTrayIcon(tray.get());
    }
    if (window) {
        // Closing the window ends the program; the main window with its close rules
        // and the tray takes this over.
        window->OnClose = [&program] {
            QApplication::closeAllWindows();
            program.ExitNow();
        };
        window->show();
    }
    return program.Run(args);
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt starts any thread, so that only the program's own watcher takes them.
    qb::BlockSessionEndSignals();
    std::vector<std::string> args;
    bool headless = !HasDisplay();
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--headless")
            headless = true;
        else
            args.emplace_back(argv[i]);
    }

    if (headless) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral(QB_PRODUCT_NAME));
        return RunProgram(args, nullptr);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(QB_PRODUCT_NAME));
    qb::InstallShortcutDialog();
    QApplication::setQuitOnLastWindowClosed(false);
    MinimalWindow window(QStringLiteral(QB_PRODUCT_NAME " " QB_VERSION));
    window.setMinimumSize(320, 120);
    window.setAlignment(Qt::AlignCenter);
    return RunProgram(args, &window);
}
