#pragma once
// "Sound Theme Playback": a small window over the initial wizard that plays the five
// sounds of a theme one after the other, about two seconds apart, with a marker at the
// sound playing. Stop ends it after the current sound.

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QTimer;

namespace qb {

struct TSoundTheme;

class TSoundThemePreview : public QDialog {
    Q_OBJECT

  public:
    TSoundThemePreview(QWidget* over, const TSoundTheme& theme);

    // Plays the first sound now and the others in turn; the window closes itself after
    // the last one (or after the current one once Stop was asked).
    void Start();
    void Stop();
    int CurrentEntry() const { return entry_; }

    // The pause after each sound (about two seconds; tests shorten it).
    static int& StepMilliseconds();

  private:
    void Step();

    std::vector<std::string> files_;
    QLabel* marker_ = nullptr;
    QTimer* timer_ = nullptr;
    int entry_ = -1;
    bool stop_ = false;
};

}  // namespace qb
