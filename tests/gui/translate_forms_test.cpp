/*
 * Checks how TranslateForms, SetTextPropertyIfNotEmpty and FormSectionName apply a language file
 * to a Qt window. Each test builds a GroupPropWindow whose object names match the keys of the
 * file. loadLanguage writes the file into a fresh temporary folder and loads it. TranslateForms
 * then runs, and the test compares each control's text with either the translation or its design
 * text. init gives every test a new folder, and cleanup discards the loaded language so that no
 * catalogue carries over into the next test.
 */
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "app/TranslateForms.h"
#include "common/LanguageFile.h"

using namespace qb;

namespace {

// A window with one control of each kind the language file can translate, as a designer
// would leave it.
struct GroupPropWindow {
    // The window's object name, passed through FormSectionName, picks the section of the file.
    // Keys inside that section then reach child controls by their object names.
    QWidget window;
    QLabel* nameLabel;
    QLineEdit* nameEdit;
    QPushButton* okButton;
    QGroupBox* optionsBox;
    QTabWidget* pages;
    QWidget* generalSheet;
    QPlainTextEdit* notesMemo;
    QListWidget* kindList;
    QComboBox* modeCombo;
    QTreeWidget* taskList;
    QMenu* taskMenu;
    QAction* runAction;
    QDialog* childDialog;
    QLabel* childLabel;

    // The texts set here are the design texts that the tests expect to survive when an entry is
    // empty, out of range or not applicable to the control.
    explicit GroupPropWindow(const QString& name) {
        window.setObjectName(name);
        window.setWindowTitle("Group Properties");
        auto* layout = new QVBoxLayout(&window);
        auto* menuBar = new QMenuBar(&window);
        taskMenu = menuBar->addMenu("&Task");
        taskMenu->setObjectName("TaskMenu");
        runAction = taskMenu->addAction("&Run");
        runAction->setObjectName("RunAction");

        // The lambda returns the same pointer type it receives, so each field keeps its concrete
        // control type. Adding the control to the layout also parents it to the window, which puts
        // it in the tree TranslateForms walks.
        auto add = [&](auto* w, const char* objectName) {
            w->setObjectName(objectName);
            layout->addWidget(w);
            return w;
        };
        nameLabel = add(new QLabel("Name:"), "NameLabel");
        nameEdit = add(new QLineEdit("typed"), "NameEdit");
        okButton = add(new QPushButton("OK"), "OkButton");
        okButton->setToolTip("Save");
        optionsBox = add(new QGroupBox("Options"), "OptionsBox");
        pages = add(new QTabWidget, "Pages");
        // The sheet skips add because addTab reparents it into the tab widget. Its tab text is
        // what a GeneralSheet.Caption key changes.
        generalSheet = new QWidget;
        generalSheet->setObjectName("GeneralSheet");
        pages->addTab(generalSheet, "General");
        // Controls nested below panels belong to the window all the same.
        notesMemo = new QPlainTextEdit("first\nsecond\nthird", generalSheet);
        notesMemo->setObjectName("NotesMemo");
        kindList = add(new QListWidget, "KindList");
        kindList->addItems({"Backup", "Synchronize", "Move"});
        modeCombo = add(new QComboBox, "ModeCombo");
        modeCombo->addItems({"Fast", "Safe"});
        taskList = add(new QTreeWidget, "TaskList");
        taskList->setHeaderLabels({"Name", "Last Run"});

        // The dialog is a child of the window but a window of its own. Its label deliberately
        // reuses the name NameLabel, so translating it from the wrong section would show up in the
        // test.
        childDialog = new QDialog(&window);
        childDialog->setObjectName("ChildForm");
        childDialog->setWindowTitle("Child");
        childLabel = new QLabel("Name:", childDialog);
        childLabel->setObjectName("NameLabel");
    }
};

}  // namespace

class TranslateFormsTest : public QObject {
    Q_OBJECT

  private:
    // A fresh directory is made per test by init; replacing the pointer deletes the previous
    // directory.
    std::unique_ptr<QTemporaryDir> folder_;

    // Fails the test when loading reports an error or yields no catalogue, so the checks that
    // follow always run against a loaded language.
    void loadLanguage(const QByteArray& text) {
        QFile file(folder_->filePath("Dutch.lng"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        LanguageFileRead read = LoadLanguageFile(folder_->path().toStdString(), "Dutch.lng");
        QCOMPARE(QString::fromStdString(read.error), QString());
        QVERIFY(read.catalogue);
    }

  private slots:
    void init() { folder_ = std::make_unique<QTemporaryDir>(); }
    // Without this, a catalogue loaded in one test would still translate windows in the next.
    void cleanup() { DiscardLanguage(); }

    // This section also covers a key in different letter case, a Caption on an edit box and a key
    // naming a control the window lacks. None of these may raise an error.
    void translatesEachKindOfText() {
        loadLanguage(
            "[GroupPropForm]\n"
            "GroupPropForm.Caption=Groepseigenschappen\n"
            "GroupPropForm.NameLabel.Caption=Naam:\n"
            "groupPropForm.okbutton.caption=Akkoord\n"
            "GroupPropForm.OkButton.Hint=Opslaan\n"
            "GroupPropForm.NameEdit.Caption=not a caption of an edit box\n"
            "GroupPropForm.OptionsBox.Caption=Opties\n"
            "GroupPropForm.GeneralSheet.Caption=Algemeen\n"
            "GroupPropForm.NotesMemo.lines[1]=tweede\n"
            "GroupPropForm.KindList.items[0]=Reservekopie\n"
            "GroupPropForm.KindList.items[2]=Verplaatsen\n"
            "GroupPropForm.ModeCombo.Items[1]=Veilig\n"
            "GroupPropForm.TaskList.Columns[1].Caption=Laatst uitgevoerd\n"
            "GroupPropForm.TaskMenu.Caption=&Taak\n"
            "GroupPropForm.RunAction.Caption=&Uitvoeren\n"
            "GroupPropForm.RunAction.Hint=Taak nu uitvoeren\n"
            "GroupPropForm.Unknown.Caption=a control the window lacks\n");
        // A second instance of the window reads the section of the first.
        GroupPropWindow w("GroupPropForm_2");
        // GroupPropForm_2 reduces to the section GroupPropForm.
        TranslateForms({&w.window});

        QCOMPARE(w.window.windowTitle(), QString("Groepseigenschappen"));
        QCOMPARE(w.nameLabel->text(), QString("Naam:"));
        QCOMPARE(w.okButton->text(), QString("Akkoord"));
        QCOMPARE(w.okButton->toolTip(), QString("Opslaan"));
        // An edit box takes no Caption, so the typed text stays.
        QCOMPARE(w.nameEdit->text(), QString("typed"));
        QCOMPARE(w.optionsBox->title(), QString("Opties"));
        QCOMPARE(w.pages->tabText(0), QString("Algemeen"));
        // Line indexes count from zero, so lines[1] replaces the second line only.
        QCOMPARE(w.notesMemo->toPlainText(), QString("first\ntweede\nthird"));
        QCOMPARE(w.kindList->item(0)->text(), QString("Reservekopie"));
        QCOMPARE(w.kindList->item(1)->text(), QString("Synchronize"));
        QCOMPARE(w.kindList->item(2)->text(), QString("Verplaatsen"));
        QCOMPARE(w.modeCombo->itemText(0), QString("Fast"));
        QCOMPARE(w.modeCombo->itemText(1), QString("Veilig"));
        QCOMPARE(w.taskList->headerItem()->text(0), QString("Name"));
        QCOMPARE(w.taskList->headerItem()->text(1), QString("Laatst uitgevoerd"));
        QCOMPARE(w.taskMenu->title(), QString("&Taak"));
        QCOMPARE(w.runAction->text(), QString("&Uitvoeren"));
        QCOMPARE(w.runAction->toolTip(), QString("Taak nu uitvoeren"));
        // The Hint of an action sets both its tool tip and its status tip.
        QCOMPARE(w.runAction->statusTip(), QString("Taak nu uitvoeren"));
    }

    void emptyEntriesAndOutOfRangeIndexes() {
        loadLanguage(
            "[GroupPropForm]\n"
            "GroupPropForm.Caption=\n"
            "GroupPropForm.NameLabel.Caption=   \n"
            "GroupPropForm.OkButton.Hint=\n"
            "GroupPropForm.NotesMemo.lines[0]=\n"
            "GroupPropForm.NotesMemo.lines[3]=an added line\n"
            "GroupPropForm.KindList.items[1]=\n"
            "GroupPropForm.KindList.items[5]=Sixth\n"
            "GroupPropForm.ModeCombo.Items[2]=Third\n"
            "GroupPropForm.TaskList.Columns[2].Caption=Third column\n");
        GroupPropWindow w("GroupPropForm");
        TranslateForms({&w.window});

        // An empty caption or hint leaves the design text; an empty memo line empties it.
        QCOMPARE(w.window.windowTitle(), QString("Group Properties"));
        // A caption holding only spaces counts as empty and leaves the design text.
        QCOMPARE(w.nameLabel->text(), QString("Name:"));
        QCOMPARE(w.okButton->toolTip(), QString("Save"));
        // Unlike a caption, an empty memo line does replace the line; lines[3] is past the last
        // line and is dropped.
        QCOMPARE(w.notesMemo->toPlainText(), QString("\nsecond\nthird"));
        // Items, lines and columns are replaced, never added.
        QCOMPARE(w.kindList->count(), 3);
        // An empty item entry leaves the design item.
        QCOMPARE(w.kindList->item(1)->text(), QString("Synchronize"));
        QCOMPARE(w.modeCombo->count(), 2);
        QCOMPARE(w.taskList->columnCount(), 2);
    }

    void dialogsOfTheWindowUseTheirOwnSection() {
        loadLanguage(
            "[GroupPropForm]\n"
            "GroupPropForm.NameLabel.Caption=Naam:\n"
            "[ChildForm]\n"
            "ChildForm.Caption=Kind\n"
            "ChildForm.NameLabel.Caption=Kindnaam:\n");
        GroupPropWindow w("GroupPropForm");
        // Translating the window does not descend into its child dialog, even though the dialog's
        // label shares a name with a translated control.
        TranslateForms({&w.window});
        QCOMPARE(w.nameLabel->text(), QString("Naam:"));
        QCOMPARE(w.childLabel->text(), QString("Name:"));
        QCOMPARE(w.childDialog->windowTitle(), QString("Child"));

        // Translated on its own, the dialog takes its title and label from the ChildForm section.
        TranslateForms({w.childDialog});
        QCOMPARE(w.childDialog->windowTitle(), QString("Kind"));
        QCOMPARE(w.childLabel->text(), QString("Kindnaam:"));
    }

    void nothingChangesWithoutALanguageFile() {
        loadLanguage("[GroupPropForm]\nGroupPropForm.NameLabel.Caption=Naam:\n");
        // Loading and then discarding shows that TranslateForms changes nothing once no catalogue
        // is loaded.
        DiscardLanguage();
        GroupPropWindow w("GroupPropForm");
        TranslateForms({&w.window});
        QCOMPARE(w.nameLabel->text(), QString("Name:"));
    }

    // The return value reports whether a text was written. Each case pairs a control and a
    // property name with the expected result.
    void setTextPropertyIfNotEmpty() {
        QWidget window;  // controls on a window; a parentless one would be a window itself
        QLabel& label = *new QLabel("design", &window);
        QLineEdit& edit = *new QLineEdit("design", &window);
        QObject plain;
        struct Case {
            QObject* control;
            const char* property;
            const char* text;
            bool set;
        };
        // Caption maps to a label's text, a window's title or nothing. Hint maps to a tool tip.
        // Text is not a recognised property. A plain QObject or a null control returns false.
        const Case cases[] = {
            {&label, "Caption", "  padded  ", true}, {&label, "Caption", " \t ", false},
            {&label, "Hint", "tip", true},           {&label, "Text", "other", false},
            {&edit, "Caption", "caption", false},    {&edit, "Hint", "tip", true},
            {&plain, "Caption", "caption", false},   {&window, "Caption", "title", true},
            {nullptr, "Caption", "caption", false},
        };
        // On failure the message names the control's class, the property and the text.
        for (const Case& c : cases)
            QVERIFY2(SetTextPropertyIfNotEmpty(c.control, c.property, c.text) == c.set,
                     qPrintable(QString("%1 %2 \"%3\"")
                                    .arg(c.control ? c.control->metaObject()->className() : "null")
                                    .arg(c.property)
                                    .arg(c.text)));
        QCOMPARE(label.text(), QString("  padded  "));  // set untrimmed
        QCOMPARE(label.toolTip(), QString("tip"));
        QCOMPARE(edit.text(), QString("design"));
        QCOMPARE(edit.toolTip(), QString("tip"));
        QCOMPARE(window.windowTitle(), QString("title"));
    }

    // The name is cut at its first underscore, so TaskPropertiesForm_1_x gives TaskPropertiesForm.
    // A name without an underscore is returned as it stands.
    void formSectionName() {
        QCOMPARE(FormSectionName("LogDisplaySettingsForm_2"), QString("LogDisplaySettingsForm"));
        QCOMPARE(FormSectionName("TaskPropertiesForm_1_x"), QString("TaskPropertiesForm"));
        QCOMPARE(FormSectionName("MainForm"), QString("MainForm"));
    }
};

// QTEST_MAIN creates the application object that widgets need. The moc include supplies the
// meta-object code for this Q_OBJECT class, since it is declared in a .cpp file.
QTEST_MAIN(TranslateFormsTest)
#include "translate_forms_test.moc"
