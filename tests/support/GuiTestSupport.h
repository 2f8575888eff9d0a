#pragma once
// Helpers of the Qt Test programs: a private settings store, configuration folder and
// resource folder for the whole program, and answering the modal boxes a dialog opens.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "model/settings/Settings.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "platform/SettingsStore.h"

namespace qb::test {

// Settings, configuration (the autostart entry) and resources below one temporary folder.
class GuiSandbox {
  public:
    GuiSandbox() {
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("resources"));
        qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toUtf8());
        qputenv("QUILLBARROW_HOME", dir_.path().toUtf8());
        qputenv("QUILLBARROW_RESOURCES", (dir_.path() + QStringLiteral("/resources")).toUtf8());
        Reset();
    }
    ~GuiSandbox() { SettingsStore::SetInstance(nullptr); }

    // A fresh store and every option at its default.
    void Reset() {
        static int generation = 0;
        SettingsStore::SetInstance(std::make_unique<SettingsStore>(
            (dir_.path() + QStringLiteral("/settings-%1.db").arg(++generation)).toStdString()));
        SetOptions(TOptions{});
        SetExternalCompressors(TExternalCompressors::Predefined());
        SetExternalEncryptors(TExternalEncryptors::Predefined());
    }

    QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

  private:
    QTemporaryDir dir_;
};

// Runs `act` on the next modal box once it is shown (from inside that box's own loop).
inline QTimer* WhenModalShows(std::function<void(QWidget*)> act, QWidget* below = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, below] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == below) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
    return timer;
}

// The text of a message box, and a click on its button with `role`.
inline QString BoxText(QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    return box ? box->text() : QString();
}
inline void Answer(QWidget* widget, QMessageBox::StandardButton button) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) return;
    if (QAbstractButton* b = box->button(button))
        b->click();
    else
        box->close();
}

// Waits until a message box shows, answers it with `button` and returns its text; empty
// when none showed within `ms`.
inline QString AnswerNextBox(QMessageBox::StandardButton button, int ms = 15000) {
    auto text = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    QTimer* watch = WhenModalShows([=](QWidget* w) {
        *text = BoxText(w);
        *done = true;
        Answer(w, button);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    while (!*done && elapsed.elapsed() < ms) QTest::qWait(20);
    if (!*done) delete watch;
    return *text;
}

}  // namespace qb::test
