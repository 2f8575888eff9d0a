/*
 * Shows a small always-on-top tool window that lists the theme's captions beside a bold ">>"
 * marker, then plays the theme's files in order. Start resets the state, shows the window and
 * plays the first file at once. After each file a single-shot timer waits StepMilliseconds and
 * calls Step again, which moves the marker down one line and plays the next file. Stop only sets a
 * flag that the next Step reads, so the current file still gets its full pause. The window deletes
 * itself once closed.
 */
#include "app/wizards/SoundThemePreview.h"

#include <QFont>
#include <QLabel>
#include <QTimer>

#include "model/settings/AlertStyle.h"
#include "platform/SoundPlayer.h"

namespace qb {

namespace {
constexpr int kLineHeight = 24;
constexpr int kTop = 16;
}  // namespace

int& TSoundThemePreview::StepMilliseconds() {
    static int milliseconds = 2020;  // 101 rounds of 20 ms
    return milliseconds;
}

TSoundThemePreview::TSoundThemePreview(QWidget* over, const TSoundTheme& theme)
    : QDialog(over, Qt::Tool | Qt::WindowStaysOnTopHint), files_(SoundThemePreviewFiles(theme)) {
    setObjectName(QStringLiteral("SoundThemePreview"));
    setWindowTitle(QStringLiteral("Sound Theme Playback"));
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose);
    const std::vector<std::string> captions = SoundThemePreviewCaptions();
    for (std::size_t i = 0; i < captions.size(); ++i) {
        auto* label = new QLabel(QString::fromStdString(captions[i]), this);
        label->move(48, kTop + kLineHeight * static_cast<int>(i));
    }
    marker_ = new QLabel(QStringLiteral(">>"), this);
    marker_->setObjectName(QStringLiteral("PlaybackMarker"));
    QFont bold = marker_->font();
    bold.setBold(true);
    marker_->setFont(bold);
    marker_->move(16, kTop);
    // Height is one line per caption plus a top and bottom margin: five captions give 16 * 2 + 24
    // * 5 = 152 pixels.
    setFixedSize(240, kTop * 2 + kLineHeight * static_cast<int>(captions.size()));
    if (over) {
        // Centres the preview on the frame of the whole top-level window, not on the widget passed
        // in.
        const QRect outer = over->window()->frameGeometry();
        move(outer.center() - QPoint(width() / 2, height() / 2));
    }
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &TSoundThemePreview::Step);
}

void TSoundThemePreview::Start() {
    stop_ = false;
    entry_ = -1;
    show();
    Step();
}

void TSoundThemePreview::Stop() {
    stop_ = true;
}

void TSoundThemePreview::Step() {
    // Closes when there is no next file (five files with entry_ at 4 gives 5 >= 5) or when Stop
    // was asked after at least one file played; an empty list closes on the first Step.
    if (entry_ + 1 >= static_cast<int>(files_.size()) || (entry_ >= 0 && stop_)) {
        close();
        return;
    }
    ++entry_;
    marker_->move(16, kTop + kLineHeight * entry_);
    PlaySoundFile(files_[static_cast<std::size_t>(entry_)]);
    timer_->start(StepMilliseconds());
}

}  // namespace qb
