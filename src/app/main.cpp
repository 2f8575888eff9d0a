// quillbarrow: the desktop program. One copy runs per user; a second start hands its
// switches to that copy and ends. Without a display (or with --headless) the program
// runs as the daemon does; otherwise under its main window, with the tray icon.
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Version.h"
#include "app/QtAppHost.h"
#include "app/QtMainThread.h"
#include "app/TranslateForms.h"
#include "app/main_window/ApplicationIcon.h"
#include "app/main_window/HelpTopics.h"
#include "app/main_window/MainForm.h"
#include "app/main_window/MainTrayIcon.h"
#include "app/main_window/SplashForm.h"
#include "app/preferences/InstallPreferencesDialogs.h"
#include "app/preferences/PrefsForm.h"
#include "app/preview/InstallRunPreviewDialog.h"
#include "app/properties/InstallTaskPropertiesDialog.h"
#include "app/restore/InstallRestoreBrowser.h"
#include "app/shortcut/InstallShortcutDialog.h"
#include "engine/run/AppHost.h"
#include "host/HeadlessAppHost.h"
#include "host/ProgramCommandLine.h"
#include "host/ProgramHost.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"

namespace {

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

int RunHeadless(const std::vector<std::string>& args) {
    qb::QtMainThread mainThread;
    qb::HeadlessAppHost host;
    qb::ProgramHost program(mainThread, host);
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
    return program.Run(args);
}

int RunWithWindow(const std::vector<std::string>& args) {
    qb::QtMainThread mainThread;
    qb::QtAppHost windowHost;
    // The window exists only once the tasks are loaded; until then the hooks find none.
    QPointer<qb::TQuillbarrowMainForm> window;
    qb::ProgramHost::WindowHooks hooks;
    hooks.Show = [&window] {
        if (window) window->ShowFromTray();
    };
    hooks.Close = [&window] {
        if (window) window->close();
    };
    hooks.About = [&window] {
        if (window) window->ShowAbout();
    };
    hooks.Help = [&window] {
        if (window) window->OpenHelp(qb::kHelpCommandLine);
    };
    hooks.TrayIcon = [&window](bool visible) {
        if (window) window->ShowTrayIcon(visible);
    };
    hooks.SaveState = [&window] {
        if (window) window->SaveWindowState();
    };
    qb::ProgramHost program(mainThread, windowHost, hooks);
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

    const auto options = qb::Options();
    if (options->Startup.StartupShowSplash) {
        const QDate today = QDate::currentDate();
        auto* splash =
            new qb::TSplashForm(qb::IsNewYearSplashDate(today.year(), today.month(), today.day()));
        qb::TranslateForms({splash});
        splash->show();
        splash->repaint();
    }

    // Dialog families install their hooks here.
    qb::InstallPreferencesDialogs();
    qb::InstallTaskPropertiesDialog();
    qb::InstallShortcutDialog();
    qb::InstallRestoreBrowser();
    qb::InstallRunPreviewDialog(mainThread, windowHost);

    qb::MainWindowServices services;
    services.SetGlobalSuspend = [&program](bool on) { program.SetGlobalSuspend(on); };
    services.ToggleScheduler = [&program] { program.ToggleScheduler(); };
    services.ScheduleTick = [&program] { program.ScheduleTick(); };
    services.SaveAll = [&program] { program.SaveAll(); };
    services.TaskAdded = [&program](qb::TTask& task) { program.ArmTask(task); };
    services.Exit = [&program] { program.ExitNow(); };
    auto form = std::make_unique<qb::TQuillbarrowMainForm>(qb::MainData(), services);
    window = form.get();
    qb::TranslateForms({form.get()});
    windowHost.SetMainWindow(form.get());
    windowHost.SetTrayIcon(form->Tray()->Icon());
    form->ShowTrayIcon(!options->Startup.StartupHideTrayIcon);
    qb::TPrefsForm::TrayIconSetter() = [shown = form.get()](bool visible) {
        shown->ShowTrayIcon(visible);
    };

    // The desktop's session manager asks before logging out: the session ends as on
    // SIGTERM (settings saved, shut-down rules run, ungrouped runs finish).
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, form.get(),
                     [&program, &form](QSessionManager&) {
                         form->SetReallyExit(true);
                         program.EndSession();
                     });

    // Started minimised, the program lives in the notification area; without one it
    // starts in the task bar instead, where the user can find it.
    if (options->Startup.StartupRunMinimized) {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) form->showMinimized();
    } else {
        form->show();
    }
    const int code = program.Run(args);
    qb::TPrefsForm::TrayIconSetter() = nullptr;
    windowHost.SetMainWindow(nullptr);
    windowHost.SetTrayIcon(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt starts any thread, so that only the program's own watcher takes them.
    qb::BlockSessionEndSignals();
    std::vector<std::string> args;
    bool headless = !HasDisplay();
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            // On a terminal: the switches, as the manual page lists them.
            std::printf("Usage: quillbarrow [--headless] [SWITCH...]\n\n%s",
                        qb::CommandLineUsage().c_str());
            return 0;
        }
        if (std::string(argv[i]) == "--headless")
            headless = true;
        else
            args.emplace_back(argv[i]);
    }

    if (headless) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral(QB_PRODUCT_NAME));
        return RunHeadless(args);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(QB_PRODUCT_NAME));
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("quillbarrow"));
    QApplication::setWindowIcon(qb::ApplicationIcon());
    return RunWithWindow(args);
}
