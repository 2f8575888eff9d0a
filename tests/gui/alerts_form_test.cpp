/*
 * Exercises the alert dialog TAlertsForm and the desktop host QtAppHost that asks through it.
 * Tests of the modal path call the static Ask, which blocks until the dialog closes. Before
 * calling, they queue a zero-delay timer whose callback runs inside Ask's modal loop, takes
 * QApplication::activeModalWidget() and presses a button, sends Escape or closes it, so Ask
 * returns the chosen answer. Layout, header, scrolling and translation tests instead build the
 * form without Ask and look up its child widgets by object name. QtTest runs the slots in
 * declaration order, and the first test relies on being the process's first dialog.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/AlertsForm.h"
#include "app/QtAppHost.h"
#include "common/LanguageFile.h"
#include "model/task/Task.h"

using namespace qb;

namespace {

// Object names of all seven answer buttons; the layout test expects each name outside a row's
// shown list to exist and be hidden, so every form must own all seven.
const QStringList kAllButtons = {"ButtonContinue", "ButtonIgnore", "ButtonSkip", "ButtonOk",
                                 "ButtonRetry",    "ButtonStop",   "ButtonYes"};

// Runs `act` on the ask dialog once it is shown modally and returns its answer.
int AskAndThen(const std::function<void(QDialog*)>& act, int kind = 5,
               const std::string& buttons = "CS") {
    // A zero-delay timer fires only once an event loop runs, which here is the modal loop Ask
    // enters, so the active modal widget is the dialog under test.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        act(dialog);
    });
    // Kind 5 with letters CS gives the error header with Continue and Stop; the call returns only
    // after the callback's action has ended the dialog.
    return TAlertsForm::Ask("Nightly", kind, "Can't copy a.txt", buttons);
}

// Requires the named button to exist and be visible before clicking, so pressing a button the
// letters did not ask for fails the test instead of answering.
void Press(QDialog* dialog, const char* button) {
    auto* b = dialog->findChild<QPushButton*>(button);
    QVERIFY(b && !b->isHidden());
    b->click();
}

// Key events go to the focused child first, so Escape is sent there, falling back to the dialog
// itself when nothing has focus.
void Escape(QDialog* dialog) {
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, Qt::Key_Escape);
}

}  // namespace

class AlertsFormTest : public QObject {
    Q_OBJECT

  private slots:
    // The process's first dialog: nothing is remembered yet.
    void firstDialogOpensCentredThenWhereTheUserLeftIt() {
        // The first dialog's frame centre is captured, then the dialog is moved to 123,77 before
        // answering, so the second Ask shows whether that position is remembered within the
        // process.
        QPoint firstCentre, secondPosition;
        AskAndThen([&](QDialog* dialog) {
            firstCentre = dialog->frameGeometry().center();
            dialog->move(123, 77);
            Press(dialog, "ButtonStop");
        });
        // Compared against the primary screen's available area, which leaves out desktop panels;
        // each axis may differ by up to 8 pixels.
        const QPoint desktopCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Centred by the client area: the window frame may shift it by its own width.
        QVERIFY2(qAbs(firstCentre.x() - desktopCentre.x()) <= 8 &&
                     qAbs(firstCentre.y() - desktopCentre.y()) <= 8,
                 qPrintable(QString("dialog centre %1,%2, desktop centre %3,%4")
                                .arg(firstCentre.x())
                                .arg(firstCentre.y())
                                .arg(desktopCentre.x())
                                .arg(desktopCentre.y())));

        AskAndThen([&](QDialog* dialog) {
            secondPosition = dialog->pos();
            Press(dialog, "ButtonStop");
        });
        // pos() is the frame's top-left in the same coordinates move() took, so an exact match
        // means the second dialog reopened where the first was left rather than centred again.
        QCOMPARE(secondPosition, QPoint(123, 77));
    }

    // Buttons are 81 wide and 87 apart (a 6-pixel gap), and the row of letter slots is centred on
    // x = 222: two slots span 81 + 87 = 168, so the first left is 222 - 84 = 138; three span 255,
    // giving 94.5; four span 342, giving 51.
    void buttonsAreLaidOutByLetters_data() {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<int>>("lefts");
        QTest::newRow("continue, stop")
            << "CS" << QStringList{"ButtonContinue", "ButtonStop"} << QList<int>{138, 225};
        QTest::newRow("retry, stop")
            << "RS" << QStringList{"ButtonRetry", "ButtonStop"} << QList<int>{138, 225};
        // 181.5 rounds to the even neighbour.
        QTest::newRow("ok alone") << "O" << QStringList{"ButtonOk"} << QList<int>{182};
        QTest::newRow("stop alone") << "S" << QStringList{"ButtonStop"} << QList<int>{182};
        // An unknown letter shows nothing but keeps its place: 94.5 and 268.5.
        QTest::newRow("unknown letter")
            << "CXS" << QStringList{"ButtonContinue", "", "ButtonStop"} << QList<int>{94, 0, 268};
        QTest::newRow("ignore, skip, yes, retry")
            << "IKYR" << QStringList{"ButtonIgnore", "ButtonSkip", "ButtonYes", "ButtonRetry"}
            << QList<int>{51, 138, 225, 312};
        // No letters: the checking loop does nothing and all seven buttons must be hidden.
        QTest::newRow("none") << "" << QStringList{} << QList<int>{};
    }
    void buttonsAreLaidOutByLetters() {
        QFETCH(QString, letters);
        QFETCH(QStringList, shown);
        QFETCH(QList<int>, lefts);
        // Built directly rather than through Ask, so nothing is shown or answered; the fixed 450
        // by 160 size must hold for every letter string.
        TAlertsForm form("Nightly", 5, "text", letters);
        QCOMPARE(form.size(), QSize(450, 160));

        QPushButton* previous = nullptr;
        for (int i = 0; i < shown.size(); ++i) {
            // The unknown letter's slot has no button, so its left value of 0 is never read.
            if (shown[i].isEmpty()) continue;
            auto* button = form.findChild<QPushButton*>(shown[i]);
            QVERIFY(button);
            QVERIFY2(!button->isHidden(), qPrintable(shown[i]));
            // Each button sits at y = 8 with height 23 in its parent; only its left edge depends
            // on its slot.
            QCOMPARE(button->geometry(), QRect(lefts[i], 8, 81, 23));
            // The keyboard reaches the buttons in the order of their letters.
            if (previous)
                QCOMPARE(previous->nextInFocusChain(), button);
            else
                QCOMPARE(form.focusWidget(), button);
            previous = button;
        }
        for (const QString& name : kAllButtons)
            if (!shown.contains(name))
                QVERIFY2(form.findChild<QPushButton*>(name)->isHidden(), qPrintable(name));
    }

    // Expected answers per button: Stop 3, Retry 4, Ignore 5, Continue, Yes and OK 6, Skip 7, and
    // 2 for the window's close box; Escape gives the answer of Stop or, in the O row, of OK, and
    // letters are matched without regard to case.
    void answers_data() {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("action");  // a button's name, "escape" or "close"
        QTest::addColumn<int>("result");
        QTest::newRow("continue") << "CS"
                                  << "ButtonContinue" << 6;
        QTest::newRow("stop") << "CS"
                              << "ButtonStop" << 3;
        QTest::newRow("escape presses stop") << "CS"
                                             << "escape" << 3;
        QTest::newRow("escape presses ok") << "O"
                                           << "escape" << 6;
        QTest::newRow("retry") << "RS"
                               << "ButtonRetry" << 4;
        QTest::newRow("ignore") << "IKY"
                                << "ButtonIgnore" << 5;
        QTest::newRow("skip") << "IKY"
                              << "ButtonSkip" << 7;
        QTest::newRow("yes") << "IKY"
                             << "ButtonYes" << 6;
        QTest::newRow("ok") << "O"
                            << "ButtonOk" << 6;
        QTest::newRow("close box") << "CS"
                                   << "close" << 2;
        QTest::newRow("lower-case letters") << "cs"
                                            << "ButtonStop" << 3;
    }
    void answers() {
        QFETCH(QString, letters);
        QFETCH(QString, action);
        QFETCH(int, result);
        const int answer = AskAndThen(
            [action](QDialog* dialog) {
                if (action == "escape")
                    Escape(dialog);
                else if (action == "close")
                    dialog->close();
                else
                    Press(dialog, qPrintable(action));
            },
            5, letters.toStdString());
        QCOMPARE(answer, result);
    }

    // Escape is not the close box: without OK or Stop the dialog stays open.
    void escapeWithoutOkOrStopDoesNothing() {
        bool stillOpen = false;
        const int answer = AskAndThen(
            [&](QDialog* dialog) {
                // keyClick delivers the event at once, so the visibility read next already
                // reflects what Escape did; Ignore then ends the dialog with 5.
                Escape(dialog);
                stillOpen = dialog->isVisible();
                Press(dialog, "ButtonIgnore");
            },
            1, "CI");
        QVERIFY(stillOpen);
        QCOMPARE(answer, 5);
    }

    // Kinds 0 to 6 each select one header action text and one picture; kind 2 has no action text,
    // so its label is empty.
    void headerShowsTaskActionAndPictureOfTheKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("picture");
        QTest::newRow("start") << 0 << "Task Startup"
                               << "TopImageStart";
        QTest::newRow("file") << 1 << "File/Folder Operation"
                              << "TopImageFile";
        QTest::newRow("folder") << 2 << ""
                                << "TopImageFolder";
        QTest::newRow("disk span") << 3 << "Destination media is full. Please, insert new disk!"
                                   << "TopImageDiskSpan";
        QTest::newRow("finish") << 4 << "Task Finished"
                                << "TopImageFinish";
        QTest::newRow("error") << 5 << "Error"
                               << "TopImageError";
        QTest::newRow("warning") << 6 << "Warning"
                                 << "TopImageWarning";
    }
    void headerShowsTaskActionAndPictureOfTheKind() {
        QFETCH(int, kind);
        QFETCH(QString, action);
        QFETCH(QString, picture);
        TAlertsForm form("Nightly", kind, "Can't copy a.txt", "O");
        // The title is the same for every kind, and the project label puts Task: before the task
        // name.
        QCOMPARE(form.windowTitle(), QString("Quillbarrow Alert"));
        QCOMPARE(form.findChild<QLabel*>("TopProjectLabel")->text(), QString("Task: Nightly"));
        QCOMPARE(form.findChild<QLabel*>("TopActionLabel")->text(), action);
        QCOMPARE(form.findChild<QLabel*>("MessageLabel")->text(), QString("Can't copy a.txt"));
        // Exactly one picture label is visible: each is shown just when its name is the row's
        // picture.
        for (const char* name :
             {"TopImageStart", "TopImageFile", "TopImageFolder", "TopImageDiskSpan",
              "TopImageFinish", "TopImageError", "TopImageWarning"})
            QCOMPARE(!form.findChild<QLabel*>(name)->isHidden(), picture == name);
    }

    // A long message wraps at 400 pixels and scrolls; the dialog keeps its size.
    void longMessageScrolls() {
        // About 1,200 characters, many times what one 400-pixel line holds, so the wrapped label
        // must outgrow the viewport.
        const QString text =
            QString("Can't copy /home/user/Documents/report.odt: no space left. ").repeated(20);
        TAlertsForm form("Nightly", 5, text, "CS");
        // Shown so the layout runs and the scroll area computes its range.
        form.show();
        auto* label = form.findChild<QLabel*>("MessageLabel");
        QCOMPARE(label->width(), 400);
        QCOMPARE(label->text(), text);
        QCOMPARE(form.size(), QSize(450, 160));
        // A positive maximum means the wrapped text is taller than the viewport, while the form
        // itself stays at 450 by 160.
        QVERIFY(form.findChild<QScrollArea*>("MessageScrollBox")->verticalScrollBar()->maximum() >
                0);
    }

    void noDialogAboveKindSix() {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                dialog->close();
            }
        });
        // Kind 7 returns 0 without showing anything, so Ask enters no modal loop and the timer has
        // not fired yet; processEvents runs it, and finding no modal widget proves no dialog
        // appeared.
        QCOMPARE(TAlertsForm::Ask("Nightly", 7, "text", "O"), 0);
        QCoreApplication::processEvents();
        QVERIFY(!shown);
    }

    // The language file translates the dialog's own captions; the question's texts are
    // set after it, as plain text.
    void translatedCaptionsButNotTheQuestion() {
        // Field entries are keyed by object name under AlertsForm; strTask and strAlerterError in
        // Misc supply the project prefix and the error kind's action text.
        LanguageFileRead read = ParseLanguageText(
            "[AlertsForm]\n"
            "AlertsForm.Caption=Quillbarrow Melding\n"
            "AlertsForm.ButtonStop.Caption=&Stoppen\n"
            "AlertsForm.TopProjectLabel.Caption=Project\n"
            "AlertsForm.TopActionLabel.Caption=Actie\n"
            "AlertsForm.MessageLabel.Caption=Bericht\n"
            "[Misc]\n"
            "strTask=Taak\n"
            "strAlerterError=Fout\n",
            "Dutch.lng");
        QVERIFY(read.catalogue);
        // The language is current only while the form is built, so the expected texts show the
        // translation is applied in the constructor.
        SetCurrentLanguage(read.catalogue);
        TAlertsForm form("<b>Nightly</b>", 5, "Can't copy <a.txt>", "CS");
        DiscardLanguage();
        QCOMPARE(form.windowTitle(), QString("Quillbarrow Melding"));
        QCOMPARE(form.findChild<QPushButton*>("ButtonStop")->text(), QString("&Stoppen"));
        // The project and action labels take their texts from the Misc messages, not from their
        // own Caption entries Project and Actie, and markup in the task name and message appears
        // literally because both labels use plain text.
        QCOMPARE(form.findChild<QLabel*>("TopProjectLabel")->text(),
                 QString("Taak: <b>Nightly</b>"));
        QCOMPARE(form.findChild<QLabel*>("TopActionLabel")->text(), QString("Fout"));
        QCOMPARE(form.findChild<QLabel*>("MessageLabel")->text(), QString("Can't copy <a.txt>"));
        for (const char* name : {"TopProjectLabel", "MessageLabel"})
            QCOMPARE(form.findChild<QLabel*>(name)->textFormat(), Qt::PlainText);
    }

    // The desktop host asks through this dialog, headed by the task's name.
    void hostAsksWithTheTaskName() {
        // The host puts Task: before the task's Name in the header; with letters RS, pressing
        // Retry makes Ask return 4.
        TTask task;
        task.Name = "Weekly photos";
        QtAppHost host;
        QString project;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            project = dialog->findChild<QLabel*>("TopProjectLabel")->text();
            Press(dialog, "ButtonRetry");
        });
        QCOMPARE(host.Ask(task, akError, "Can't copy a.txt", "RS"), 4);
        QCOMPARE(project, QString("Task: Weekly photos"));
    }

    // Only Yes lets the step go on; No and Escape (press -1) both refuse it.
    void hostGuardQuestionAnswersOnlyAnExplicitYes_data() {
        QTest::addColumn<int>("press");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("escape") << -1 << false;
    }
    void hostGuardQuestionAnswersOnlyAnExplicitYes() {
        QFETCH(int, press);
        QFETCH(bool, goesOn);
        TTask task;
        task.Name = "<b>Nightly</b>";
        QtAppHost host;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // No is the default button, so pressing Enter alone answers No.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            text = box->text();
            if (press < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(static_cast<QMessageBox::StandardButton>(press))->click();
        });
        QCOMPARE(host.ConfirmGuardedStep(task, "Delete 700 of 1,000 files?"), goesOn);
        // The question reaches the box unchanged; the task name, which carries markup, does not
        // appear in it.
        QCOMPARE(text, QString("Delete 700 of 1,000 files?"));
    }

    void hostMessagesAreCaptionedByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::newRow("information")
            << int(HostMessageKind::Information) << "Information" << int(QMessageBox::Information);
        QTest::newRow("warning") << int(HostMessageKind::Warning) << "Warning!"
                                 << int(QMessageBox::Warning);
        QTest::newRow("error") << int(HostMessageKind::Error) << "Error"
                               << int(QMessageBox::Critical);
    }
    void hostMessagesAreCaptionedByKind() {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QtAppHost host;
        // ShowMessage returns without waiting, so the box is looked up afterwards among the
        // visible top-level widgets; the last visible one found wins.
        host.ShowMessage("Email can't be sent!", static_cast<HostMessageKind>(kind));
        QMessageBox* shown = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                shown = box;
        QVERIFY(shown);
        QCOMPARE(shown->windowTitle(), caption);
        QCOMPARE(shown->text(), QString("Email can't be sent!"));
        QCOMPARE(int(shown->icon()), icon);
        QVERIFY2(!shown->isModal(), "a message must not hold up the runs");
        shown->close();
        // qWait(0) processes pending events, letting the close take effect before the next data
        // row scans the top-level widgets.
        QTest::qWait(0);
    }
};

// QTEST_MAIN supplies main with the QApplication the dialogs need; the moc include builds the
// meta-object code for the Q_OBJECT class declared in this file.
QTEST_MAIN(AlertsFormTest)
#include "alerts_form_test.moc"
