#pragma once
// The main window's placement and panels as stored under "\Main". The placement keeps
// the value names of the older Windows placement record: the show state and flags as
// 4-byte binaries and the normal (restored) frame as four integers. The minimised and
// maximised positions have no meaning to an X11 or Wayland window manager and are
// written as -1; the normal frame is the window's restored geometry in screen pixels.

#include <cstdint>
#include <string>

namespace qb {

// The show states of the placement record.
constexpr std::int32_t kShowCmdNormal = 1;
constexpr std::int32_t kShowCmdMinimized = 2;
constexpr std::int32_t kShowCmdMaximized = 3;

struct MainLayout {
    std::int32_t WindowFlags = 0;
    std::int32_t WindowShowCmd = kShowCmdNormal;
    std::int32_t WindowMinPositionX = -1, WindowMinPositionY = -1;
    std::int32_t WindowMaxPositionX = -1, WindowMaxPositionY = -1;
    std::int32_t WindowNormalPositionLeft = 0, WindowNormalPositionRight = 0;
    std::int32_t WindowNormalPositionTop = 0, WindowNormalPositionBottom = 0;
    std::int32_t GroupsPanelWidth = 180;
    std::int32_t LogPanelHeight = 200;
    bool GroupsPanelVisible = true;
    bool ToolbarVisible = true;
    bool LogPanelVisible = true;
    bool TipsPanelVisible = true;
    bool StatusBarVisible = true;

    bool HasNormalFrame() const {
        return WindowNormalPositionRight > WindowNormalPositionLeft &&
               WindowNormalPositionBottom > WindowNormalPositionTop;
    }
    bool operator==(const MainLayout&) const = default;
};

// False when "\Main" does not exist (the window then keeps its first-start layout).
// A panel whose visibility value is missing is shown: "\Main" also holds the view
// options, which quillbarrow-cli may have written before the window ever saved its
// layout, and a window without its panels would leave a new user stranded.
bool ReadMainLayout(MainLayout& layout);
// False with the store's reason in `error` when the values could not be written.
bool WriteMainLayout(const MainLayout& layout, std::string* error = nullptr);

}  // namespace qb
