/*
 * Sends a test e-mail without blocking the window. The button is disabled, and a detached
 * std::thread calls SendTestEmailNow with its own copies of the settings and address. The outcome
 * is then queued back to the main thread, where the button is re-enabled and an information or
 * error box opens over the owner. Guarded pointers let that reply run safely even if the owner or
 * button has been destroyed meanwhile.
 */
#include "app/preferences/TestEmailSender.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <thread>

#include "common/language.h"
#include "engine/log/TestEmail.h"
#include "model/task/TaskSettingGroups.h"

namespace qb {

void SendTestEmailInBackground(QWidget* owner, QPushButton* button, const TEmailSettings& settings,
                               const std::string& to) {
    // QPointer turns null when its widget is destroyed, so the reply can tell whether the window
    // closed during the send.
    QPointer<QWidget> ownerAlive(owner);
    QPointer<QPushButton> buttonAlive(button);
    if (button) button->setEnabled(false);
    // settings and to are captured by value: the detached thread may outlive the caller's objects.
    // It is never joined.
    std::thread([settings, to, ownerAlive, buttonAlive] {
        std::string error;
        const bool sent = SendTestEmailNow(settings, to, &error);
        // The application outlives the window: whether the window still exists is asked
        // on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [sent, error, ownerAlive, buttonAlive] {
                // The button is re-enabled whenever it still exists, even if the owner is gone.
                if (buttonAlive) buttonAlive->setEnabled(true);
                if (!ownerAlive) return;
                if (sent)
                    QMessageBox::information(
                        ownerAlive,
                        QString::fromStdString(GetLangString("Information", "strInformation")),
                        QString::fromStdString(TestEmailSentText()));
                else
                    QMessageBox::critical(
                        ownerAlive, QString::fromStdString(GetLangString("Error", "strError")),
                        QString::fromStdString(TestEmailFailedText()) +
                            (error.empty()
                                 ? QString()
                                 : QStringLiteral("\n\n") + QString::fromStdString(error)));
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace qb
