#pragma once
// The user interface of a program without a display.

#include <cstdint>
#include <string>

#include "engine/run/AppHost.h"

namespace qb {

// A host without a display: no dialogs (every ask answers 0, as when the settings want
// no dialog), balloons become desktop notifications where a session bus exists, message
// boxes go to standard error, sounds and refreshes do nothing.
class HeadlessAppHost : public AppHost {
  public:
    std::int32_t Ask(TTask& task, TAlertKind kind, const std::string& text,
                     const std::string& buttons) override;
    void ShowBalloon(const std::string& title, const std::string& text,
                     HostMessageKind kind) override;
    void PlaySound(const std::string& file) override;
    void ShowMessage(const std::string& text, HostMessageKind kind) override;
    void UpdateListView() override {}
    void CheckState() override {}
    void UpdateStatusBar(TTask&) override {}
};

}  // namespace qb
