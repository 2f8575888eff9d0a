#pragma once
// The preferences ("Quillbarrow Preferences"): the application options and the outside
// archiver and encryptor definitions, on seven pages; the Task Defaults page has ten
// sub-pages chosen in a tree. The dialog edits a copy of the options; OK checks the
// password sub-page, publishes the copy and carries out what the options stand for
// (autostart entry, tray icon, show-window hot key, language).

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/preferences/OptionBindings.h"

class QListWidget;
class QStackedWidget;
class QTreeWidget;

namespace qb {

class TPrefsForm : public QDialog {
    Q_OBJECT

  public:
    enum Page { Startup, Performance, LogDisplay, Language, Compressors, Encryptors, TaskDefaults };
    enum SubPage {
        RunPrograms,
        AutoDial,
        HardwareProfile,
        Bandwidth,
        TaskPassword,
        LogSettings,
        EventAlerts,
        CpuPerformance,
        PowerManagement,
        EmailSettings
    };

    // `page` -1: the page shown when the dialog was last confirmed. For the definition
    // pages an `item` >= 0 selects that definition.
    TPrefsForm(QWidget* parent, int page, int item);

    // Opens the dialog modally; true when it was confirmed with OK (the options are then
    // published; saving them is the caller's part).
    static bool ShowPreferences(QWidget* parent, int page, int item);

    // Seams of the desktop: the tray icon's visibility and the names of the system's
    // hardware profiles (Linux has none).
    static std::function<void(bool visible)>& TrayIconSetter();
    static std::function<std::vector<std::string>()>& HardwareProfileNames();

    // Shows `page` and, on the Task Defaults page, `subPage` (-1 keeps the current one).
    void ShowPage(int page, int subPage = -1);
    int CurrentPage() const;
    int CurrentSubPage() const;

    OptionBindings& Bindings() { return bindings_; }
    // Run on OK in order; the first that returns false keeps the dialog open (it has said
    // why and shown its control).
    void AddCheck(std::function<bool()> check) { checks_.push_back(std::move(check)); }
    // Run after the options were published.
    void AddEffect(std::function<void()> effect) { effects_.push_back(std::move(effect)); }

    void accept() override;

  private:
    OptionBindings bindings_;
    std::vector<std::function<bool()>> checks_;
    std::vector<std::function<void()>> effects_;
    QListWidget* pages_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QTreeWidget* subPages_ = nullptr;
    QStackedWidget* subStack_ = nullptr;
};

// The page builders, one file each; they bind their controls through the form.
QWidget* MakeStartupPage(TPrefsForm& form);
QWidget* MakePerformancePage(TPrefsForm& form);
QWidget* MakeLogDisplayPage(TPrefsForm& form);
QWidget* MakeLanguagePage(TPrefsForm& form);
QWidget* MakeCompressorsPage(TPrefsForm& form, int item);
QWidget* MakeEncryptorsPage(TPrefsForm& form, int item);
// The ten Task Defaults sub-pages, in tree order.
std::vector<QWidget*> MakeTaskDefaultsSubPages(TPrefsForm& form);
QWidget* MakeEventAlertsPage(TPrefsForm& form);
QWidget* MakeEmailSettingsPage(TPrefsForm& form);
QWidget* MakePasswordPage(TPrefsForm& form);

}  // namespace qb
