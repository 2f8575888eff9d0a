#pragma once
// The splash screen shown while the program starts ("StartupShowSplash"): the product,
// its version and build, and the legal notice. It closes itself after 2.5 seconds or
// when clicked. Around the turn of the year (16 December to 15 January) it wears its
// winter picture.

#include <QWidget>

namespace qb {

// True from 16 December to 15 January: the whole days from `year-month-day` to
// 31 December of its year (in January, of the year before) are at most 15.
bool IsNewYearSplashDate(int year, int month, int day);

class TSplashForm final : public QWidget {
    Q_OBJECT
  public:
    explicit TSplashForm(bool newYear, QWidget* parent = nullptr);
    // The version line: "Version: 1.0 (Build: 1)".
    static QString VersionLine();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    bool newYear_;
};

}  // namespace qb
