#pragma once
// "Event Alerts" and "Email Settings": what a run does on each of its events, for each
// kind of run, and the mail server the alert mail goes through.

#include <QComboBox>
#include <functional>
#include <memory>

#include "app/properties/PagesAdvanced.h"
#include "model/settings/AlertSettings.h"

namespace qb {

class QtAppHost;
class QtMainThread;
class TAlerter;

class EmailSettingsPage final : public SettingGroupPage {
    Q_OBJECT
  public:
    explicit EmailSettingsPage(QWidget* parent = nullptr);
    ~EmailSettingsPage() override;
    // The mail settings as a test would use them now: the page's own, or the defaults.
    TEmailSettings Current() const;
    // Sends the test mail to `to` in the background; the result appears in a box.
    void SendTest(const std::string& to);

  private:
    QLineEdit *server_, *user_, *password_, *to_, *from_, *subject_;
    QSpinBox* port_;
    QCheckBox* auth_;
    QComboBox* encryption_;
    std::unique_ptr<QtMainThread> mainThread_;
    std::unique_ptr<QtAppHost> host_;
    std::unique_ptr<TAlerter> alerter_;
};

class EventAlertsPage final : public SettingGroupPage {
    Q_OBJECT
  public:
    explicit EventAlertsPage(QWidget* parent = nullptr);
    void Load(TTask& task) override;
    void Store(TTask& task) override;

    // Sends a test mail to a recipient (the Email Settings page does it).
    std::function<void(const std::string& to)> SendTest;
    QComboBox* RunKind = nullptr;  // Scheduled, Manual, Silent

  private:
    struct EventRow {
        QCheckBox *dialog, *balloon, *sound, *emailUse, *sendLog;
        QLineEdit *soundFile, *email;
    };
    void ShowKind(int kind);
    void KeepKind(int kind);
    TAlertSettings alerts_;
    int shown_ = 0;
    std::vector<EventRow> rows_;
};

}  // namespace qb
