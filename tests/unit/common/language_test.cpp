/*
 * Checks language files and the current catalogue behind GetLangString. ParseLanguageText turns
 * text into a LanguageFileRead that holds either a TLanguageCatalogue or an error naming the file
 * and line. LoadLanguageFile reads a file from the program folder and makes the result current, or
 * clears the current catalogue when it cannot. DiscardLanguage also clears it. Without a
 * catalogue, GetLangString returns its English default. The LanguageFolder fixture provides a
 * temporary folder as the program folder and discards the language afterwards, so no test inherits
 * another's catalogue.
 */
#include "common/language.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/LanguageFile.h"

namespace fs = std::filesystem;

namespace qb {
namespace {

// A private folder playing the program folder, and English again afterwards.
class LanguageFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the buffer then holds the name of the folder it
        // created.
        std::string tmpl = (fs::temp_directory_path() / "qblang-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // Clears the global catalogue, so later tests start in English. The error_code form keeps
        // a failed removal from throwing.
        DiscardLanguage();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Write(const std::string& name, const std::string& text) {
        // Binary mode writes CR bytes and odd encodings exactly as given.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string Folder() const { return dir_.string(); }

    fs::path dir_;
};

// Parses text that must be valid and returns its catalogue; an error fails the calling test.
std::shared_ptr<const TLanguageCatalogue> Parse(const std::string& text) {
    LanguageFileRead read = ParseLanguageText(text, "test.lng");
    EXPECT_EQ(read.error, "");
    return read.catalogue;
}

struct EntryCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    // nullopt means Find must report no entry at all, as opposed to an empty one.
    std::optional<std::string> expected;
};

// Section and key names ignore case, the first "=" splits key from value, blanks around both are
// trimmed, a repeated key keeps its first value, and lines before the first section are dropped.
TEST(LanguageFileParse, EntriesAsTheIniLayoutReadsThem) {
    const std::vector<EntryCase> cases = {
        {"plain entry", "[Misc]\nstrYes=Ja\n", "Misc", "strYes", "Ja"},
        {"key in other case", "[Misc]\nSTRYES=Ja\n", "Misc", "strYes", "Ja"},
        {"section in other case", "[MISC]\nstrYes=Ja\n", "misc", "strYes", "Ja"},
        {"blanks around the first = go", "[Misc]\n  strYes \t=  Ja = ja  \n", "Misc", "strYes",
         "Ja = ja"},
        {"quotes are kept", "[Misc]\nk=\"quoted\" ;not a comment\n", "Misc", "k",
         "\"quoted\" ;not a comment"},
        {"line without = is an empty entry", "[Misc]\nlonely\n", "Misc", "lonely", ""},
        {"empty value", "[Misc]\nk=\n", "Misc", "k", ""},
        {"comment line", "[Misc]\n;k=commented\n", "Misc", "k", std::nullopt},
        {"before the first section", "k=early\n[Misc]\n", "Misc", "k", std::nullopt},
        {"CR LF endings", "[Misc]\r\na=1\r\nb=2\r\n", "Misc", "b", "2"},
        {"lone CR endings", "[Misc]\ra=1\rb=2", "Misc", "b", "2"},
        {"byte order mark", "\xEF\xBB\xBF[Misc]\nk=v\n", "Misc", "k", "v"},
        {"UTF-8 text",
         "[Misc]\nk=Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "Misc", "k",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"first of two values wins", "[Misc]\nk=first\nk=second\n", "Misc", "k", "first"},
        {"repeated section continues", "[A]\nx=1\n[Misc]\n[a]\ny=2\n", "A", "y", "2"},
        {"entry of another section", "[Form]\nk=v\n[Misc]\n", "Misc", "k", std::nullopt},
        {"dotted window keys", "[GroupPropForm]\nGroupPropForm.NameLabel.Caption=Name:\n",
         "GroupPropForm", "groupPropForm.nameLabel.caption", "Name:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalogue = Parse(c.text);
        ASSERT_NE(catalogue, nullptr);
        EXPECT_EQ(catalogue->Find(c.section, c.key), c.expected);
    }
}

TEST(LanguageFileParse, DamagedTextIsRefusedWithTheLineThatIsWrong) {
    // The explicit length 12 keeps the text past the zero byte, where converting a plain literal
    // would stop.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("[Misc]\nk=a\0b\n", 12), "line 2 contains a zero byte"},
        {"[Misc]\nok=1\nk=Gr\xFC\xDF"
         "e\n",
         "line 3 is not UTF-8"},                              // Latin-1
        {"[Misc]\nk=\xC0\xAF\n", "line 2 is not UTF-8"},      // overlong "/"
        {"[Misc]\nk=\xED\xA0\x80\n", "line 2 is not UTF-8"},  // surrogate
        {"[Misc]\nk=\xE2\x82\n", "line 2 is not UTF-8"},      // cut short
        {"strYes=Ja\nno heading here\n", "no [section] heading"},
        {"", "no [section] heading"},
    };
    // Each error must name the file in double quotes and the 1-based line that is wrong.
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(reason);
        LanguageFileRead read = ParseLanguageText(text, "/x/German.lng");
        EXPECT_EQ(read.catalogue, nullptr);
        EXPECT_NE(read.error.find("\"/x/German.lng\""), std::string::npos) << read.error;
        EXPECT_NE(read.error.find(reason), std::string::npos) << read.error;
    }
}

TEST(GetLangString, EnglishWithoutALanguageFile) {
    DiscardLanguage();
    EXPECT_EQ(GetLangString("Manually", "strTaskTypesNextRunManually"), "Manually");
}

// Lookups ignore case. An empty translation falls back to the default. Each "*|*" becomes a line
// break. Placeholders stay for Format to fill.
TEST(GetLangString, TranslationsAndTheirFallbacks) {
    SetCurrentLanguage(
        Parse("[Misc]\n"
              "strTaskTypesNextRunManually=Handmatig\n"
              "STRALLTASKS=Alle Taken\n"
              "strEmpty=\n"
              "strTwoLines=Line one*|*Line two*|*\n"
              "strBackupFileMove=Verplaats \"%s\" naar \"%s\".\n"
              "[Other]\n"
              "strNo=Nee\n"));
    struct Case {
        const char* defaultText;
        const char* id;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Manually", "strTaskTypesNextRunManually", "Handmatig"},
        {"Manually", "STRTASKTYPESNEXTRUNMANUALLY", "Handmatig"},
        {"All Tasks", "strAllTasks", "Alle Taken"},
        {"Empty", "strEmpty", "Empty"},
        {"Missing", "strMissing", "Missing"},
        {"No", "strNo", "No"},  // only the "Misc" section holds messages
        {"x", "strTwoLines", "Line one\nLine two\n"},
        {"Moving \"%s\" to \"%s\".", "strBackupFileMove", "Verplaats \"%s\" naar \"%s\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GetLangString(c.defaultText, c.id), c.expected);
    }
    DiscardLanguage();
    EXPECT_EQ(GetLangString("Manually", "strTaskTypesNextRunManually"), "Manually");
}

// The file is found whatever its letter case, and when several spellings exist the exact one wins.
TEST_F(LanguageFolder, LoadsTheChosenFileWhateverItsLetterCase) {
    Write("GERMAN.LNG", "[Misc]\nstrYes=Ja\n");
    LanguageFileRead read = LoadLanguageFile(Folder(), "German.lng");
    EXPECT_EQ(read.error, "");
    ASSERT_NE(read.catalogue, nullptr);
    EXPECT_EQ(CurrentLanguage(), read.catalogue);
    EXPECT_EQ(GetLangString("Yes", "strYes"), "Ja");

    // The exact name wins over other spellings.
    Write("Dutch.lng", "[Misc]\nstrYes=Ja (exact)\n");
    Write("DUTCH.lng", "[Misc]\nstrYes=Ja (upper)\n");
    ASSERT_NE(LoadLanguageFile(Folder(), "Dutch.lng").catalogue, nullptr);
    EXPECT_EQ(GetLangString("Yes", "strYes"), "Ja (exact)");
}

TEST_F(LanguageFolder, MissingFileMeansEnglishWithoutAMessage) {
    Write("German.lng", "[Misc]\nstrYes=Ja\n");
    ASSERT_NE(LoadLanguageFile(Folder(), "German.lng").catalogue, nullptr);

    for (const char* name : {"Klingon.lng", ""}) {
        SCOPED_TRACE(name);
        // German is loaded again each round, to show that a missing file or an empty name also
        // removes a catalogue already in use, without reporting an error.
        ASSERT_NE(LoadLanguageFile(Folder(), "German.lng").catalogue, nullptr);
        LanguageFileRead read = LoadLanguageFile(Folder(), name);
        EXPECT_EQ(read.catalogue, nullptr);
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(CurrentLanguage(), nullptr);
        EXPECT_EQ(GetLangString("Yes", "strYes"), "Yes");
    }
}

TEST_F(LanguageFolder, UnusableFileMeansEnglishWithAMessage) {
    Write("German.lng", "[Misc]\nstrYes=Ja\n");
    Write("Latin1.lng", "[Misc]\nstrYes=J\xE4\n");
    fs::create_directory(dir_ / "Folder.lng");
    { std::ofstream huge(dir_ / "Huge.lng"); }
    // 9 MiB is above the 8 MiB limit.
    fs::resize_file(dir_ / "Huge.lng", 9u << 20);  // sparse: nothing is written
    fs::create_directory(dir_ / "sub");
    Write("sub/Escaped.lng", "[Misc]\nstrYes=Ja\n");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Latin1.lng", "line 2 is not UTF-8"},
        {"Folder.lng", "not a regular file"},
        {"Huge.lng", "larger than 8 MiB"},
        {"sub/Escaped.lng", "not that of a file in the program folder"},
        {"../" + dir_.filename().string() + "/German.lng", "not that of a file"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NE(LoadLanguageFile(Folder(), "German.lng").catalogue, nullptr);
        LanguageFileRead read = LoadLanguageFile(Folder(), name);
        EXPECT_EQ(read.catalogue, nullptr);
        EXPECT_NE(read.error.find(reason), std::string::npos) << read.error;
        EXPECT_EQ(CurrentLanguage(), nullptr);
        EXPECT_EQ(GetLangString("Yes", "strYes"), "Yes");
    }
}

// Names differing only in case are listed once. Hidden files, names without a ".lng" extension,
// the bare "lng" and folders are left out. The symbolic link is listed under its own name. Names
// are shown with only a capital first letter, so "pt.BR.lng" becomes "Pt.br", and they come
// sorted.
TEST_F(LanguageFolder, ListsEachInstalledLanguageOnceByItsShownName) {
    Write("GERMAN.LNG", "[Misc]\n");
    Write("german.lng", "[Misc]\n");
    Write("dutch.Lng", "[Misc]\n");
    Write("pt.BR.lng", "[Misc]\n");
    Write("notes.txt", "");
    Write(".hidden.lng", "");
    Write("lng", "");
    fs::create_directory(dir_ / "Folder.lng");
    fs::create_symlink(dir_ / "dutch.Lng", dir_ / "Nederlands.lng");

    std::vector<std::string> shown, files;
    for (const auto& e : AvailableLanguages(Folder())) {
        shown.push_back(e.shownName);
        files.push_back(e.fileName);
        // Every listed file name must load, even though its letter case differs from the file on
        // disk.
        EXPECT_NE(LoadLanguageFile(Folder(), e.fileName).catalogue, nullptr) << e.fileName;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Dutch", "German", "Nederlands", "Pt.br"}));
    EXPECT_EQ(files,
              (std::vector<std::string>{"Dutch.lng", "German.lng", "Nederlands.lng", "Pt.br.lng"}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(AvailableLanguages(Folder() + "/absent").empty());
}

TEST_F(LanguageFolder, TheProgramFolderHoldsTheLanguageFiles) {
    Write("german.lng", "[Misc]\nstrYes=Ja\n");
    const char* before = std::getenv("QUILLBARROW_RESOURCES");
    const std::string saved = before ? before : "";
    ::setenv("QUILLBARROW_RESOURCES", Folder().c_str(), 1);

    const auto list = AvailableLanguages();
    const LanguageFileRead read = LoadLanguageFile("German.lng");

    // The variable is restored before any ASSERT, whose early return would otherwise leave the
    // folder changed for later tests.
    if (before)
        ::setenv("QUILLBARROW_RESOURCES", saved.c_str(), 1);
    else
        ::unsetenv("QUILLBARROW_RESOURCES");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fileName, "German.lng");
    EXPECT_NE(read.catalogue, nullptr);
    EXPECT_EQ(GetLangString("Yes", "strYes"), "Ja");
}

TEST(LanguageShownName, LowerCaseWithACapital) {
    EXPECT_EQ(LanguageShownName("GERMAN.LNG"), "German");
    EXPECT_EQ(LanguageShownName("german.lng"), "German");
    EXPECT_EQ(LanguageShownName("francais.lng"), "Francais");
}

// Task threads look texts up while the user interface replaces the catalogue.
TEST(GetLangString, LookupsStaySoundWhileTheCatalogueIsReplaced) {
    // The readers may only ever see the default "Yes" or one of the two translations; anything
    // else counts as wrong.
    const auto dutch = Parse("[Misc]\nstrYes=Ja\n");
    const auto french = Parse("[Misc]\nstrYes=Oui\n");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string s = GetLangString("Yes", "strYes");
                if (s != "Yes" && s != "Ja" && s != "Oui") ++wrong;
            }
        });
    // The catalogue alternates between French and Dutch, and every third round (i % 3 == 0) it is
    // also discarded, so readers meet English too.
    for (int i = 0; i < 20000; ++i) {
        // Fresh copies, so that a reader holding a released table would touch freed memory.
        SetCurrentLanguage(std::make_shared<const TLanguageCatalogue>(i % 2 ? *dutch : *french));
        if (i % 3 == 0) DiscardLanguage();
    }
    stop = true;
    // The readers are joined before the count is read, so every lookup has been counted.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // Leaves English in place for later tests.
    DiscardLanguage();
}

}  // namespace
}  // namespace qb
