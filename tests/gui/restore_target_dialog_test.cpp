// The Restore dialog's target and preview offscreen, over a real destination folder: a
// new folder writes, a folder holding the file refuses until overwriting is allowed (and
// then the old file is kept as a version), and a place the restore may not write to
// says why with Restore disabled.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "app/restore/RestoreTargetDialog.h"
#include "engine/restore/RestoreCatalogue.h"
#include "model/task/Task.h"

using namespace qb;

// All tests share one catalogue, built once in initTestCase over a backup folder that holds
// letter.txt and drafts/notes.txt.
class RestoreTargetDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QString root_;
    TTask task_;
    RestoreLayout layout_;
    RestoreCatalogue catalogue_;

    static void Write(const QString& path, const QByteArray& bytes) {
        // The parent folders are made first because QFile::open does not create missing folders. A
        // failed QVERIFY here returns only from Write.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString Summary(RestoreTargetDialog& dialog) {
        // The widgets are looked up by object name. A renamed widget makes findChild return null,
        // and this line then crashes instead of failing cleanly.
        return dialog.findChild<QLabel*>("SummaryLabel")->text();
    }
    bool CanStart(RestoreTargetDialog& dialog) {
        return dialog.findChild<QPushButton*>("StartButton")->isEnabled();
    }
    // Types `folder` and waits until the preview (which follows the typing after a pause)
    // says `says`.
    void SetFolder(RestoreTargetDialog& dialog, const QString& folder, const QString& says) {
        dialog.findChild<QLineEdit*>("FolderEdit")->setText(folder);
        // QTRY_VERIFY2 keeps handling events until the text appears or the timeout passes. On
        // failure it prints the summary that was actually shown.
        QTRY_VERIFY2(Summary(dialog).contains(says), qPrintable(Summary(dialog)));
    }

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        // Settings and the home folder point into the temporary folder, so the dialog never reads
        // or writes the real user's files.
        qputenv("QUILLBARROW_HOME", home_.filePath("qb").toUtf8());
        qputenv("HOME", home_.path().toUtf8());
        root_ = home_.filePath("backup") + "/";
        Write(root_ + "letter.txt", "the last letter");
        Write(root_ + "drafts/notes.txt", "notes");
        TSourceFolder source;
        source.Folder = home_.filePath("letters").toStdString();
        task_.SourceFolders.push_back(source);
        task_.Name = "Letters";
        task_.DestType = dtLocal;
        task_.DestLocal = root_.toStdString();
        // The task's destination and the layout both name root_, so the catalogue built below
        // lists the two files written above.
        layout_.DestinationRoot = root_.toStdString();
        layout_.IndexFileName = "index.qbi";
        auto reader = MakeLocalDestinationReader();
        std::string error;
        // When Build fails, it leaves its reason in error, which becomes the failure message.
        QVERIFY2(catalogue_.Build(*reader, layout_, error), error.c_str());
    }

    void newFolderWritesEveryChosenFile() {
        RestoreTargetDialog dialog(task_, catalogue_, layout_, std::nullopt,
                                   {"letter.txt", "drafts"});
        const QString out = home_.filePath("out");
        auto* preview = dialog.findChild<QTreeWidget*>("PreviewList");
        dialog.findChild<QLineEdit*>("FolderEdit")->setText(out);
        // The preview follows the typing after a pause. Until its first row points under `out`,
        // the summary and plan may still describe the previous folder.
        QTRY_VERIFY(preview->topLevelItemCount() > 0 &&
                    preview->topLevelItem(0)->text(1).startsWith(out + "/"));
        QVERIFY2(Summary(dialog).startsWith("2 file(s) to write"), qPrintable(Summary(dialog)));
        QVERIFY(CanStart(dialog));
        QCOMPARE(dialog.Plan().Files.size(), 2u);
        QCOMPARE(QString::fromStdString(dialog.Request().TargetOf("letter.txt")),
                 out + "/letter.txt");
        // The screenshot goes next to the test binary.
        dialog.grab().save(QCoreApplication::applicationDirPath() + "/restore_target_dialog.png");
    }

    void aFileThereIsOverwrittenOnlyWhenAllowed() {
        const QString busy = home_.filePath("busy");
        // The target folder already has a letter.txt of its own, so the restore would collide with
        // it.
        Write(busy + "/letter.txt", "mine, newer");
        RestoreTargetDialog dialog(task_, catalogue_, layout_, std::nullopt, {"letter.txt"});
        SetFolder(dialog, busy, "are there already");
        QVERIFY(!CanStart(dialog));
        dialog.findChild<QComboBox*>("OverwriteCombo")->setCurrentIndex(2);  // always
        QVERIFY(CanStart(dialog));
        QCOMPARE(dialog.Plan().Files.front().Action, PlannedAction::Overwrite);
        auto* preview = dialog.findChild<QTreeWidget*>("PreviewList");
        QVERIFY(preview->topLevelItem(0)->text(0).contains("kept as a version"));
    }

    void placesItMayNotWriteToAreRefused_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("says");
        // Each row gives a target and a word the refusal must contain. An empty folder means the
        // in-place choice is used instead.
        QTest::newRow("inside the destination") << root_ + "inside" << false << "destination";
        QTest::newRow("relative folder") << "relative/out" << false << "full path";
        QTest::newRow("in place, two sources side by side") << "" << true << "several source";
    }

    void placesItMayNotWriteToAreRefused() {
        QFETCH(QString, folder);
        QFETCH(bool, inPlace);
        QFETCH(QString, says);
        TTask task;
        // Two sources side by side give in-place restore more than one place to write. Apart from
        // that, the task copies task_.
        for (const char* name : {"letters", "photos"}) {
            TSourceFolder source;
            source.Folder = home_.filePath(name).toStdString();
            task.SourceFolders.push_back(source);
        }
        task.Name = task_.Name;
        task.DestType = dtLocal;
        task.DestLocal = task_.DestLocal;
        RestoreTargetDialog dialog(task, catalogue_, layout_, std::nullopt, {"letter.txt"});
        // The in-place row has no polling wait, so its refusal must be in the summary as soon as
        // the radio button is checked.
        if (inPlace)
            dialog.findChild<QRadioButton*>("InPlaceRadio")->setChecked(true);
        else
            SetFolder(dialog, folder, says);
        QVERIFY2(Summary(dialog).contains(says), qPrintable(Summary(dialog)));
        QVERIFY(!CanStart(dialog));
    }
};

QTEST_MAIN(RestoreTargetDialogTest)
#include "restore_target_dialog_test.moc"
