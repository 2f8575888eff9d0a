#pragma once
// The user interface as the run engine of the running copy sees it: the program's own
// host, with one duty added. A second start that forwarded a command line waits for the
// answer; it gets it before any dialog opens (a start question, a message box), not
// when the user has dealt with the dialog.

#include <functional>

#include "engine/run/AppHost.h"

namespace qb {

class ReplyFirstAppHost final : public AppHost {
  public:
    // `beforeDialog` runs on the main thread before every dialog.
    ReplyFirstAppHost(AppHost& host, std::function<void()> beforeDialog)
        : host_(host), beforeDialog_(std::move(beforeDialog)) {}

    std::int32_t Ask(TTask& task, TAlertKind kind, const std::string& text,
                     const std::string& buttons) override {
        beforeDialog_();
        return host_.Ask(task, kind, text, buttons);
    }
    void ShowMessage(const std::string& text, HostMessageKind kind) override {
        beforeDialog_();
        host_.ShowMessage(text, kind);
    }
    // Asked during a run, long after any command line was answered.
    bool ConfirmGuardedStep(TTask& task, const std::string& question) override {
        return host_.ConfirmGuardedStep(task, question);
    }
    void ShowBalloon(const std::string& title, const std::string& text,
                     HostMessageKind kind) override {
        host_.ShowBalloon(title, text, kind);
    }
    void PlaySound(const std::string& file) override { host_.PlaySound(file); }
    void UpdateListView() override { host_.UpdateListView(); }
    void CheckState() override { host_.CheckState(); }
    void UpdateStatusBar(TTask& task) override { host_.UpdateStatusBar(task); }

  private:
    AppHost& host_;
    std::function<void()> beforeDialog_;
};

}  // namespace qb
