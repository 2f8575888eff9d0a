// "Startup and Shutdown": the autostart entry, how the program starts and ends, and the
// hot key that shows the main window.

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/preferences/HotKeyText.h"
#include "app/preferences/PrefsForm.h"
#include "model/collection/ShowWindowHotKey.h"
#include "platform/AutostartEntry.h"

namespace qb {

// Fills the Startup page. Most check boxes go through the form's bindings: each lambda names the
// TOptions field that box stands for. The autostart box, the hot key edit and the two hooks added
// at the end are wired by hand.
QWidget* MakeStartupPage(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    // The autostart box is not bound to any option. It starts from the system's own startup entry,
    // and only the effect added below writes it back.
    auto* autostart = new QCheckBox(QStringLiteral("Run at system &startup"));
    OptionBindings::Name(autostart, QStringLiteral("RunAtStartupCheck"),
                         QStringLiteral("Run at system startup"));
    autostart->setChecked(IsSystemStartupEntryEnabled());
    layout->addWidget(autostart);
    layout->addWidget(b.Check(
        QStringLiteral("Run &minimized"), QStringLiteral("RunMinimizedCheck"),
        [](TOptions & o) -> auto& { return o.Startup.StartupRunMinimized; }));
    layout->addWidget(b.Check(
        QStringLiteral("&Hide icon from system tray"), QStringLiteral("HideTrayIconCheck"),
        [](TOptions & o) -> auto& { return o.Startup.StartupHideTrayIcon; }));
    layout->addWidget(b.Check(
        QStringLiteral("Show splash scr&een at startup"), QStringLiteral("ShowSplashCheck"),
        [](TOptions & o) -> auto& { return o.Startup.StartupShowSplash; }));
    layout->addWidget(b.Check(
        QStringLiteral("Sh&ut down when main window is closed"),
        QStringLiteral("ShutDownAtCloseCheck"),
        [](TOptions & o) -> auto& { return o.Startup.StartupShutDownAtClose; }));
    layout->addWidget(b.Check(
        QStringLiteral("Show shutdown confirmation dialog"), QStringLiteral("ConfirmShutdownCheck"),
        [](TOptions & o) -> auto& { return o.Startup.StartupConfirmShutdown; }));

    auto* hotKeyRow = new QHBoxLayout;
    QCheckBox* hotKeyUse = b.Check(
        QStringLiteral("Show main window on Hot Key:"), QStringLiteral("HotKeyUseCheck"),
        [](TOptions & o) -> auto& { return o.Startup.StartupHotKeyUse; });
    // The edit starts from the options the form opened with. The lambda added below turns whatever
    // it holds back into a shortcut number.
    auto* hotKey = new QKeySequenceEdit(ShortcutToKeySequence(b.Initial().Startup.StartupHotKey));
    OptionBindings::Name(hotKey, QStringLiteral("HotKeyEdit"), QStringLiteral("Hot key"));
    auto* reset = new QPushButton(QStringLiteral("Reset"));
    OptionBindings::Name(reset, QStringLiteral("HotKeyResetButton"),
                         QStringLiteral("Reset hot key"));
    // Reset only empties the edit. An empty sequence passes the check below and is stored as
    // whatever KeySequenceToShortcut gives for it.
    QObject::connect(reset, &QPushButton::clicked, hotKey, &QKeySequenceEdit::clear);
    hotKeyRow->addWidget(hotKeyUse);
    hotKeyRow->addWidget(hotKey, 1);
    hotKeyRow->addWidget(reset);
    layout->addLayout(hotKeyRow);
    layout->addStretch(1);

    // Stores the edited key even when "Show main window on Hot Key" is unticked, so the key
    // survives being switched off and on.
    b.Add([hotKey](TOptions& o) {
        o.Startup.StartupHotKey = KeySequenceToShortcut(hotKey->keySequence());
    });
    // Returns false to refuse the form. That happens only when the hot key is in use, the edit is
    // not empty, and KeySequenceToShortcut maps the sequence to 0. Before the message, the Startup
    // page and the edit are brought forward so the user sees what to change.
    form.AddCheck([&form, hotKey, hotKeyUse] {
        if (!hotKeyUse->isChecked() || hotKey->keySequence().isEmpty() ||
            KeySequenceToShortcut(hotKey->keySequence()) != 0)
            return true;
        form.ShowPage(TPrefsForm::Startup);
        hotKey->setFocus();
        QMessageBox::critical(&form, QStringLiteral("Error"),
                              QStringLiteral("The key %1 cannot be a hot key: choose a letter, a "
                                             "digit or a function key with Ctrl, Alt or Shift.")
                                  .arg(hotKey->keySequence().toString()));
        return false;
    });
    // Applies what cannot be stored as a plain option. A failure to write the startup entry is
    // reported but does not stop the tray icon or the hot key from being updated.
    form.AddEffect([&form, autostart] {
        std::string error;
        // Written again even when it was there: the program may have moved since.
        const bool ok = autostart->isChecked() ? EnableSystemStartupEntry(&error)
                                               : DisableSystemStartupEntry(&error);
        if (!ok)
            QMessageBox::critical(&form, QStringLiteral("Error"), QString::fromStdString(error));
        // The tray icon and the hot key are read from Options(), not from the widgets.
        const auto options = Options();
        // TrayIconSetter may be empty; the icon is then left alone. It is passed "show", the
        // inverse of the hide option.
        if (TPrefsForm::TrayIconSetter())
            TPrefsForm::TrayIconSetter()(!options->Startup.StartupHideTrayIcon);
        // A failed registration is only a warning; the stored hot key is kept.
        if (!RegisterShowWindowHotKey(options->Startup))
            QMessageBox::warning(
                &form, QStringLiteral("Warning"),
                QStringLiteral("The hot key %1 could not be registered: another "
                               "program may hold it.")
                    .arg(ShortcutToKeySequence(options->Startup.StartupHotKey).toString()));
    });
    return page;
}

}  // namespace qb
