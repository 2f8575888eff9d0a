// The ZIP writer, checked by real archivers: every archive we write must pass
// `unzip -t` and `7z t` and give back the exact bytes, names and times we put in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/FileUtils.h"
#include "zip/ZipWriter.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Outcome of one shell command: status starts at -1 and stays there when the pipe cannot be
// opened, so a missing shell never reads as success.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs the command through the shell with stderr joined to stdout, so tool error messages end up
// in the output that failing expectations print. The C.UTF-8 locale keeps zipinfo's labels in the
// English wording the parser below looks for, and lets non-ASCII entry names pass through.
CommandResult Shell(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen(("LC_ALL=C.UTF-8 " + command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    // The loop reads until fread returns 0. Output of any length is appended in 4096-byte pieces.
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // pclose gives the wait status, not the bare exit code. It is 0 only when the command exited
    // normally with code 0, which is all the callers compare against.
    result.status = ::pclose(pipe);
    return result;
}

// `command -v` succeeds only when the name resolves to something runnable. Tests use this to skip
// checks for archivers that are not installed.
bool HaveTool(const std::string& name) {
    return Shell("command -v " + name).status == 0;
}

// Single quotes make the shell pass paths with spaces or non-ASCII characters, and passwords with
// spaces, as one argument.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// Reads the whole file in binary mode, so archive bytes and extracted content compare byte for
// byte with what was written.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets both access and modification time to whole seconds. AT_SYMLINK_NOFOLLOW would act on a link
// itself rather than its target. ASSERT_EQ returns only from this helper, so a failure here marks
// the test failed but does not stop the caller.
void SetMtime(const std::string& path, std::time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Each test gets a fresh temporary directory with src/ for the input files and out/ for the single
// archive. TearDown removes it all, so tests never see each other's files.
class ZipWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a mutable
        // std::string whose buffer is passed directly.
        std::string tmpl = (fs::temp_directory_path() / "qb-zip-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // The trailing slash lets Src, Archive and the other callers build paths by plain
        // concatenation.
        dir_ = tmpl + "/";
        fs::create_directories(dir_ + "src/sub");
        fs::create_directories(dir_ + "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Src(const std::string& rel) const { return dir_ + "src/" + rel; }
    std::string Archive() const { return dir_ + "out/archive.zip"; }

    // Creates any missing parent folders, writes the content, then stamps the mtime. The default
    // 1700000000 is the time the update tests treat as the archived a.txt's time.
    std::string Make(const std::string& rel, const std::string& content,
                     std::time_t mtime = 1700000000) {
        const std::string path = Src(rel);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        SetMtime(path, mtime);
        return path;
    }

    // Every call builds a new ZipWriter against the same out/archive.zip. A second call therefore
    // updates the archive the first one left, which the update and Zip64 tests depend on. Result
    // and error are copied out even when Write fails, so failure tests can inspect the error code.
    bool WriteArchive(const std::vector<ZipInput>& inputs, ZipWriterSettings settings,
                      ZipWriteResult* resultOut = nullptr, ZipError* errorOut = nullptr,
                      ZipWriterEvents events = {}) {
        ZipWriter writer(std::move(settings));
        ZipWriteResult result;
        ZipError error;
        bool ok = writer.Write(Archive(), inputs, events, result, error);
        if (resultOut) *resultOut = result;
        if (errorOut) *errorOut = error;
        return ok;
    }

    // The archivers accept the archive (with the password when one is given). Info-ZIP's
    // unzip knows no AES; 7-Zip and bsdtar (libarchive) decrypt and check every entry.
    void ExpectArchiversAccept(const std::string& password = {}, bool aes = false) {
        // unzip takes the password with -P. An empty password adds no option at all.
        const std::string pw = password.empty() ? "" : " -P " + Quote(password);
        // Info-ZIP unzip is skipped for AES archives, because it cannot decrypt them.
        if (!aes) {
            CommandResult unzip = Shell("unzip -t -qq" + pw + " " + Quote(Archive()));
            EXPECT_EQ(unzip.status, 0) << unzip.output;
        }
        if (HaveTool("7z")) {
            // 7z gets -p even with an empty password, which gives it the (empty) password instead
            // of letting it prompt.
            CommandResult sevenZip = Shell("7z t -p" + Quote(password) + " " + Quote(Archive()));
            EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
        }
        // bsdtar runs only on unencrypted or AES archives. Archives with traditional encryption
        // are left to unzip and 7z. Extracting every entry to stdout and discarding it makes
        // bsdtar decrypt and check each one.
        if (HaveTool("bsdtar") && (password.empty() || aes)) {
            const std::string passphrase =
                password.empty() ? "" : " --passphrase " + Quote(password);
            CommandResult bsdtar =
                Shell("bsdtar -xOf " + Quote(Archive()) + passphrase + " > /dev/null");
            EXPECT_EQ(bsdtar.status, 0) << bsdtar.output;
        }
    }

    // The entry's bytes as unzip extracts them (7-Zip for AES entries).
    std::string Content(const std::string& name, const std::string& password = {},
                        bool aes = false) {
        // AES entries can only be extracted by 7z here. `e -so` streams the single named entry to
        // stdout.
        if (aes)
            return Shell("7z e -so -p" + Quote(password) + " " + Quote(Archive()) + " " +
                         Quote(name) + " 2>/dev/null")
                .output;
        const std::string pw = password.empty() ? "" : " -P " + Quote(password);
        // `unzip -p` pipes the entry's raw bytes to stdout. The caller compares them exactly, so
        // any diagnostic that reaches the output makes the comparison fail.
        return Shell("unzip -p" + pw + " " + Quote(Archive()) + " " + Quote(name)).output;
    }

    std::string dir_;
};

// The classic end record's entry count and central directory offset: 0xFFFF and
// 0xFFFFFFFF say that the Zip64 end record (which must then be there) holds the values.
struct EndFields {
    // Total entry count from the 16-bit field. It reads 0xFFFF when the real count is in the Zip64
    // end record.
    unsigned count = 0;
    std::uint32_t centralOffset = 0;
    // True only when both the Zip64 end record and its locator signatures occur somewhere in the
    // archive.
    bool zip64End = false;
};

EndFields EndOf(const std::string& bytes) {
    EndFields fields;
    // rfind takes the last end-record signature. In archives produced by this writer only the
    // archive comment follows that record, so stray signature bytes inside entry data cannot be
    // picked instead. The record is at least 22 bytes; anything shorter, or a missing signature,
    // leaves all fields at zero and false.
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > bytes.size()) return fields;
    // Reads one byte as unsigned, so bytes of 0x80 and above do not sign-extend when they are
    // shifted into the little-endian fields.
    auto at = [&](std::size_t pos) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos]));
    };
    // Per the ZIP format, offset 10 of the end record holds the total entry count (2 bytes) and
    // offset 16 the central directory offset (4 bytes), both little-endian.
    fields.count = at(end + 10) | (at(end + 11) << 8);
    fields.centralOffset =
        at(end + 16) | (at(end + 17) << 8) | (at(end + 18) << 16) | (at(end + 19) << 24);
    // A plain search, so it only shows that both signatures are present, not where they sit.
    fields.zip64End = bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos &&
                      bytes.find(std::string("PK\x06\x07", 4)) != std::string::npos;
    return fields;
}

// What the central directory says of each entry, as a real reader (zipinfo, that is
// `unzip -Zv`) understands it, by entry name.
struct EntryFacts {
    std::string method;  // "none (stored)", "deflated", ...
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

// A small state machine over `unzip -Zv` output. A "Central directory entry #" line arms
// expectName, the next real line is taken as the entry name, and labelled lines that follow fill
// that entry until the next header. Entries with the same name would share one map slot.
std::map<std::string, EntryFacts> EntriesAsZipinfoSeesThem(const std::string& archive) {
    std::map<std::string, EntryFacts> entries;
    std::istringstream lines(Shell("unzip -Zv " + Quote(archive)).output);
    std::string line;
    EntryFacts* current = nullptr;
    bool expectName = false;
    // Returns the text after a label with leading spaces skipped, or an empty string when the
    // label is absent, so the checks below treat "not on this line" and "no value" alike.
    auto valueOf = [&](const std::string& label) -> std::string {
        const std::size_t at = line.find(label);
        if (at == std::string::npos) return {};
        const std::size_t start = line.find_first_not_of(' ', at + label.size());
        return start == std::string::npos ? std::string() : line.substr(start);
    };
    while (std::getline(lines, line)) {
        if (line.rfind("Central directory entry #", 0) == 0) {
            expectName = true;
            continue;
        }
        if (expectName) {
            // zipinfo notes the bytes of a data descriptor before the next entry's name.
            if (line.empty() || line[0] == '-' ||
                line.find("preceding this file") != std::string::npos)
                continue;
            // The key is the name with its indentation stripped. current then points into the map,
            // and std::map keeps that pointer valid while further entries are inserted.
            current = &entries[line.substr(line.find_first_not_of(' '))];
            expectName = false;
            continue;
        }
        // Lines before the first entry header, such as the archive summary, are ignored.
        if (!current) continue;
        if (std::string v = valueOf("compression method:"); !v.empty()) current->method = v;
        if (std::string v = valueOf("32-bit CRC value (hex):"); !v.empty())
            current->crc = static_cast<std::uint32_t>(std::stoul(v, nullptr, 16));
        // "uncompressed size:" is tested first because it contains "compressed size:". With the
        // order swapped, the compressed size would be overwritten by the uncompressed one.
        if (line.find("uncompressed size:") != std::string::npos)
            current->uncompressedSize = std::stoull(valueOf("uncompressed size:"));
        else if (line.find("compressed size:") != std::string::npos)
            current->compressedSize = std::stoull(valueOf("compressed size:"));
    }
    return entries;
}

// The CRC-32 and size of a file, by zlib: a reckoning of its own, not the writer's.
std::pair<std::uint32_t, std::uint64_t> CrcAndSizeOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A 4 MiB buffer keeps multi-gigabyte files out of memory. The final short read is handled
    // through gcount, and the loop ends when the stream fails at end of file.
    std::vector<char> block(4 << 20);
    // crc32(0, nullptr, 0) gives zlib's starting CRC value. An empty file therefore yields that
    // value with size 0.
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
        size += n;
    }
    return {static_cast<std::uint32_t>(crc), size};
}

// Text that deflates well, different in every line.
std::string Prose(std::size_t size, unsigned seed) {
    static const char* const words[] = {"archive", "backup", "folder", "entry", "level",
                                        "storage", "copy",   "task",   "run",   "index"};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[random() % 10];
        text += random() % 8 == 0 ? ".\n" : " ";
        if (random() % 16 == 0) text += std::to_string(random() % 100000) + " ";
    }
    text.resize(size);
    return text;
}

// Only the low byte of each mt19937 draw is used. Fixed seeds make a failing case repeat the same
// data on every run, and the result does not deflate to less than its size.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// --- a fixture tree in every form the writer offers --------------------------------

struct FormCase {
    // Becomes the test name through the name generator of INSTANTIATE_TEST_SUITE_P.
    const char* label;
    int level;
    const char* password;
    bool forceZip64;
    // Applies only when the password is non-empty. Cases with an empty password write unencrypted
    // archives whatever this says.
    ZipEncryption encryption = ZipEncryption::Traditional;
};

class ZipWriterFormTest : public ZipWriterTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ZipWriterFormTest, RealArchiversAcceptAndExtractTheSameBytes) {
    const FormCase& form = GetParam();
    std::string text;
    // Forty thousand numbered lines, about 880 KB, that deflate well and differ in every line.
    for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + " of the report\n";
    const std::string binary = RandomBytes(700000, 7);  // several read blocks, incompressible
    // The tree covers text, an empty file, a folder entry (source and name both end in '/'),
    // incompressible binary data in a subfolder, and a name with non-ASCII letters and CJK
    // characters.
    const std::vector<ZipInput> inputs = {
        {Make("report.txt", text, 1600000000), "report.txt"},
        {Make("empty.dat", ""), "empty.dat"},
        {Src("sub/"), "sub/"},
        {Make("sub/random.bin", binary), "sub/random.bin"},
        {Make("sub/Grüße 名前.txt", "non-ASCII name\n"), "sub/Grüße 名前.txt"},
    };
    // Must come after the files are made inside sub, because creating them updates the folder's
    // mtime. Setting it earlier would be overwritten before the archive is written.
    SetMtime(Src("sub"), 1650000000);
    std::vector<int> percents;
    ZipWriterEvents events;
    // Records each percentage. Returning true lets the write go on; the cancel test shows that
    // false stops it.
    events.percentDone = [&](int percent) {
        percents.push_back(percent);
        return true;
    };
    ZipWriterSettings settings;
    settings.level = form.level;
    settings.password = form.password;
    settings.forceZip64 = form.forceZip64;
    settings.encryption = form.encryption;
    // Only a non-empty password with Aes256 gives an AES archive. The AES form is decided here
    // once, since it chooses which archivers can read the result.
    const bool aes = form.encryption == ZipEncryption::Aes256 && *form.password != 0;
    if (aes && !HaveTool("7z")) GTEST_SKIP() << "7z is not installed";
    ZipWriteResult result;
    ZipError error;
    ASSERT_TRUE(WriteArchive(inputs, settings, &result, &error, events)) << error.Describe();
    // Five entries: the folder counts as one, and the empty file is written like any other entry.
    EXPECT_EQ(result.entriesWritten, 5);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Progress must never go back and must end at exactly 100.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    ExpectArchiversAccept(form.password, aes);
    EXPECT_EQ(Content("report.txt", form.password, aes), text);
    EXPECT_EQ(Content("sub/random.bin", form.password, aes), binary);
    EXPECT_EQ(Content("empty.dat", form.password, aes), "");

    // Every archive ends with our comment.
    const std::string bytes = ReadAll(Archive());
    // The writer's fixed archive comment is the last thing in the file, since no other comment is
    // set here.
    const std::string comment = QuillbarrowArchiveComment();
    EXPECT_EQ(bytes.substr(bytes.size() - comment.size()), comment);
    EXPECT_EQ(comment.rfind("Created with Quillbarrow ", 0), 0u);
    // With Zip64 forced every field says "see the Zip64 record", so the archivers above
    // could only have read the right bytes from the Zip64 records.
    const EndFields end = EndOf(bytes);
    // Without forced Zip64, five small entries need no Zip64 records, so zip64End, the 0xFFFFFFFF
    // offset marker and the 0xFFFF count must appear together and only in the forced forms.
    EXPECT_EQ(end.zip64End, form.forceZip64);
    EXPECT_EQ(end.centralOffset == 0xFFFFFFFFu, form.forceZip64);
    EXPECT_EQ(end.count, form.forceZip64 ? 0xFFFFu : 5u);

    // 7-Zip honours the UTF-8 flag and restores the DOS times of files and folders.
    if (!HaveTool("7z")) GTEST_SKIP() << "7z is not installed";
    const std::string unpacked = dir_ + "unpacked/";
    CommandResult x = Shell("7z x -y -p" + Quote(form.password) + " -o" + Quote(unpacked) + " " +
                            Quote(Archive()));
    ASSERT_EQ(x.status, 0) << x.output;
    EXPECT_EQ(ReadAll(unpacked + "sub/Grüße 名前.txt"), "non-ASCII name\n");
    struct stat st {};
    ASSERT_EQ(::stat((unpacked + "report.txt").c_str(), &st), 0);
    // DOS times count in two-second steps. Both stamped times are even numbers of seconds, so they
    // must come back exactly.
    EXPECT_EQ(st.st_mtime, 1600000000);
    ASSERT_EQ(::stat((unpacked + "sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mtime, 1650000000);
}

// Covers levels 0, 1, 6, 7 and 9, traditional and AES encryption over stored and deflated data,
// and forced Zip64 records alone and combined with each cipher.
INSTANTIATE_TEST_SUITE_P(
    Forms, ZipWriterFormTest,
    ::testing::Values(FormCase{"Stored", 0, "", false}, FormCase{"Fastest", 1, "", false},
                      FormCase{"Maximum", 9, "", false},
                      FormCase{"EncryptedStored", 0, "s3cret pw", false},
                      FormCase{"EncryptedDeflated", 7, "s3cret pw", false},
                      FormCase{"Zip64Records", 6, "", true},
                      FormCase{"Zip64RecordsEncrypted", 6, "pw", true},
                      FormCase{"AesStored", 0, "s3cret pw", false, ZipEncryption::Aes256},
                      FormCase{"AesDeflated", 7, "s3cret pw", false, ZipEncryption::Aes256},
                      FormCase{"Zip64RecordsAes", 6, "pw", true, ZipEncryption::Aes256}),
    [](const auto& info) { return std::string(info.param.label); });

// Traditional encryption only: the wrong password must fail the test, the right one must return
// the text, and the plain text must not occur anywhere in the file.
TEST_F(ZipWriterTest, WrongPasswordIsRefusedByTheArchiver) {
    ZipWriterSettings settings;
    settings.password = "right";
    settings.encryption = ZipEncryption::Traditional;
    ASSERT_TRUE(WriteArchive({{Make("a.txt", "secret text"), "a.txt"}}, settings));
    EXPECT_NE(Shell("unzip -t -qq -P wrong " + Quote(Archive())).status, 0);
    EXPECT_EQ(Content("a.txt", "right"), "secret text");
    // The data is not there in the clear.
    EXPECT_EQ(ReadAll(Archive()).find("secret text"), std::string::npos);
}

// AES entries carry an authentication code: a wrong password and a changed byte are
// both errors for the archivers, never garbage passed off as the file.
TEST_F(ZipWriterTest, AesEntriesRefuseAWrongPasswordAndChangedBytes) {
    // Both 7z and bsdtar are needed, since each must reject the wrong password and the changed
    // byte separately.
    if (!HaveTool("7z") || !HaveTool("bsdtar")) GTEST_SKIP() << "7z or bsdtar is not installed";
    ZipWriterSettings settings;
    settings.password = "right";
    settings.level = 0;  // stored: the plain text would show if it were not encrypted
    // A 5000-byte run of one letter. Any 64-byte run of it left in the archive would show that the
    // data was stored unencrypted.
    const std::string text(5000, 'q');
    // settings.encryption is left at its default. The checks below expect AES entries from it.
    ASSERT_TRUE(WriteArchive({{Make("a.txt", text), "a.txt"}}, settings));
    std::string bytes = ReadAll(Archive());
    EXPECT_EQ(bytes.find(std::string(64, 'q')), std::string::npos);
    // Method 99 with the AE-2 extra field (vendor "AE", AES-256).
    EXPECT_NE(bytes.find(std::string("\x01\x99\x07\x00\x02\x00"
                                     "AE\x03\x00\x00",
                                     11)),
              std::string::npos);
    // The right password must pass every archiver that reads AES. Each archiver then runs alone
    // with a wrong one and must exit non-zero.
    ExpectArchiversAccept("right", true);
    EXPECT_NE(Shell("7z t -pwrong " + Quote(Archive())).status, 0);
    EXPECT_NE(Shell("bsdtar -xOf " + Quote(Archive()) + " --passphrase wrong > /dev/null").status,
              0);

    // One byte in the middle of the encrypted data changed.
    const std::size_t middle = bytes.find("a.txt") + 5 + 9 + 18 + 2500;
    // Flips one bit. The size and headers stay valid, so only the authentication check can catch
    // the change.
    bytes[middle] = char(bytes[middle] ^ 0x20);
    // Overwrites the archive in place with the changed bytes. Both archivers must now refuse it
    // even with the right password.
    std::ofstream(Archive(), std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_NE(Shell("7z t -pright " + Quote(Archive())).status, 0);
    EXPECT_NE(Shell("bsdtar -xOf " + Quote(Archive()) + " --passphrase right > /dev/null").status,
              0);
}

TEST_F(ZipWriterTest, SymbolicLinkIsStoredAsALinkNotFollowed) {
    Make("target.txt", "the target");
    // A relative link whose target sits beside it. Only the link is archived, not target.txt.
    ASSERT_EQ(::symlink("target.txt", Src("link").c_str()), 0);
    ASSERT_TRUE(WriteArchive({{Src("link"), "link"}}, {}));
    ExpectArchiversAccept();
    const std::string unpacked = dir_ + "unpacked";
    ASSERT_EQ(Shell("unzip -qq " + Quote(Archive()) + " -d " + Quote(unpacked)).status, 0);
    // After extraction the entry must be a link again with the same target text, not a copy of the
    // target's contents.
    EXPECT_EQ(fs::read_symlink(unpacked + "/link"), "target.txt");
}

// --- Zip64 by count -------------------------------------------------------------------

TEST_F(ZipWriterTest, SeventyThousandEntriesGetZip64CountRecords) {
    // One tiny file under 70000 different names keeps the test fast while going past the 65535
    // entries that the classic end record's 16-bit count can hold.
    const std::string file = Make("small.txt", "x");
    std::vector<ZipInput> inputs;
    constexpr int kCount = 70000;
    for (int i = 0; i < kCount; ++i) inputs.push_back({file, "d/f" + std::to_string(i) + ".txt"});
    ZipWriterSettings settings;
    settings.level = 0;
    ZipWriteResult result;
    ASSERT_TRUE(WriteArchive(inputs, settings, &result));
    EXPECT_EQ(result.entriesWritten, kCount);
    ExpectArchiversAccept();
    // `unzip -Z1` prints one name per line, so the line count is the entry count.
    CommandResult list = Shell("unzip -Z1 " + Quote(Archive()) + " | wc -l");
    EXPECT_EQ(std::stoi(list.output), kCount);
    const EndFields end = EndOf(ReadAll(Archive()));
    EXPECT_TRUE(end.zip64End);
    EXPECT_EQ(end.count, 0xFFFFu);

    // Updating the archive reads the Zip64 end records back and keeps every entry.
    ASSERT_TRUE(WriteArchive({{Make("extra.txt", "more"), "extra.txt"}}, settings, &result));
    EXPECT_EQ(result.entriesKept, kCount);
    EXPECT_EQ(std::stoi(Shell("unzip -Z1 " + Quote(Archive()) + " | wc -l").output), kCount + 1);
    EXPECT_EQ(Content("extra.txt"), "more");
}

// --- data that does not shrink is stored ---------------------------------------------------

TEST_F(ZipWriterTest, IncompressibleDataIsStoredAndTheRestDeflated) {
    // stored says whether the writer is expected to choose the stored method for that content at
    // level 6.
    struct MethodCase {
        const char* name;
        std::string content;
        bool stored;
    };
    const std::vector<MethodCase> cases = {
        {"photo.jpg", RandomBytes(700000, 1), true},
        {"small.bin", RandomBytes(3000, 2), true},
        {"one.txt", "x", true},
        {"empty.dat", "", true},
        {"report.txt", Prose(100000, 3), false},
        // Starts like a photo but is mostly text: the start alone must not decide.
        {"mixed.bin", RandomBytes(40000, 4) + Prose(300000, 5), false},
        // Larger than the writer reads in one piece, so streamed.
        {"video.mp4", RandomBytes(9 << 20, 6), true},
        {"large.log", Prose(9 << 20, 7), false},
    };
    std::vector<ZipInput> inputs;
    // Every case is archived under its own file name, so zipinfo's facts can be looked up by the
    // same name.
    for (const MethodCase& c : cases) inputs.push_back({Make(c.name, c.content), c.name});

    for (const char* password : {"", "pw"}) {
        SCOPED_TRACE(password);
        // The archive is removed before each password, so each pass writes a new archive rather
        // than updating the previous one.
        fs::remove(Archive());
        ZipWriterSettings settings;
        settings.level = 6;
        settings.password = password;
        settings.encryption = ZipEncryption::Traditional;  // zipinfo reads its CRC and method
        ZipError error;
        ASSERT_TRUE(WriteArchive(inputs, settings, nullptr, &error)) << error.Describe();
        ExpectArchiversAccept(password);
        // Traditional encryption puts a 12-byte header before each entry's data, so a stored
        // encrypted entry is 12 bytes larger than its file. For example, small.bin becomes 3012
        // bytes.
        const std::size_t cipherHeader = std::string(password).empty() ? 0 : 12;
        std::map<std::string, EntryFacts> facts = EntriesAsZipinfoSeesThem(Archive());
        for (const MethodCase& c : cases) {
            SCOPED_TRACE(c.name);
            const EntryFacts& entry = facts[c.name];
            // The CRC and size come from zlib reading the source file, so they are checked against
            // the writer's own values, not taken from them.
            const auto [crc, size] = CrcAndSizeOf(Src(c.name));
            EXPECT_EQ(entry.method, c.stored ? "none (stored)" : "deflated");
            EXPECT_EQ(entry.crc, crc);
            EXPECT_EQ(entry.uncompressedSize, size);
            if (c.stored)
                EXPECT_EQ(entry.compressedSize, size + cipherHeader);
            else
                EXPECT_LT(entry.compressedSize, size / 2);
            // EXPECT_TRUE on == keeps a mismatch of several megabytes from being printed in full.
            EXPECT_TRUE(Content(c.name, password) == c.content);
        }
    }
}

// --- Zip64 by size --------------------------------------------------------------------------

// Sparse files are read hole by hole: every layout of holes and data must come out
// byte for byte, in one piece and streamed.
TEST_F(ZipWriterTest, SparseFilesComeOutWithTheirHolesAsZeros) {
    struct Piece {
        std::uint64_t offset;
        std::size_t size;
    };
    // size is the final file length. data lists the only ranges that hold written bytes;
    // everything else is a hole that reads as zeros.
    struct SparseCase {
        const char* name;
        std::uint64_t size;
        std::vector<Piece> data;
    };
    // The layouts are holes between data ranges, data ending exactly at end of file (offset 12 MiB
    // minus 10 with 10 bytes), a leading hole, a trailing hole left by ftruncate, a file with no
    // data at all, and a small file.
    const std::vector<SparseCase> cases = {
        {"holes-between.img",
         12 << 20,
         {{0, 5000}, {(6 << 20) + 123, 70000}, {(12 << 20) - 10, 10}}},
        {"hole-first.img", 12 << 20, {{(9 << 20) + 1, 300000}}},
        {"hole-last.img", 12 << 20, {{4096, 1 << 20}}},
        {"all-hole.img", 12 << 20, {}},
        {"small.img", 200000, {{100, 100}, {150000, 4096}}},
    };
    std::vector<ZipInput> inputs;
    for (const SparseCase& c : cases) {
        const std::string path = Src(c.name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        for (const Piece& piece : c.data) {
            // Seeding with the offset gives each piece different bytes. In all-hole.img no piece
            // is ever written.
            const std::string bytes = RandomBytes(piece.size, static_cast<unsigned>(piece.offset));
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(piece.offset)),
                      static_cast<ssize_t>(bytes.size()));
        }
        // ftruncate extends the file to its full length without writing. Any range never written
        // by pwrite stays a hole, including the tail of hole-last.img past 4096 + 1 MiB.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
        ASSERT_EQ(::close(fd), 0);
        inputs.push_back({path, c.name});
    }
    for (int level : {0, 6}) {
        SCOPED_TRACE(level);
        fs::remove(Archive());
        ZipWriterSettings settings;
        settings.level = level;
        ZipError error;
        ASSERT_TRUE(WriteArchive(inputs, settings, nullptr, &error)) << error.Describe();
        ExpectArchiversAccept();
        for (const SparseCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The expected bytes are the file as the kernel reads it, holes as zeros. This checks
            // that the writer turns holes back into zeros, at level 0 and level 6.
            EXPECT_TRUE(Content(c.name) == ReadAll(Src(c.name)));
        }
    }
}

// The CRC-32 of `count` zero bytes after `crc`, without reading gigabytes of them.
std::uint32_t CrcAfterZeros(std::uint32_t crc, std::uint64_t count) {
    // The CRC of one MiB of zeros is computed once. crc32_combine then appends it as often as
    // needed without touching the bytes again.
    static const std::vector<Bytef> zeros(1 << 20, 0);
    static const uLong block = crc32(0, zeros.data(), static_cast<uInt>(zeros.size()));
    uLong result = crc;
    // Whole MiB blocks are combined first, then the remaining count under 1 MiB is run through
    // crc32 directly. For example, 2.5 MiB of zeros gives two combines and a 0.5 MiB tail.
    for (; count >= zeros.size(); count -= zeros.size())
        result = crc32_combine(result, block, static_cast<z_off_t>(zeros.size()));
    return static_cast<std::uint32_t>(crc32(result, zeros.data(), static_cast<uInt>(count)));
}

// Archiving a file over 4 GiB. unzip takes about 20 s of CPU to test 4 GiB, and the
// deflated case costs twice the stored one, so only the stored case (which also puts
// the central directory past 4 GiB) runs by default; QB_TEST_ZIP_ALL_LEVELS=1 adds the
// deflated one.
class ZipWriterLargeFileTest : public ZipWriterTest, public ::testing::WithParamInterface<int> {};

TEST_P(ZipWriterLargeFileTest, FileOverFourGiBPassesTheArchivers) {
    // Level 0 always runs. Level 6 runs only with QB_TEST_ZIP_ALL_LEVELS=1, as the comment above
    // explains.
    const int level = GetParam();
    const char* allLevels = std::getenv("QB_TEST_ZIP_ALL_LEVELS");
    if (level != 0 && !(allLevels && std::string(allLevels) == "1"))
        GTEST_SKIP() << "deflating 4 GiB runs only with QB_TEST_ZIP_ALL_LEVELS=1";
    // 4 GiB plus 3 MiB, so the entry size needs more than 32 bits. This forces the writer to use
    // Zip64 sizes.
    constexpr std::uint64_t kSize = (4ull << 30) + (3 << 20);
    // The archive of the stored file is as large as the file; deflated, it is small.
    const std::uint64_t needed = (level == 0 ? kSize : 0) + (256ull << 20);
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(dir_.c_str(), &volume), 0);
    // f_bavail times f_frsize is the space an unprivileged process may still use. A stored archive
    // copies the full 4 GiB plus, so without enough space the test is skipped rather than failed.
    const std::uint64_t available = std::uint64_t{volume.f_bavail} * volume.f_frsize;
    if (available < needed)
        GTEST_SKIP() << "needs " << (needed >> 20) << " MiB free in " << dir_ << ", only "
                     << (available >> 20) << " MiB are";

    // A sparse file with real data at its start, in its middle and at its end.
    const std::string path = Src("disk.img");
    const std::string data = RandomBytes(1 << 20, 9);
    // The expected CRC is built along the way from the three data ranges and the zero runs between
    // them. The 4 GiB file is never read.
    std::uint32_t crc = 0;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::uint64_t end = 0;
        // Data goes at the start, exactly in the middle (2 GiB plus 1.5 MiB) and in the last MiB.
        // The file then reaches kSize with no trailing hole and needs no ftruncate.
        for (std::uint64_t offset : {std::uint64_t{0}, kSize / 2, kSize - data.size()}) {
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
                      static_cast<ssize_t>(data.size()));
            // end is where the previous range stopped, so offset minus end is the hole before this
            // range. For the first range it is 0 - 0, no zeros at all.
            crc = CrcAfterZeros(crc, offset - end);
            crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data.data()),
                                                   static_cast<uInt>(data.size())));
            end = offset + data.size();
        }
        ASSERT_EQ(::close(fd), 0);
        // Confirms that the file ends exactly at kSize, where the last range was written.
        ASSERT_EQ(fs::file_size(path), kSize);
    }
    ZipWriterSettings settings;
    settings.level = level;
    ZipError error;
    ASSERT_TRUE(WriteArchive({{path, "disk.img"}}, settings, nullptr, &error)) << error.Describe();
    ExpectArchiversAccept();
    // zipinfo's CRC and sizes for the one entry are compared with the values computed during
    // setup.
    const EntryFacts entry = EntriesAsZipinfoSeesThem(Archive())["disk.img"];
    EXPECT_EQ(entry.crc, crc);
    EXPECT_EQ(entry.uncompressedSize, kSize);
    EXPECT_EQ(entry.method, level == 0 ? "none (stored)" : "deflated");
    if (level == 0)
        EXPECT_EQ(entry.compressedSize, kSize);
    else
        EXPECT_LT(entry.compressedSize, 64u << 20);
}

INSTANTIATE_TEST_SUITE_P(Levels, ZipWriterLargeFileTest, ::testing::Values(0, 6),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("Stored")
                                                    : std::string("Deflated");
                         });

// --- update and replace -----------------------------------------------------------------

struct UpdateCase {
    const char* label;
    ZipUpdateMode mode;
    std::time_t newMtime;  // of the changed a.txt; the archived one has 1700000000
    // Whether the new a.txt should replace the archived one under this mode.
    bool replaced;
};

class ZipWriterUpdateTest : public ZipWriterTest,
                            public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(ZipWriterUpdateTest, ExistingEntriesAreKeptOrReplacedByTheMode) {
    const UpdateCase& c = GetParam();
    struct Cipher {
        const char* password;
        ZipEncryption encryption;
    };
    // The first combination has an empty password, so it writes an unencrypted archive even though
    // Aes256 is set. The other two combinations cover traditional and AES encryption.
    for (const Cipher& cipher :
         {Cipher{"", ZipEncryption::Aes256}, Cipher{"pw", ZipEncryption::Traditional},
          Cipher{"pw", ZipEncryption::Aes256}}) {
        const std::string password = cipher.password;
        const bool aes = cipher.encryption == ZipEncryption::Aes256 && !password.empty();
        SCOPED_TRACE(password + (aes ? " AES" : ""));
        // The AES combination is skipped, not failed, when 7z is missing, because only 7z can
        // extract it here.
        if (aes && !HaveTool("7z")) continue;
        fs::remove(Archive());
        ZipWriterSettings first;
        first.password = password;
        first.encryption = cipher.encryption;
        ASSERT_TRUE(WriteArchive({{Make("a.txt", "old a", 1700000000), "a.txt"},
                                  {Make("b.txt", "old b", 1700000000), "b.txt"},
                                  {Src("sub/"), "sub/"}},
                                 first));
        // The second write keeps the first password and cipher, so new entries can be read with
        // the same password as the kept ones.
        ZipWriterSettings second = first;
        second.updateMode = c.mode;
        second.level = 0;  // kept entries stay deflated, new ones are stored: both must read
        ZipWriteResult result;
        ZipError error;
        ASSERT_TRUE(WriteArchive(
            {{Make("a.txt", "new a", c.newMtime), "a.txt"}, {Make("c.txt", "new c"), "c.txt"}},
            second, &result, &error))
            << error.Describe();
        // When replaced, a and c are written and b and sub kept (2 and 2). Otherwise only c is
        // written, and a, b and sub are kept (1 and 3).
        EXPECT_EQ(result.entriesWritten, c.replaced ? 2 : 1);
        EXPECT_EQ(result.entriesKept, c.replaced ? 2 : 3);
        ExpectArchiversAccept(password, aes);
        EXPECT_EQ(Content("a.txt", password, aes), c.replaced ? "new a" : "old a");
        EXPECT_EQ(Content("b.txt", password, aes), "old b");
        EXPECT_EQ(Content("c.txt", password, aes), "new c");
        // Each name once: a replaced entry leaves no shadow behind.
        EXPECT_EQ(std::stoi(Shell("unzip -Z1 " + Quote(Archive()) + " | wc -l").output), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ZipWriterUpdateTest,
    ::testing::Values(
        UpdateCase{"UpdateNewerFileReplaces", ZipUpdateMode::Update, 1700000100, true},
        UpdateCase{"UpdateSameTimeKeeps", ZipUpdateMode::Update, 1700000000, false},
        UpdateCase{"UpdateOlderFileKeeps", ZipUpdateMode::Update, 1600000000, false},
        UpdateCase{"ReplaceOlderFileReplaces", ZipUpdateMode::Replace, 1600000000, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The archive switches from forced Zip64 to none and back. Kept entries must stay readable as
// their directory records change between the classic and Zip64 forms.
TEST_F(ZipWriterTest, UpdatingAZip64ArchiveKeepsItReadable) {
    ZipWriterSettings settings;
    settings.forceZip64 = true;
    ASSERT_TRUE(WriteArchive({{Make("a.txt", "a"), "a.txt"}, {Src("sub/"), "sub/"}}, settings));
    settings.forceZip64 = false;
    ZipWriteResult result;
    ZipError error;
    ASSERT_TRUE(WriteArchive({{Make("b.txt", "b"), "b.txt"}}, settings, &result, &error))
        << error.Describe();
    EXPECT_EQ(result.entriesKept, 2);
    ExpectArchiversAccept();
    EXPECT_EQ(Content("a.txt"), "a");
    // Without force, an archive this small has its Zip64 end records dropped on update.
    EXPECT_FALSE(EndOf(ReadAll(Archive())).zip64End);

    // And back: kept entries get Zip64 fields in the directory where their own local
    // headers have none.
    settings.forceZip64 = true;
    ASSERT_TRUE(WriteArchive({{Make("c.txt", "c"), "c.txt"}}, settings, &result, &error))
        << error.Describe();
    EXPECT_EQ(result.entriesKept, 3);
    ExpectArchiversAccept();
    EXPECT_EQ(Content("b.txt"), "b");
    EXPECT_TRUE(EndOf(ReadAll(Archive())).zip64End);
}

// --- failures never damage the old archive -----------------------------------------------

TEST_F(ZipWriterTest, FailureLeavesTheOldArchiveAndNoTemporaryFile) {
    // The archive that every failing write below must leave byte for byte unchanged.
    ASSERT_TRUE(WriteArchive({{Make("a.txt", "a"), "a.txt"}}, {}));
    const std::string before = ReadAll(Archive());

    struct FailureCase {
        const char* label;
        std::vector<ZipInput> inputs;
        int code;
    };
    const std::vector<FailureCase> cases = {
        {"missing source", {{Make("b.txt", "b"), "b.txt"}, {Src("gone.txt"), "gone.txt"}}, ENOENT},
        {"folder named as file", {{Src("sub"), "sub"}}, EISDIR},
        {"file named as folder", {{Make("c.txt", "c"), "c.txt/"}}, ENOTDIR},
        {"parent step", {{Make("d.txt", "d"), "../d.txt"}}, EINVAL},
        {"absolute name", {{Make("d.txt", "d"), "/etc/d.txt"}}, EINVAL},
        {"empty component", {{Make("d.txt", "d"), "x//d.txt"}}, EINVAL},
        {"empty name", {{Make("d.txt", "d"), ""}}, EINVAL},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        ZipError error;
        EXPECT_FALSE(WriteArchive(c.inputs, {}, nullptr, &error));
        EXPECT_EQ(error.code, c.code) << error.Describe();
        EXPECT_FALSE(error.Describe().empty());
        // The old archive must stay unchanged. out/ must hold exactly one entry, archive.zip, so
        // no partial or temporary file is left behind.
        EXPECT_EQ(ReadAll(Archive()), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "out"), fs::directory_iterator()), 1);
    }
}

TEST_F(ZipWriterTest, FullDiskLeavesTheOldArchiveAndNoTemporaryFile) {
    ASSERT_TRUE(WriteArchive({{Make("a.txt", "a"), "a.txt"}}, {}));
    const std::string before = ReadAll(Archive());
    const std::string big = Make("big.bin", RandomBytes(3 << 20, 5));
    // A file size limit refuses the bytes the way a full disk does.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes writes past the limit fail with EFBIG instead of killing the test
    // process.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // 1 MiB is below the 3 MiB of random data, which will not compress below the limit.
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    ZipError error;
    const bool written = WriteArchive({{big, "big.bin"}}, {}, nullptr, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error.code, EFBIG) << error.Describe();
    EXPECT_EQ(ReadAll(Archive()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "out"), fs::directory_iterator()), 1);
}

TEST_F(ZipWriterTest, DamagedExistingArchiveIsRefusedAndLeftAlone) {
    ASSERT_TRUE(WriteArchive({{Make("a.txt", RandomBytes(5000, 1)), "a.txt"}}, {}));
    const std::string good = ReadAll(Archive());
    struct DamageCase {
        const char* label;
        std::string bytes;
    };
    // Cutting 30 bytes from the end removes the end of the end record. A reader can no longer find
    // a complete record there.
    std::string truncated = good.substr(0, good.size() - 30);
    std::string badDirectory = good;
    // Changes the third byte of the first central directory signature, so the directory no longer
    // starts where the end record points.
    badDirectory[good.find("PK\x01\x02") + 2] = 'X';
    std::string headerless = good;
    // Changes the third byte of the first local header signature at the start of the file, while
    // the central directory still points there.
    headerless[2] = 'X';
    const std::vector<DamageCase> cases = {{"not a zip", "just some text"},
                                           {"empty", ""},
                                           {"truncated end", truncated},
                                           {"bad directory", badDirectory},
                                           {"local header gone", headerless}};
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each damaged form replaces the archive before the attempt. The writer must refuse with
        // EBADMSG and leave these exact bytes in place.
        std::ofstream(Archive(), std::ios::binary | std::ios::trunc) << c.bytes;
        ZipError error;
        EXPECT_FALSE(WriteArchive({{Make("b.txt", "b"), "b.txt"}}, {}, nullptr, &error));
        EXPECT_EQ(error.code, EBADMSG) << error.Describe();
        EXPECT_EQ(ReadAll(Archive()), c.bytes);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "out"), fs::directory_iterator()), 1);
    }
}

TEST_F(ZipWriterTest, CancelStopsTheArchiveAndLeavesNothing) {
    // b.txt is 900000 random bytes, large enough that progress passes 50 percent while b.txt is
    // still being written.
    const std::vector<ZipInput> inputs = {{Make("a.txt", "a"), "a.txt"},
                                          {Make("b.txt", RandomBytes(900000, 3)), "b.txt"}};
    struct CancelCase {
        const char* label;
        ZipWriterEvents events;
    };
    std::vector<CancelCase> cases(2);
    cases[0].label = "before the second file";
    // Returns true for the first input only, so storing stops just before b.txt.
    cases[0].events.aboutToStore = [](std::size_t index) { return index == 0; };
    cases[1].label = "in the middle of a file";
    // Returns false once progress reaches 50, stopping the write partway through the data.
    cases[1].events.percentDone = [](int percent) { return percent < 50; };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.label);
        ZipError error;
        EXPECT_FALSE(WriteArchive(inputs, {}, nullptr, &error, c.events));
        EXPECT_EQ(error.code, kCopyStopped);
        // No archive existed before, so a cancelled write must leave out/ completely empty, not
        // even a partial archive.
        EXPECT_FALSE(fs::exists(Archive()));
        EXPECT_TRUE(fs::is_empty(dir_ + "out"));
    }
}

TEST_F(ZipWriterTest, DuplicateNameIsStoredOnceAndTold) {
    std::vector<std::string> messages;
    ZipWriterEvents events;
    // Collects only the subject of each message. The test expects exactly one, naming the source
    // of the second x.txt.
    events.message = [&](const std::string& subject, const std::string&) {
        messages.push_back(subject);
    };
    ZipWriteResult result;
    ASSERT_TRUE(WriteArchive(
        {{Make("one/x.txt", "first"), "x.txt"}, {Make("two/x.txt", "second"), "x.txt"}}, {},
        &result, nullptr, events));
    // Only the first input given under a name is stored. The later one is reported and skipped,
    // and the entry keeps "first".
    EXPECT_EQ(result.entriesWritten, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], Src("two/x.txt"));
    EXPECT_EQ(Content("x.txt"), "first");
}

TEST_F(ZipWriterTest, InvalidSettingsAreRefused) {
    ZipWriterSettings level;
    // 10 is outside the 0 to 9 range that the form cases use.
    level.level = 10;
    ZipWriterSettings comment;
    // 70000 bytes does not fit the ZIP format's 16-bit archive comment length, which allows at
    // most 65535.
    comment.comment.assign(70000, 'c');
    for (const ZipWriterSettings& settings : {level, comment}) {
        ZipError error;
        EXPECT_FALSE(WriteArchive({{Make("a.txt", "a"), "a.txt"}}, settings, nullptr, &error));
        EXPECT_EQ(error.code, EINVAL);
        // Settings are refused before any file is created, so no archive may exist afterwards.
        EXPECT_FALSE(fs::exists(Archive()));
    }
}

}  // namespace
}  // namespace qb
