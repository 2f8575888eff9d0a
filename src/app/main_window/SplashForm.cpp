/*
 * Draws the startup splash: a gradient, the product name and the version and legal labels. It
 * closes on a 2.5 second timer or on any click and deletes itself on close. IsNewYearSplashDate
 * decides whether the caller asks for the winter picture with its darker sky and snow.
 */
#include "app/main_window/SplashForm.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "common/DateTime.h"
#include "common/Utils.h"
#include "common/language.h"

namespace qb {

bool IsNewYearSplashDate(int year, int month, int day) {
    // EncodeDate returns 0 for a date that does not exist, which gives false.
    const TDateTime date = EncodeDate(year, month, day);
    if (date == 0) return false;
    // The reference is 31 December of the same year, or of the year before in January. In
    // December, 15 days before that end gives 15 and true, while 16 days before gives 16 and
    // false. In January the day count runs forward from the previous 31 December, so day 15 gives
    // 15 and day 16 gives 16.
    const TDateTime yearEnd = EncodeDate(month == 1 ? year - 1 : year, 12, 31);
    const double days = month == 1 ? date - yearEnd : yearEnd - date;
    return days <= 15;
}

QString TSplashForm::VersionLine() {
    // The line is built from the translated words "Version" and "Build" and the version record's
    // product version and build.
    const VersionRecord& v = Version();
    return QString::fromStdString(GetLangString("Version", "strVersion") + ": " + v.ProductVersion +
                                  " (" + GetLangString("Build", "strBuild") + ": " + v.Build + ")");
}

TSplashForm::TSplashForm(bool newYear, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      newYear_(newYear) {
    setObjectName(QStringLiteral("SplashForm"));
    setAccessibleName(QStringLiteral("Quillbarrow is starting"));
    // Closing deletes the widget, so the form must be created with new; the timer and a click both
    // end it this way.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(320, 390);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* version = new QLabel(VersionLine(), this);
    version->setObjectName(QStringLiteral("VersionLabel"));
    version->setAlignment(Qt::AlignCenter);
    auto* legal = new QLabel(QString::fromStdString(Version().LegalCopyright), this);
    legal->setObjectName(QStringLiteral("LegalLabel"));
    legal->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {version, legal}) {
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // Both labels are white on a transparent background, so the painted gradient shows through
        // them.
        MarkFilledAtRunTime(label);
    }
    layout->addWidget(version);
    layout->addWidget(legal);
    // Centred on its screen when one is known; otherwise it keeps its default position.
    if (QScreen* screen = this->screen()) move(screen->geometry().center() - rect().center());
    // The form is the timer's context object, so the timer does not fire once a click has already
    // deleted the form.
    QTimer::singleShot(2500, this, &QWidget::close);
}

void TSplashForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, newYear_ ? QColor(20, 40, 90) : QColor(40, 90, 60));
    sky.setColorAt(1, newYear_ ? QColor(90, 120, 180) : QColor(120, 170, 110));
    painter.fillRect(rect(), sky);
    if (newYear_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // A fixed scatter of snow, the same on every start.
        for (int i = 0; i < 60; ++i)
            painter.drawEllipse(QPointF((i * 53) % width(), (i * 97) % (height() - 120)), 2, 2);
    }
    QFont title = font();
    title.setPointSize(26);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    // The title is drawn centred in a band from 120 to 180 pixels down.
    painter.drawText(QRect(0, 120, width(), 60), Qt::AlignCenter, QStringLiteral("Quillbarrow"));
}

void TSplashForm::mousePressEvent(QMouseEvent*) {
    // Any mouse button closes the splash.
    close();
}

}  // namespace qb
