// "Create Shortcut" offscreen: what it offers for a task, the folder controls that follow
// the location, a launcher written where the user chose with the options given, and a
// refusal that keeps the dialog open with the user's input.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/DialogHooks.h"
#include "app/shortcut/InstallShortcutDialog.h"
#include "app/shortcut/ShortcutForm.h"
#include "model/task/Task.h"

using namespace qb;

// home_ lives as long as the test object, so the folders named in the environment stay valid for
// every test.
class ShortcutFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        // Nothing reaches the real home of the user running the tests.
        qputenv("QUILLBARROW_HOME", home_.filePath("qb").toUtf8());
        // XDG_CONFIG_HOME and XDG_DATA_HOME are where freedesktop-conformant code looks for
        // per-user configuration and data such as menu entries.
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        qputenv("HOME", home_.path().toUtf8());
    }

    void offersTheTaskNameAndTheDesktop() {
        TTask task;
        // The dotted name is kept whole in the shortcut's name. The launcher file at 338 is "Start
        // Daily.desktop", so the part after the last dot is replaced, not appended to.
        task.Name = "Daily.Backup";
        TShortcutForm form(task);
        QCOMPARE(form.windowTitle(), QStringLiteral("Create Shortcut"));
        QCOMPARE(form.findChild<QLineEdit*>("NameEdit")->text(),
                 QStringLiteral("Start Daily.Backup"));
        QVERIFY(form.findChild<QRadioButton*>("DesktopRadio")->isChecked());
        QVERIFY(!form.findChild<QCheckBox*>("ExitWhenIdleCheck")->isChecked());
        auto* folder = form.findChild<QLineEdit*>("FolderEdit");
        auto* browse = form.findChild<QPushButton*>("BrowseButton");
        // The folder field and the Browse button are enabled only while the Other location is
        // chosen.
        QVERIFY(!folder->isEnabled() && !browse->isEnabled());
        form.findChild<QRadioButton*>("OtherRadio")->setChecked(true);
        QVERIFY(folder->isEnabled() && browse->isEnabled());
        form.adjustSize();
        form.grab().save(QCoreApplication::applicationDirPath() + "/shortcut_form.png");
        form.findChild<QRadioButton*>("MenuRadio")->setChecked(true);
        QVERIFY(!folder->isEnabled());
        // Every line edit, button, check box and radio button must carry an accessible name. The
        // failure message gives the control's objectName.
        for (QWidget* control : form.findChildren<QWidget*>())
            if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPushButton*>(control) ||
                qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control))
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }

    void writesTheLauncherWhereTheUserChose() {
        TTask task;
        task.Name = "Daily.Backup";
        TShortcutForm form(task);
        const QString folder = home_.filePath("links");
        QDir().mkpath(folder);
        form.findChild<QRadioButton*>("OtherRadio")->setChecked(true);
        form.findChild<QLineEdit*>("FolderEdit")->setText(folder);
        form.findChild<QCheckBox*>("ExitWhenIdleCheck")->setChecked(true);
        // The click runs the whole OK path synchronously, so the result and the written file can
        // be checked right after it.
        form.findChild<QPushButton*>("OkButton")->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        const QString path = folder + "/Start Daily.desktop";
        QCOMPARE(form.WrittenPath(), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("\nName=Start Daily.Backup\n"));
        // The launcher's command line must end with the quoted task argument and then the quoted
        // exit-when-idle option.
        QVERIFY(text.contains(QStringLiteral("\"/RunTaskById=%1\" \"/ExitWhenIdle\"\n")
                                  .arg(QString::fromStdString(task.ID))));
    }

    void refusalKeepsTheDialogOpen() {
        TTask task;
        task.Name = "Docs";
        TShortcutForm form(task);
        // The form is shown so that isVisible below means something and the message box opens over
        // it.
        form.show();
        form.findChild<QRadioButton*>("OtherRadio")->setChecked(true);
        form.findChild<QLineEdit*>("FolderEdit")->setText(home_.filePath("no such folder"));
        QString shown;
        // This timer is queued before the click because the click blocks in the message box's own
        // event loop. The timer then fires inside that loop and answers the box.
        QTimer::singleShot(0, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = box->text();
            box->accept();
        });
        form.findChild<QPushButton*>("OkButton")->click();
        QVERIFY2(shown.contains("does not exist"), qPrintable(shown));
        // After the refusal, the dialog stays open and still holds the folder the user typed.
        QVERIFY(form.isVisible());
        QCOMPARE(form.findChild<QLineEdit*>("FolderEdit")->text(),
                 home_.filePath("no such folder"));
    }

    void installsTheMainWindowHook() {
        // Nothing in this file installs the hook before this point, so it starts empty.
        QVERIFY(!Dialogs().CreateTaskShortcut);
        InstallShortcutDialog();
        QVERIFY(bool(Dialogs().CreateTaskShortcut));
    }
};

QTEST_MAIN(ShortcutFormTest)
#include "shortcut_form_test.moc"
