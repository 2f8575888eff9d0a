/*
 * Tests export of the settings tree as REGEDIT4 text, import of such text into the store, and
 * backup and restore through files. Export must reproduce one fixed layout byte for byte, and an
 * imported export must export again unchanged. Import merges keys and values, deletes on "[-key]"
 * and "=-", and reads every hex form. On any malformed line it names that line and leaves the
 * store as it was. Further cases cover the 64-level nesting limit, exporting a deeper old store
 * without deep recursion, file-name messages, keys outside the program's root, a store that failed
 * to open, and a full disk on a small tmpfs.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsMaintenance.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Store paths have no leading backslash. The export's section headers prefix them with
// HKEY_CURRENT_USER, as kHeaderRoot does.
const std::string kRoot = "Software\\Brindlemoor\\Quillbarrow\\1.0";
const std::string kHeaderRoot = "HKEY_CURRENT_USER\\" + kRoot;

// Counts the directory's entries, which the tests use to show that no temporary file was left
// behind.
std::size_t EntryCount(const std::string& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// n bytes counting up from 0, as raw bytes and as the export's hex list (no wrapping).
std::string Bytes(int n) {
    // Bytes(27), for example, gives the 27 bytes 0x00 to 0x1A, so each byte equals its index.
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>(i);
    return b;
}
// HexList(0, 3) gives "00,01,02". The wrapped lines of kTreeFile are built from such pieces joined
// by ",\\" and CR LF.
std::string HexList(int from, int to) {  // bytes from..to-1, each followed by "," but the last
    std::string out;
    char buf[4];
    for (int i = from; i < to; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", i);
        out += buf;
        if (i + 1 < to) out += ',';
    }
    return out;
}

// A settings tree with every kind of value the export must get exactly right. Lines end
// with CR LF; binary data wraps after bytes 25 and 50 (counting from 0).
const std::string kTreeFile =
    "REGEDIT4\r\n"
    "\r\n"
    "[" +
    kHeaderRoot +
    "]\r\n"
    "@=\"default \\\"value\\\"\"\r\n"
    "\"Path\"=\"C:\\\\Backup\\\\\\\"quoted\\\"\\\\\"\r\n"
    "\"Unicode\"=\"Grüße ✓\"\r\n"
    "\"Lines\"=\"one\ntwo\"\r\n"
    "\"Count\"=dword:0000002A\r\n"
    "\"Negative\"=dword:FFFFFF85\r\n"
    "\"Empty\"=hex:\r\n"
    "\"Bin26\"=hex:" +
    HexList(0, 26) +
    "\r\n"
    "\"Bin27\"=hex:" +
    HexList(0, 26) + ",\\\r\n" + HexList(26, 27) +
    "\r\n"
    "\"Bin52\"=hex:" +
    HexList(0, 26) + ",\\\r\n" + HexList(26, 51) + ",\\\r\n" + HexList(51, 52) +
    "\r\n"
    "\"Name \\\"with\\\" \\\\ back\"=\"x\"\r\n"
    "\r\n"
    "[" +
    kHeaderRoot +
    "\\Main]\r\n"
    "\r\n"
    "[" +
    kHeaderRoot +
    "\\Tasks]\r\n"
    "\r\n"
    "[" +
    kHeaderRoot +
    "\\Tasks\\alpha]\r\n"
    "\"Name\"=\"a\"\r\n"
    "\r\n"
    "[" +
    kHeaderRoot +
    "\\Tasks\\alpha\\Sources]\r\n"
    "\r\n"
    "[" +
    kHeaderRoot +
    "\\Tasks\\Beta]\r\n"
    "\"Name\"=\"b\"\r\n";

class SettingsMaintenanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qbmaint-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // dir_ ends with a slash, so helpers append bare file names to it.
        dir_ = tmpl + "/";
        store_ = std::make_unique<SettingsStore>(dir_ + "settings.db");
        ASSERT_TRUE(store_->IsOpen()) << store_->OpenProblem();
    }
    void TearDown() override {
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Export() { return RegistryTreeText(kRoot, *store_); }
    // Writes text to a file in the test directory and returns its full path.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + name, std::ios::binary) << text;
        return dir_ + name;
    }
    // The tree of kTreeFile, written through the registry interface.
    void WriteTree() {
        TSafeRegistry reg(*store_);
        ASSERT_TRUE(reg.OpenKey(kSettingsRoot, true));
        // An empty value name is the key's default value, which the export writes as "@".
        reg.WriteStringSafe("", "default \"value\"");
        reg.WriteStringSafe("Path", "C:\\Backup\\\"quoted\"\\");
        reg.WriteStringSafe("Unicode", "Grüße ✓");
        reg.WriteStringSafe("Lines", "one\ntwo");
        reg.WriteIntegerSafe("Count", 42);
        reg.WriteIntegerSafe("Negative", -123);
        reg.WriteBinarySafe("Empty", "", 0);
        for (int n : {26, 27, 52})
            reg.WriteBinarySafe("Bin" + std::to_string(n), Bytes(n).data(), n);
        reg.WriteStringSafe("Name \"with\" \\ back", "x");
        // A relative path opens under the current key. "Main" is created without values, so it
        // exports as a bare header.
        ASSERT_TRUE(reg.OpenKey("Main", true));
        ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "\\Tasks\\Beta", true));
        reg.WriteStringSafe("Name", "b");
        // Creating Sources also creates its missing parent alpha, so the next call can open alpha
        // without creating it. The export lists alpha before Beta although Beta was created first
        // and 'B' sorts before 'a' by byte, so key order is neither creation order nor plain byte
        // order.
        ASSERT_TRUE(reg.OpenKey("\\" + kRoot + "\\Tasks\\alpha\\Sources", true));
        ASSERT_TRUE(reg.OpenKey("\\" + kRoot + "\\Tasks\\alpha", false));
        reg.WriteStringSafe("Name", "a");
    }

    std::string dir_;
    std::unique_ptr<SettingsStore> store_;
};

// Only backslashes and double quotes are escaped. Non-ASCII text and a newline pass through raw,
// which is why the "Lines" value of kTreeFile holds a real line feed.
TEST(EscapeRegStringTest, DoublesBackslashesAndEscapesQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain ü", "plain ü"},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"\\\"", "\\\\\\\""},
        {"line\nbreak", "line\nbreak"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(EscapeRegString(in), out) << in;
}

TEST_F(SettingsMaintenanceTest, ExportWritesTheRegistryEditorLayoutExactly) {
    WriteTree();
    EXPECT_EQ(Export(), kTreeFile);
    // Leading and trailing backslashes of the key path do not matter.
    EXPECT_EQ(RegistryTreeText("\\" + kRoot + "\\", *store_), kTreeFile);
}

TEST_F(SettingsMaintenanceTest, ImportedFileExportsAgainByteForByte) {
    // Importing the expected export and exporting it again shows import and export are inverse.
    // The reads check that escapes, the negative DWord and a wrapped binary decode to their
    // original data.
    ASSERT_EQ(ImportRegText(kTreeFile, *store_), "");
    EXPECT_EQ(Export(), kTreeFile);
    TSafeRegistry reg(*store_);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsRoot));
    EXPECT_EQ(reg.ReadStringDef("Path", ""), "C:\\Backup\\\"quoted\"\\");
    EXPECT_EQ(reg.ReadIntegerDef("Negative", 0), -123);
    char bin[27] = {};
    EXPECT_EQ(reg.ReadBinaryDef("Bin27", bin, 27), 27);
    EXPECT_EQ(std::string(bin, 27), Bytes(27));
}

TEST_F(SettingsMaintenanceTest, AMissingKeyExportsItsHeaderAlone) {
    // A missing key still gets its header, with no values and no trailing blank line.
    EXPECT_EQ(Export(), "REGEDIT4\r\n\r\n[" + kHeaderRoot + "]\r\n");
}

TEST_F(SettingsMaintenanceTest, ImportMergesDeletesAndReadsEveryDataForm) {
    // These values exist before the import, to show which ones it keeps, replaces and deletes.
    ASSERT_TRUE(store_->WriteValue(kRoot + "\\Keep", "Old", RegValue::String("stays")));
    ASSERT_TRUE(store_->WriteValue(kRoot + "\\Keep", "Drop", RegValue::String("goes")));
    ASSERT_TRUE(store_->WriteValue(kRoot + "\\Gone\\Deep", "v", RegValue::String("goes")));
    // LF line ends, comments, blank lines with spaces, indented continuation lines,
    // lower-case hex, blanks around the data.
    const std::string file =
        "REGEDIT4\n"
        "; a comment\n"
        "   \n"
        "[-" +
        kHeaderRoot +
        "\\Gone]\n"
        "[-" +
        kHeaderRoot +
        "\\NeverWas]\n"
        "[" +
        kHeaderRoot +
        "\\Keep]\n"
        "\"Drop\"=-\n"
        "\"NotThere\"=-\n"
        "\"Sz\"=hex(1):41,42,00\n"
        "\"Expand\"=hex(2):25,50,41,54,48,25,00\n"
        "\"Dw\"=hex(4):2a,00,00,00\n"
        "\"Raw\"=hex(0):01,02\n"
        "\"Multi\"=hex(7):61,00,62,00,00\n"
        "\"Wrapped\"=hex:01,02,\\\n"
        "    03,04,\\\n"
        "\t05\n"
        "\"Short\"=dword:1f  \n"
        "@=\"def\"\n"
        "[" +
        kHeaderRoot + "\\Created\\Empty]\n";
    // Deleting a key that never existed ("NeverWas") and a value that is not there ("NotThere") is
    // not an error.
    ASSERT_EQ(ImportRegText(file, *store_), "");

    const std::string keep = kRoot + "\\Keep";
    // Deleting Gone also removed its subkey Deep.
    EXPECT_FALSE(store_->KeyExists(kRoot + "\\Gone"));
    EXPECT_TRUE(store_->KeyExists(kRoot + "\\Created\\Empty"));
    // Drop is gone, the new values follow Old in file order, and the default value comes last
    // because "@" was the last line of that section.
    EXPECT_EQ(store_->ValueNames(keep),
              (Names{"Old", "Sz", "Expand", "Dw", "Raw", "Multi", "Wrapped", "Short", ""}));
    struct Expect {
        const char* name;
        RegType type;
        std::string data;
    };
    // hex(1) and hex(2) are stored as strings with the trailing NUL dropped, and hex(4) as a
    // DWord. hex(0) becomes an untyped value, and hex(7) keeps type number 7 with its bytes raw,
    // NULs included. A short dword is zero-extended to four little-endian bytes, and trailing
    // blanks are ignored.
    const Expect expected[] = {
        {"Old", RegType::String, "stays"},
        {"Sz", RegType::String, "AB"},
        {"Expand", RegType::String, "%PATH%"},
        {"Dw", RegType::DWord, std::string("\x2a\0\0\0", 4)},
        {"Raw", RegType::None, "\x01\x02"},
        {"Multi", static_cast<RegType>(7), std::string("a\0b\0\0", 5)},
        {"Wrapped", RegType::Binary, "\x01\x02\x03\x04\x05"},
        {"Short", RegType::DWord, std::string("\x1f\0\0\0", 4)},
        {"", RegType::String, "def"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        auto value = store_->ReadValue(keep, e.name);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, e.type);
        EXPECT_EQ(value->data, e.data);
    }
}

TEST_F(SettingsMaintenanceTest, MalformedFilesNameTheLineAndChangeNothing) {
    ASSERT_EQ(ImportRegText(kTreeFile, *store_), "");
    // The snapshot every failed import must leave unchanged.
    const std::string before = Export();
    // Four good lines that would write a key and a value come first.
    const std::string good = "REGEDIT4\r\n\r\n[" + kHeaderRoot + "\\New]\r\n\"v\"=\"1\"\r\n";
    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"empty file", "", 1},
        {"other format", "Windows Registry Editor Version 5.00\r\n", 1},
        {"value before any key", "REGEDIT4\r\n\r\n\"v\"=\"1\"\r\n", 3},
        {"value after a deleted key", good + "[-" + kHeaderRoot + "\\New]\r\n\"w\"=\"2\"\r\n", 6},
        {"header without ]", good + "[" + kHeaderRoot + "\\Bad\r\n", 5},
        {"another root", good + "[HKEY_LOCAL_MACHINE\\Software]\r\n", 5},
        {"empty key name", good + "[" + kHeaderRoot + "\\a\\\\b]\r\n", 5},
        {"delete everything", good + "[-HKEY_CURRENT_USER]\r\n", 5},
        {"junk line", good + "Name=value\r\n", 5},
        {"missing =", good + "\"w\" \"2\"\r\n", 5},
        {"unterminated string", good + "\"w\"=\"open\r\nmore\r\n", 5},
        {"unknown escape", good + "\"w\"=\"a\\nb\"\r\n", 5},
        {"text after string", good + "\"w\"=\"a\" b\r\n", 5},
        {"unknown data", good + "\"w\"=qword:1\r\n", 5},
        {"long dword", good + "\"w\"=dword:123456789\r\n", 5},
        {"empty dword", good + "\"w\"=dword:\r\n", 5},
        {"bad hex byte", good + "\"w\"=hex:0g\r\n", 5},
        {"hex without comma", good + "\"w\"=hex:01 02\r\n", 5},
        {"bad continuation", good + "\"w\"=hex:01,\\ x\r\n", 5},
        {"continued past the end", good + "\"w\"=hex:01,\\", 5},
        {"short hex(4)", good + "\"w\"=hex(4):01,02\r\n", 5},
        {"bad hex(N)", good + "\"w\"=hex(x):01\r\n", 5},
        {"error on a continuation line", good + "\"w\"=hex:01,\\\r\n  02,zz\r\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = ImportRegText(c.text, *store_);
        // rfind with position 0 checks that the message begins with "line N: ".
        EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_EQ(Export(), before);
        // The earlier, valid section for New must have been rolled back too, so an import applies
        // whole or not at all.
        EXPECT_FALSE(store_->KeyExists(kRoot + "\\New"));
    }
}

// "HKEY_CURRENT_USER\<kRoot>\k\k..." with `levels` keys in all below the user's root.
std::string DeepKey(std::size_t levels) {
    // kRoot is four keys deep, so the loop adds levels minus 4 "\\k" keys. DeepKey(4) is kRoot
    // itself, and DeepKey(6) is kRoot plus "\\k\\k".
    std::string key = kRoot;
    for (std::size_t n = 4; n < levels; ++n) key += "\\k";
    return key;
}

TEST_F(SettingsMaintenanceTest, KeysNestedBeyondSixtyFourLevelsAreRefusedWithTheirLine) {
    const std::string head = "REGEDIT4\r\n\r\n[" + kHeaderRoot + "]\r\n\"v\"=\"1\"\r\n\r\n";
    // 65 is one level past the limit, and 100000 checks a depth far beyond it.
    for (std::size_t levels : {65u, 100000u}) {
        SCOPED_TRACE(levels);
        std::string error =
            ImportRegText(head + "[HKEY_CURRENT_USER\\" + DeepKey(levels) + "]\r\n", *store_);
        EXPECT_EQ(error, "line 6: the key is nested deeper than 64 levels");
        // The refused header undoes the head's valid key as well, so not even kRoot is created.
        EXPECT_FALSE(store_->KeyExists(kRoot));
    }
    // Sixty-four levels are still a settings file, and come back out as they went in.
    const std::string deepest = head + "[HKEY_CURRENT_USER\\" + DeepKey(64) + "]\r\n";
    ASSERT_EQ(ImportRegText(deepest, *store_), "");
    EXPECT_TRUE(store_->KeyExists(DeepKey(64)));
    std::string expected = "REGEDIT4\r\n\r\n[" + kHeaderRoot + "]\r\n\"v\"=\"1\"\r\n";
    // Creating the deepest key stored every parent from level 5 down. The export writes each one
    // as its own header, preceded by a blank line.
    for (std::size_t levels = 5; levels <= 64; ++levels)
        expected += "\r\n[HKEY_CURRENT_USER\\" + DeepKey(levels) + "]\r\n";
    EXPECT_EQ(Export(), expected);
}

// A store written before nesting was limited may hold a deeper tree; exporting it and
// letting the store forget it must not recurse once per level. A thread with a small
// stack shows the recursion at a depth the test can still afford to write out.
TEST_F(SettingsMaintenanceTest, AnOldDeeplyNestedStoreExportsWithoutDeepRecursion) {
    // 4000 levels are written straight through the store, which skips the import's nesting check.
    constexpr std::size_t kLevels = 4000;
    ASSERT_TRUE(store_->CreateKey(DeepKey(kLevels)));
    struct Work {
        SettingsStore* store;
        std::string text;
    } work{store_.get(), {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A 256 KiB stack is small enough that one recursion frame per level would overflow at 4000
    // levels.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* w = static_cast<Work*>(arg);
                      w->text = RegistryTreeText(kRoot, *w->store);
                      // Dropping the remembered keys takes the deep branch apart too.
                      w->store->DeleteKey(kRoot);
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    const std::string lastHeader = "[HKEY_CURRENT_USER\\" + DeepKey(kLevels) + "]\r\n";
    // The deepest key's header is the last text of the export, which shows the whole branch was
    // written.
    EXPECT_EQ(work.text.size() - lastHeader.size(), work.text.rfind(lastHeader));
    // The store holds no values, so every '[' opens a header. Levels 4 to 4000 give 3997 headers,
    // which is kLevels minus 3.
    EXPECT_EQ(std::count(work.text.begin(), work.text.end(), '['), std::ptrdiff_t(kLevels - 3));
    EXPECT_FALSE(store_->KeyExists(kRoot));
}

TEST_F(SettingsMaintenanceTest, BackupAndRestoreThroughFiles) {
    WriteTree();
    const std::string file = dir_ + "Quillbarrow Settings Backup.reg";
    // An older file at the target path is replaced by the backup.
    std::ofstream(file) << "an older backup";
    ASSERT_EQ(BackupSettingsToFile(file, *store_), "");
    EXPECT_EQ(FileText(file), kTreeFile);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords in plain text

    // Restore into a store whose tree has changed since.
    ASSERT_TRUE(store_->DeleteKey(kRoot + "\\Tasks\\Beta"));
    ASSERT_TRUE(store_->WriteValue(kRoot, "Count", RegValue::DWord(7)));
    ASSERT_EQ(RestoreSettingsFromFile(file, *store_), "");
    EXPECT_EQ(Export(), kTreeFile);
    // Only the store and the backup remain, so the restore left no temporary file beside them.
    EXPECT_EQ(EntryCount(dir_), 2u);  // the store and the backup: no temporary left
}

TEST_F(SettingsMaintenanceTest, WizardMessagesForBadFileNames) {
    // A name of only blanks is rejected with the wizard's message before any file is touched. An
    // empty restore name is reported as a file not found.
    EXPECT_EQ(BackupSettingsToFile("  \t", *store_), "Please enter valid file name!");
    EXPECT_EQ(RestoreSettingsFromFile("", *store_), "File \"\" not found!");
    const std::string missing = dir_ + "missing.reg";
    EXPECT_EQ(RestoreSettingsFromFile(missing, *store_), "File \"" + missing + "\" not found!");
    const std::string noFolder = dir_ + "no/such/folder/backup.reg";
    // A folder that does not exist gives an error naming the full path, and no file is created.
    std::string error = BackupSettingsToFile(noFolder, *store_);
    EXPECT_NE(error.find(noFolder), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(noFolder));
}

TEST_F(SettingsMaintenanceTest, RestoreRefusesKeysOutsideTheProgramsSettings) {
    ASSERT_EQ(ImportRegText(kTreeFile, *store_), "");
    const std::string before = Export();
    const std::string file =
        Write("foreign.reg",
              "REGEDIT4\r\n\r\n[" + kHeaderRoot +
                  "\\Main]\r\n\"Language\"=\"x\"\r\n\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Brindlemoor\\Quillbarrow\\1.0 Other]\r\n");
    std::string error = RestoreSettingsFromFile(file, *store_);
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("line 6: "), std::string::npos) << error;
    EXPECT_EQ(Export(), before);

    // A file that does not start with the REGEDIT4 line is refused whole and changes nothing.
    const std::string binary = Write("binary.reg", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    EXPECT_NE(RestoreSettingsFromFile(binary, *store_), "");
    EXPECT_EQ(Export(), before);
}

TEST_F(SettingsMaintenanceTest, AStoreThatIsNotOpenIsNotBackedUpAsEmpty) {
    // A directory at the store's path keeps the store from opening. Backup must then fail instead
    // of writing an empty export, and restore must fail too.
    fs::create_directories(dir_ + "blocked.db");
    SettingsStore closed(dir_ + "blocked.db");
    ASSERT_FALSE(closed.IsOpen());
    const std::string file = dir_ + "backup.reg";
    EXPECT_NE(BackupSettingsToFile(file, closed), "");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(RestoreSettingsFromFile(Write("ok.reg", kTreeFile), closed), "");
}

// A small file system: the disk fills up in the middle of an import or a backup.
class FullDiskTest : public SettingsMaintenanceTest {
  protected:
    void SetUp() override {
        SettingsMaintenanceTest::SetUp();
        mount_ = dir_ + "small";
        fs::create_directories(mount_);
        // Mounting needs privileges, so without them the test is skipped and TearDown leaves the
        // mount alone.
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
        mounted_ = true;
    }
    void TearDown() override {
        // The store on the small mount must be closed before the unmount.
        small_.reset();
        if (mounted_) ::umount(mount_.c_str());
        SettingsMaintenanceTest::TearDown();
    }
    std::string mount_;
    bool mounted_ = false;
    std::unique_ptr<SettingsStore> small_;
};

TEST_F(FullDiskTest, AnImportThatDoesNotFitRollsBack) {
    small_ = std::make_unique<SettingsStore>(mount_ + "/settings.db");
    ASSERT_TRUE(small_->IsOpen()) << small_->OpenProblem();
    ASSERT_EQ(ImportRegText(kTreeFile, *small_), "");
    const std::string before = RegistryTreeText(kRoot, *small_);
    // The import first deletes Tasks and changes Count, then adds a value of 400000 bytes, far
    // beyond the 256 KiB mount. The failure must undo the delete and the change as well.
    std::string big = "REGEDIT4\r\n[-" + kHeaderRoot + "\\Tasks]\r\n[" + kHeaderRoot +
                      "]\r\n"
                      "\"Count\"=dword:00000001\r\n\"Big\"=hex:";
    for (int i = 0; i < 400000; ++i) big += i ? ",AB" : "AB";
    big += "\r\n";
    std::string error = ImportRegText(big, *small_);
    EXPECT_NE(error, "");
    EXPECT_EQ(RegistryTreeText(kRoot, *small_), before);
    small_.reset();
    // Reopening from disk shows the file itself is intact, with the tree from before, and not only
    // the open store's view.
    SettingsStore reopened(mount_ + "/settings.db");
    EXPECT_EQ(reopened.OpenProblem(), "");
    EXPECT_EQ(RegistryTreeText(kRoot, reopened), before);
}

TEST_F(FullDiskTest, ABackupThatDoesNotFitKeepsThePreviousFile) {
    // 40 values of 3000 bytes in the ordinary store export as hex at about three characters per
    // byte, roughly 360000 characters, which cannot fit on the 256 KiB mount.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(store_->WriteValue(kRoot + "\\Tasks\\" + std::to_string(i), "Data",
                                       RegValue::Binary(std::string(3000, 'd'))));
    const std::string file = mount_ + "/backup.reg";
    std::ofstream(file) << "the previous backup";
    std::string error = BackupSettingsToFile(file, *store_);
    EXPECT_NE(error.find(file), std::string::npos) << error;
    // The failed backup leaves the previous file's text as it was.
    EXPECT_EQ(FileText(file), "the previous backup");
    EXPECT_EQ(EntryCount(mount_), 1u);  // no temporary left
}

}  // namespace
}  // namespace qb
