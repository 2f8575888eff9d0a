#include "app/QtAppHost.h"

#include <QMessageBox>
#include <QString>
#include <QSystemTrayIcon>

#include "app/AlertsForm.h"
#include "common/language.h"
#include "model/task/Task.h"
#include "platform/SoundPlayer.h"

namespace qb {

namespace {

// Long enough to be read; a shorter request would let some notification servers drop
// the balloon at once. The server may keep it up longer.
constexpr int kBalloonMilliseconds = 10000;

QSystemTrayIcon::MessageIcon BalloonIcon(HostMessageKind kind) {
    switch (kind) {
        case HostMessageKind::Warning:
            return QSystemTrayIcon::Warning;
        case HostMessageKind::Error:
            return QSystemTrayIcon::Critical;
        case HostMessageKind::Plain:
            return QSystemTrayIcon::NoIcon;
        case HostMessageKind::Information:
            break;
    }
    return QSystemTrayIcon::Information;
}

}  // namespace

void QtAppHost::SetTrayIcon(QSystemTrayIcon* trayIcon) {
    trayIcon_ = trayIcon;
}

std::int32_t QtAppHost::Ask(TTask& task, TAlertKind kind, const std::string& text,
                            const std::string& buttons) {
    return TAlertsForm::Ask(task.Name, kind, text, buttons);
}

void QtAppHost::ShowBalloon(const std::string& title, const std::string& text,
                            HostMessageKind kind) {
    if (!trayIcon_ || !trayIcon_->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        notifications_.ShowBalloon(title, text, kind);
        return;
    }
    // A new message replaces the one still shown.
    trayIcon_->showMessage(QString::fromStdString(title), QString::fromStdString(text),
                           BalloonIcon(kind), kBalloonMilliseconds);
}

void QtAppHost::PlaySound(const std::string& file) {
    PlaySoundFile(file);
}

void QtAppHost::ShowMessage(const std::string& text, HostMessageKind kind) {
    QMessageBox::Icon icon = QMessageBox::Information;
    std::string caption = GetLangString("Information", "strInformation");
    if (kind == HostMessageKind::Warning) {
        icon = QMessageBox::Warning;
        caption = GetLangString("Warning!", "strWarning");
    } else if (kind == HostMessageKind::Error) {
        icon = QMessageBox::Critical;
        caption = GetLangString("Error", "strError");
    }
    // Not modal: the message reports something that has already happened (a test mail's
    // fate), and no run or forwarded command line should wait for it to be closed.
    auto* box = new QMessageBox(icon, QString::fromStdString(caption), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

bool QtAppHost::ConfirmGuardedStep(TTask& task, const std::string& question) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(task.Name),
                    QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setAccessibleName(QStringLiteral("Run guard question"));
    return box.exec() == QMessageBox::Yes;
}

}  // namespace qb
