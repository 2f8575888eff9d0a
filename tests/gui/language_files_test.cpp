// The language files shipped in resources/ against the windows they translate: every
// text of the main window and the splash screen has an entry in each file, no file has
// a window entry the program does not show, placeholders survive, the preferences list
// offers each language, and a main window built in German shows German. The messages
// (section "Misc") are checked against the sources by tests/lint/language_files.sh.
//
// QB_WINDOW_TEXTS_OUT=FILE writes the English window texts, the model for a new file.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>
#include <map>
#include <memory>

#include "app/TranslateForms.h"
#include "app/main_window/MainForm.h"
#include "app/main_window/SplashForm.h"
#include "app/preferences/PrefsForm.h"
#include "common/LanguageFile.h"
#include "common/Utils.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "platform/SettingsStore.h"

using namespace qb;

namespace {

// Each file must lie in the program folder, and each name becomes one data row.
const QStringList kShipped = {"German.lng", "French.lng", "Spanish.lng"};

// Section (lower case) -> key (lower case) -> value, as the program reads the file:
// the first value of a key counts.
using Sections = std::map<QString, std::map<QString, QString>>;

// Lines before the first header land under the empty section name; the bare lookup after a header
// registers the section even when it has no entries, so an empty window section is still checked;
// a line without = becomes a key with an empty value, which counts as untranslated.
Sections ReadSections(const QString& path) {
    Sections sections;
    QFile file(path);
    // An unreadable file yields no sections; by then the test has already checked that the file
    // exists and that ReadLanguageFile accepts it.
    if (!file.open(QIODevice::ReadOnly)) return sections;
    QString current;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            current = line.mid(1, line.size() - 2).trimmed().toLower();
            sections[current];
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        sections[current].emplace(key, eq < 0 ? QString() : line.mid(eq + 1).trimmed());
    }
    return sections;
}

// Escaped %% pairs are removed first so they do not count; the rest, %s, %d and %1 to %9, are
// listed in order, and the lists are compared whole, so a translation must keep their count and
// order: "%1 of %2 (100%%)" gives [%1, %2].
QStringList Placeholders(QString text) {
    text.remove(QStringLiteral("%%"));
    QStringList found;
    static const QRegularExpression placeholder(QStringLiteral("%[sd1-9]"));
    for (const auto& match : placeholder.globalMatch(text)) found << match.captured();
    return found;
}

}  // namespace

class LanguageFilesTest : public QObject {
    Q_OBJECT

  private slots:
    // Points the program's home and settings at the temporary folder and resets options and
    // language, so the windows built here show their English texts; one group is added to the main
    // data before the main window is built.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        ::setenv("QUILLBARROW_HOME", dir_.path().toLocal8Bit().constData(), 1);
        auto store = std::make_unique<SettingsStore>(dir_.filePath("settings.db").toStdString());
        QVERIFY(store->IsOpen());
        SettingsStore::SetInstance(std::move(store));
        SetOptions(TOptions{});
        DiscardLanguage();
        data_ = std::make_unique<TMainData>();
        data_->Groups = {"Documents"};

        // The English texts of every window the files translate.
        TQuillbarrowMainForm main(*data_, MainWindowServices{});
        TSplashForm splash(false);
        for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&splash)}) {
            // Keys are lowered for comparison, as the reader lowers them, while the original key
            // and English text are kept for messages and for the written model.
            const QString section = FormSectionName(window->objectName()).toLower();
            sections_ << section;
            for (const WindowText& text : TranslatableTexts(window))
                english_[section].emplace(
                    QString::fromStdString(text.Key).toLower(),
                    std::make_pair(QString::fromStdString(text.Key), text.Text));
        }
        // The model file is written only when the variable is set.
        if (const char* out = std::getenv("QB_WINDOW_TEXTS_OUT")) WriteEnglish(out);
    }

    // Drops the main data, then the settings store instance.
    void cleanupTestCase() {
        data_.reset();
        SettingsStore::SetInstance(nullptr);
    }

    void everyWindowTextIsTranslated_data() {
        QTest::addColumn<QString>("file");
        for (const QString& name : kShipped) QTest::newRow(qPrintable(name)) << name;
    }

    void everyWindowTextIsTranslated() {
        QFETCH(QString, file);
        const QString path = QString::fromStdString(ProgramFolder()) + file;
        QVERIFY2(QFile::exists(path), qPrintable(path + " is not shipped"));
        // The program's own reader must accept the file; the raw sections are read separately so
        // each key can be checked against the windows.
        const LanguageFileRead read = ReadLanguageFile(path.toStdString());
        QVERIFY2(read.catalogue, read.error.c_str());

        const Sections sections = ReadSections(path);
        QStringList problems;
        for (const auto& [section, texts] : english_) {
            const auto found = sections.find(section);
            for (const auto& [key, english] : texts) {
                const QString* value = nullptr;
                if (found != sections.end()) {
                    const auto entry = found->second.find(key);
                    if (entry != found->second.end()) value = &entry->second;
                }
                // A missing or empty value counts as untranslated; a present one must carry the
                // same placeholders as the English text.
                if (!value || value->isEmpty()) {
                    problems << QStringLiteral("no text for %1 (\"%2\")")
                                    .arg(english.first, english.second);
                } else if (Placeholders(*value) != Placeholders(english.second)) {
                    problems << QStringLiteral("%1 loses a placeholder of \"%2\"")
                                    .arg(english.first, english.second);
                }
            }
        }
        // The reverse check: each section other than misc must be a window collected in
        // initTestCase, and each of its keys one of that window's texts.
        for (const auto& [section, entries] : sections) {
            if (section == QStringLiteral("misc")) continue;
            if (!sections_.contains(section)) {
                problems << QStringLiteral("[%1] is not a window of the program").arg(section);
                continue;
            }
            for (const auto& [key, value] : entries)
                if (!english_[section].count(key))
                    problems << QStringLiteral("%1 is not a text of the window").arg(key);
        }
        // All problems of one file are gathered into a single failure message.
        QVERIFY2(problems.isEmpty(), qPrintable(file + ":\n  " + problems.join("\n  ")));
    }

    void thePreferencesOfferEachLanguage() {
        // Built on the Language page; the four names must appear in its list in any order.
        TPrefsForm form(nullptr, TPrefsForm::Language, -1);
        auto* list = form.findChild<QListWidget*>(QStringLiteral("LanguageList"));
        QVERIFY(list);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        for (const char* name : {"English (Default)", "French", "German", "Spanish"})
            QVERIFY2(shown.contains(name), qPrintable(shown.join(", ")));
    }

    void aMainWindowBuiltInGermanSpeaksGerman() {
        // Loading the file makes German current until DiscardLanguage; TranslateForms then
        // translates the window already built, and the menu titles are read before the language is
        // dropped.
        const LanguageFileRead read = LoadLanguageFile("German.lng");
        QVERIFY2(read.catalogue, read.error.c_str());
        TQuillbarrowMainForm main(*data_, MainWindowServices{});
        TranslateForms({&main});
        QStringList menus;
        for (QAction* action : main.menuBar()->actions()) menus << action->text();
        DiscardLanguage();
        // A menu title from the messages and an action from the window section.
        QCOMPARE(menus.value(0), QStringLiteral("&Aufgabe"));
        // Only checks that the action's text differs from the English one, not its exact German
        // wording.
        QVERIFY(main.Action("NewTaskAction")->text() != QStringLiteral("New..."));
    }

  private:
    // The section maps are keyed in lower case, so each header takes its spelling from the first
    // original key's part before the dot; line breaks are written as *|* so each text stays on one
    // line.
    void WriteEnglish(const char* path) {
        QFile out(QString::fromLocal8Bit(path));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream stream(&out);
        for (const auto& [section, texts] : english_) {
            const QString name =
                texts.empty() ? section : texts.begin()->second.first.section('.', 0, 0);
            stream << "[" << name << "]\n";
            for (const auto& [key, english] : texts)
                stream << english.first << "=" << QString(english.second).replace('\n', "*|*")
                       << "\n";
            stream << "\n";
        }
    }

    // Temporary home of the settings database.
    QTemporaryDir dir_;
    std::unique_ptr<TMainData> data_;
    // Lower-case section names of the windows collected in initTestCase.
    QStringList sections_;
    // Section, then lower-case key, mapped to the original key and its English text.
    std::map<QString, std::map<QString, std::pair<QString, QString>>> english_;
};

QTEST_MAIN(LanguageFilesTest)
#include "language_files_test.moc"
