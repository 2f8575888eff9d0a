/*
 * Turns the settings store into text in the registry editor's REGEDIT4 format and reads such text
 * back into it. Export walks a key tree inside one store transaction and writes the result through
 * a temporary file that is renamed over the target. Import has three phases: RegFileParser turns
 * the whole text into a list of changes, or a single error with no changes; every change is then
 * checked to lie below the allowed key; only then are all changes applied in one transaction,
 * rolled back at the first failure. Backup and restore add file-name checks and fixed user
 * messages around these.
 */
#include "model/settings/SettingsMaintenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/Text.h"
#include "model/settings/SafeRegistry.h"

namespace qb {

// The file name offered for a settings backup.
const char* const kSettingsBackupFileName = "Quillbarrow Settings Backup.reg";

namespace {

// Every exported header starts with this root, and the parser accepts only keys below it, compared
// without regard to ASCII case.
const char* const kRootName = "HKEY_CURRENT_USER";
// Export writes CR LF line ends; the parser counts a CR as a blank, so LF-only files read the
// same.
const char* const kCrLf = "\r\n";
// Binary data wraps after every 25th byte, the way the registry editor's files look.
constexpr std::size_t kHexBytesPerLine = 25;
// A settings tree of thousands of tasks stays far below this; larger is not our file.
constexpr off_t kMaxImportSize = 256 * 1024 * 1024;
// The program's own keys are a few levels deep; a file nesting keys thousands of levels
// deep is not a settings backup, and such a tree would only burden every later export.
constexpr std::size_t kMaxKeyDepth = 64;

// Changes only the ASCII letters A-Z, so the result does not depend on the locale and bytes of
// other characters pass through unchanged.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Also true for an empty string, which is how a blank file name is caught.
bool IsBlankText(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Returns -1 for any character that is not a hexadecimal digit, which ends the digit loops of the
// parser.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Always two upper-case digits: 10 becomes "0A", 255 becomes "FF".
void AppendHexByte(std::string& out, unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[b >> 4];
    out += digits[b & 0x0F];
}

// ---- export ----------------------------------------------------------------------------

void AppendValueData(std::string& out, const RegValue& value) {
    // A DWord is written only when it holds exactly 4 bytes; a DWord of any other size, and every
    // type not named here, falls through and is written as an empty quoted string.
    switch (value.type) {
        case RegType::String:
            out += '"';
            out += EscapeRegString(value.data);
            out += '"';
            return;
        case RegType::DWord:
            if (value.data.size() == 4) {
                out += "dword:";
                std::uint32_t v = value.AsDWord();
                // Most significant byte first, so 0x12345678 is written as "dword:12345678", the
                // form the parser's dword branch reads back.
                for (int shift = 24; shift >= 0; shift -= 8)
                    AppendHexByte(out, static_cast<unsigned char>(v >> shift));
                return;
            }
            break;
        case RegType::Binary:
            out += "hex:";
            for (std::size_t i = 0; i < value.data.size(); ++i) {
                AppendHexByte(out, static_cast<unsigned char>(value.data[i]));
                // The last byte gets no comma after it, and an empty value is just "hex:".
                if (i + 1 == value.data.size()) break;
                out += ',';
                // A backslash and CR LF follow the comma after the bytes at index 25, 50, 75 and
                // so on; ParseHexBytes reads this continuation back.
                if (i > 0 && i % kHexBytesPerLine == 0) {
                    out += '\\';
                    out += kCrLf;
                }
            }
            return;
        default:
            break;
    }
    out += "\"\"";
}

void ExportRegistryKeyAlone(const std::string& path, SettingsStore& store, std::string& out) {
    // The CR LF before each header leaves a blank line between key blocks.
    out += kCrLf;
    out += '[';
    out += kRootName;
    if (!path.empty()) out += "\\" + path;
    out += ']';
    out += kCrLf;
    for (const std::string& name : store.ValueNames(path)) {
        auto value = store.ReadValue(path, name);
        // A value listed by name but no longer readable is skipped rather than failing the export.
        if (!value) continue;
        // The unnamed value is written as "@", which ParseValue reads back as the empty name.
        out += name.empty() ? "@" : "\"" + EscapeRegString(name) + "\"";
        out += '=';
        AppendValueData(out, *value);
        out += kCrLf;
    }
}

// Each key before its subkeys, subkeys in the store's order. The walk keeps its own stack:
// a store written before nesting was limited may hold keys deeper than the call stack.
void ExportRegistryKey(const std::string& path, SettingsStore& store, std::string& out) {
    // Depth-first, parent first: for a key "a" with subkeys "b" and "c", "c" is pushed before "b",
    // so "b" and its whole subtree are written before "c".
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        std::string key = std::move(pending.back());
        pending.pop_back();
        ExportRegistryKeyAlone(key, store, out);
        std::vector<std::string> subs = store.SubKeys(key);
        for (auto sub = subs.rbegin(); sub != subs.rend(); ++sub)
            pending.push_back(key.empty() ? *sub : key + "\\" + *sub);
    }
}

// Writes to a private temporary file beside the target and renames it into place, so
// that a full disk never leaves a truncated backup over a good one.
// Replacing is only for regular files: renaming over a device or a pipe (as root, over
// /dev/stdout) would destroy it.
std::string WriteFileReplacing(const std::string& fileName, const std::string& data) {
    struct stat existing {};
    // A target that does not exist yet passes; only an existing non-regular file stops the write.
    if (::stat(fileName.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return "not a regular file";
    std::string temp = fileName + ".XXXXXX";
    // mkstemp replaces the X's with a unique suffix in place and opens the new file, which is why
    // temp must stay writable.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::strerror(errno);
    std::size_t done = 0;
    int error = 0;
    // write may store fewer bytes than asked, so the loop resumes at `done`; an interrupted call
    // is retried rather than failing.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename, so the new name never points at a file whose
    // contents are still only in memory.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), fileName.c_str()) != 0) error = errno;
    // On any failure the temporary file is removed and the existing target is left as it was;
    // success returns an empty string.
    if (error) {
        ::unlink(temp.c_str());
        return std::strerror(error);
    }
    return {};
}

// ---- import ----------------------------------------------------------------------------

class RegFileParser {
  public:
    // Keeps a reference to the text, so the parser must not outlive the string it was given.
    explicit RegFileParser(const std::string& text) : t_(text) {}

    RegFileContents Parse() {
        // A UTF-8 byte order mark at the very start is skipped.
        if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        SkipBlanks();
        std::string first = LineText();
        // SkipBlanks does not pass line ends, so the header must be on the first line, after at
        // most blanks; trailing blanks after it are allowed.
        if (first != "REGEDIT4") Fail(1, "the file does not begin with \"REGEDIT4\"");
        NextLine();
        // Each pass handles one logical line; parsers of quoted text and continued hex data move
        // past further lines themselves before NextLine runs.
        while (ok() && !AtEnd()) {
            SkipBlanks();
            if (AtEol()) {
                NextLine();
                continue;
            }
            char c = t_[pos_];
            if (c == '[')
                ParseHeader();
            else if (c == '"' || c == '@')
                ParseValue();
            else if (c != ';')  // a comment line
                Fail(line_, "expected a [key] header or a value");
            NextLine();
        }
        // All or nothing: after an error the caller gets the first error message and no changes at
        // all.
        if (!ok()) out_.changes.clear();
        return std::move(out_);
    }

  private:
    const std::string& t_;
    std::size_t pos_ = 0;
    int line_ = 1;
    RegFileContents out_;
    // False before the first header and after a "[-KEY]" header, so value lines there are
    // rejected.
    bool haveKey_ = false;  // a "[KEY]" header is in force for value lines
    std::string key_;

    bool ok() const { return out_.error.empty(); }
    bool AtEnd() const { return pos_ >= t_.size(); }
    bool AtEol() const { return AtEnd() || t_[pos_] == '\n'; }

    // Carriage returns count as blanks so that CR LF and LF files read alike.
    void SkipBlanks() {
        while (!AtEnd() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\r')) ++pos_;
    }

    void NextLine() {
        while (!AtEnd() && t_[pos_] != '\n') ++pos_;
        if (!AtEnd()) {
            ++pos_;
            ++line_;
        }
    }

    // The rest of the current line without its line end and trailing blanks.
    std::string LineText() const {
        std::size_t end = t_.find('\n', pos_);
        std::string text =
            t_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
        std::size_t last = text.find_last_not_of(" \t\r");
        return last == std::string::npos ? std::string() : text.substr(0, last + 1);
    }

    // Only the first error is kept; returning false lets callers write `return Fail(...)`.
    bool Fail(int line, const std::string& message) {
        if (ok()) out_.error = "line " + std::to_string(line) + ": " + message;
        return false;
    }

    bool ExpectLineEnd() {
        SkipBlanks();
        // True at the line end; otherwise records the error and returns false.
        return AtEol() || Fail(line_, "unexpected text after the value");
    }

    void Add(RegFileChange::Kind kind, int line, std::string name = {}, RegValue value = {}) {
        // Each change takes the key of the header in force, so values belong to the last header
        // above them.
        out_.changes.push_back({kind, line, key_, std::move(name), std::move(value)});
    }

    void ParseHeader() {
        std::string text = LineText();
        // The last "]" closes the header, so a "]" inside a key name is kept as part of it.
        std::size_t close = text.rfind(']');
        if (close == std::string::npos) {
            Fail(line_, "the key header has no closing \"]\"");
            return;
        }
        if (!IsBlankText(text.substr(close + 1))) {
            Fail(line_, "unexpected text after the key header");
            return;
        }
        std::string inner = text.substr(1, close - 1);
        // "[-HKEY_CURRENT_USER\a]" becomes a DeleteKey change for "a"; "[HKEY_CURRENT_USER]" alone
        // maps to the empty key, which may be created but never deleted.
        bool remove = !inner.empty() && inner[0] == '-';
        if (remove) inner.erase(0, 1);
        std::string key;
        if (!MapKey(inner, key)) return;
        if (remove && key.empty()) {
            Fail(line_, "the whole settings store cannot be deleted");
            return;
        }
        key_ = key;
        haveKey_ = !remove;
        Add(remove ? RegFileChange::Kind::DeleteKey : RegFileChange::Kind::CreateKey, line_);
    }

    // "HKEY_CURRENT_USER\a\b" -> "a\b".
    bool MapKey(const std::string& full, std::string& key) {
        std::size_t slash = full.find('\\');
        std::string root = full.substr(0, slash);
        if (AsciiLower(root) != AsciiLower(kRootName))
            return Fail(line_,
                        "only keys below HKEY_CURRENT_USER can be imported, not \"" + full + "\"");
        key = slash == std::string::npos ? std::string() : full.substr(slash + 1);
        while (!key.empty() && key.back() == '\\') key.pop_back();
        if (!key.empty() && key.front() == '\\')
            return Fail(line_, "the key \"" + full + "\" has an empty name in it");
        if (key.find("\\\\") != std::string::npos)
            return Fail(line_, "the key \"" + full + "\" has an empty name in it");
        if (key.find('\0') != std::string::npos)
            return Fail(line_, "the key \"" + full + "\" has a NUL character in it");
        // The depth counts names: 64 names (63 backslashes) pass, 65 fail.
        if (!key.empty() &&
            std::size_t(std::count(key.begin(), key.end(), '\\')) + 1 > kMaxKeyDepth)
            return Fail(
                line_, "the key is nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
        return true;
    }

    void ParseValue() {
        // The change is recorded at the line where the value starts, even when a quoted name or
        // data runs over several lines.
        int line = line_;
        if (!haveKey_) {
            Fail(line, "a value must follow a [key] header");
            return;
        }
        std::string name;
        if (t_[pos_] == '@')
            ++pos_;
        else if (!ParseQuoted(name))
            return;
        if (name.find('\0') != std::string::npos) {
            Fail(line, "the value name has a NUL character in it");
            return;
        }
        SkipBlanks();
        if (AtEnd() || t_[pos_] != '=') {
            Fail(line_, "expected \"=\" after the value name");
            return;
        }
        ++pos_;
        SkipBlanks();
        RegValue value;
        // `"name"=-` deletes that value rather than setting it.
        if (!AtEnd() && t_[pos_] == '-') {
            ++pos_;
            if (ExpectLineEnd()) Add(RegFileChange::Kind::DeleteValue, line, name);
            return;
        }
        if (!ParseData(line, value) || !ExpectLineEnd()) return;
        Add(RegFileChange::Kind::SetValue, line, name, std::move(value));
    }

    // Only the file's text is lowered, so `word` must be given in lower case; "DWORD:" and
    // "Hex(2):" then match.
    bool StartsWithWord(const char* word) const {
        std::size_t n = std::strlen(word);
        return pos_ + n <= t_.size() && AsciiLower(t_.substr(pos_, n)) == word;
    }

    bool ParseData(int line, RegValue& value) {
        if (!AtEnd() && t_[pos_] == '"') {
            value.type = RegType::String;
            return ParseQuoted(value.data);
        }
        if (StartsWithWord("dword:")) {
            pos_ += 6;
            std::uint32_t v = 0;
            int digits = 0;
            for (int d; !AtEnd() && (d = HexDigit(t_[pos_])) >= 0; ++pos_, ++digits)
                v = (v << 4) | static_cast<std::uint32_t>(d);
            // The digits are counted before the check, so "dword:" with none and nine or more
            // digits both fail; "dword:ff" gives 255.
            if (digits == 0 || digits > 8)
                return Fail(line, "a dword value needs 1 to 8 hexadecimal digits");
            value = RegValue::DWord(v);
            return true;
        }
        std::uint32_t type = static_cast<std::uint32_t>(RegType::Binary);
        // "hex(2):" parses the type as hexadecimal, giving 2; plain "hex:" keeps the Binary type.
        if (StartsWithWord("hex(")) {
            pos_ += 4;
            type = 0;
            int digits = 0;
            for (int d; !AtEnd() && (d = HexDigit(t_[pos_])) >= 0; ++pos_, ++digits)
                type = (type << 4) | static_cast<std::uint32_t>(d);
            if (digits == 0 || digits > 8 || !StartsWithWord("):"))
                return Fail(line, "expected hex(N): with a hexadecimal type number");
            pos_ += 2;
        } else if (StartsWithWord("hex:")) {
            pos_ += 4;
        } else {
            return Fail(line, "unknown value data; expected \"text\", dword:, hex: or hex(N):");
        }
        std::string bytes;
        if (!ParseHexBytes(bytes)) return false;
        return MakeTypedValue(line, type, std::move(bytes), value);
    }

    bool MakeTypedValue(int line, std::uint32_t type, std::string bytes, RegValue& value) {
        switch (type) {
            case 1:  // a string
            // Trailing NUL bytes are dropped, so "hex(2):41,00" becomes the string "A".
            case 2:  // an expandable string: the store keeps no separate kind for it
                while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
                value = RegValue::String(std::move(bytes));
                return true;
            case 4:
                if (bytes.size() != 4) return Fail(line, "a hex(4) value needs exactly 4 bytes");
                value = {RegType::DWord, std::move(bytes)};
                return true;
            default:
                // Any other type number, Binary included, keeps its bytes unchanged under that
                // type.
                value = {static_cast<RegType>(type), std::move(bytes)};
                return true;
        }
    }

    // Comma-separated bytes of two hexadecimal digits; a "\" at the end of a line
    // continues the list on the next one, whose leading blanks are skipped.
    bool ParseHexBytes(std::string& bytes) {
        for (;;) {
            SkipBlanks();
            // An empty list is allowed and gives no bytes, and a trailing comma before the line
            // end is accepted.
            if (AtEol()) return true;
            if (t_[pos_] == '\\') {
                ++pos_;
                SkipBlanks();
                // A continuation must end its line; one at the end of the file fails, and one
                // followed by more text on the line fails.
                if (AtEnd()) return Fail(line_, "the value continues past the end of the file");
                if (!AtEol()) return Fail(line_, "unexpected text after a line continuation");
                NextLine();
                continue;
            }
            int high = HexDigit(t_[pos_]);
            if (high < 0) return Fail(line_, "expected a hexadecimal byte");
            ++pos_;
            int low = AtEnd() ? -1 : HexDigit(t_[pos_]);
            if (low >= 0) ++pos_;
            // A single digit is taken as a whole byte: "a" gives 0x0A, the same as "0a".
            bytes += static_cast<char>(low >= 0 ? high * 16 + low : high);
            SkipBlanks();
            if (AtEol()) return true;
            if (t_[pos_] == ',') {
                ++pos_;
            } else if (t_[pos_] != '\\') {
                return Fail(line_, "expected \",\" between hexadecimal bytes");
            }
        }
    }

    // A double-quoted text with \\ and \" escapes. Line breaks inside the quotes are
    // part of the text: the export writes them unescaped.
    bool ParseQuoted(std::string& text) {
        int start = line_;
        // Called with pos_ on the opening quote.
        ++pos_;
        for (;;) {
            // An unterminated text is reported at the line where it began, not at the end of the
            // file.
            if (AtEnd()) return Fail(start, "the quoted text has no closing quote");
            char c = t_[pos_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (AtEnd()) return Fail(start, "the quoted text has no closing quote");
                char escaped = t_[pos_++];
                if (escaped != '\\' && escaped != '"')
                    return Fail(line_,
                                "unknown escape in quoted text; only \\\\ and \\\" are allowed");
                c = escaped;
            }
            // A line break inside the quotes still advances the line count, so later error
            // messages point at the right line.
            if (c == '\n') ++line_;
            text += c;
        }
    }
};

// Case-insensitive for ASCII; the key itself counts as below, and the boundary check makes "a\bc"
// not below "a\b". An empty root admits every key.
bool IsBelow(const std::string& key, const std::string& root) {
    if (root.empty()) return true;
    std::string k = AsciiLower(key), r = AsciiLower(root);
    return k == r || (k.size() > r.size() && k.compare(0, r.size(), r) == 0 && k[r.size()] == '\\');
}

std::string ChangeError(const RegFileChange& change, const std::string& what,
                        SettingsStore& store) {
    return "line " + std::to_string(change.line) + ": " + what + ": " + store.LastError();
}

// One change; "" when applied.
std::string Apply(const RegFileChange& change, SettingsStore& store) {
    using Kind = RegFileChange::Kind;
    switch (change.kind) {
        case Kind::CreateKey:
            if (!store.CreateKey(change.key))
                return ChangeError(change, "cannot create the key", store);
            break;
        case Kind::DeleteKey:
            // Deleting a key or value that is not there is not an error, so a file may delete what
            // the store lacks.
            if (store.KeyExists(change.key) && !store.DeleteKey(change.key))
                return ChangeError(change, "cannot delete the key", store);
            break;
        case Kind::SetValue:
            if (!store.WriteValue(change.key, change.name, change.value))
                return ChangeError(change, "cannot write the value", store);
            break;
        case Kind::DeleteValue:
            if (store.ValueExists(change.key, change.name) &&
                !store.DeleteValue(change.key, change.name))
                return ChangeError(change, "cannot delete the value", store);
            break;
    }
    return {};
}

std::string ReadWholeFile(const std::string& fileName, std::string& text) {
    // The checks below use fstat on the opened descriptor, so they apply to the file actually
    // read.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    // A pipe, device or directory is refused, as is a regular file over kMaxImportSize.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxImportSize) {
        ::close(fd);
        return "not a settings backup file";
    }
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return std::strerror(error);
        }
        text.append(buf, static_cast<std::size_t>(n));
        // Checked again while reading, since the file may grow after fstat.
        if (text.size() > static_cast<std::size_t>(kMaxImportSize)) {
            ::close(fd);
            return "not a settings backup file";
        }
    }
    ::close(fd);
    return {};
}

}  // namespace

// Only backslash and double quote get a backslash, exactly the two escapes ParseQuoted accepts:
// `C:\x` becomes `C:\\x`; line breaks stay raw, which ParseQuoted keeps as text.
std::string EscapeRegString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string RegistryTreeText(const std::string& keyPath, SettingsStore& store) {
    std::string out = "REGEDIT4";
    out += kCrLf;
    // One transaction, so that the file shows the tree as it was at one moment.
    bool snapshot = store.Begin();
    ExportRegistryKey(TrimBackslashes(keyPath), store, out);
    if (snapshot) store.Commit();
    return out;
}

std::string ExportRegistryTree(const std::string& keyPath, const std::string& fileName,
                               SettingsStore& store) {
    // An unopened store is reported before any file is touched, so an existing backup is kept.
    if (!store.IsOpen()) return "The settings cannot be read: " + store.OpenProblem();
    std::string error = WriteFileReplacing(fileName, RegistryTreeText(keyPath, store));
    if (error.empty()) return {};
    return "Cannot write the settings backup \"" + fileName + "\": " + error + ".";
}

RegFileContents ParseRegFile(const std::string& text) {
    return RegFileParser(text).Parse();
}

std::string ImportRegText(const std::string& text, SettingsStore& store,
                          const std::string& onlyBelow) {
    RegFileContents contents = ParseRegFile(text);
    // A parse error returns before the store is touched.
    if (!contents.error.empty()) return contents.error;
    std::string root = TrimBackslashes(onlyBelow);
    // Every change is checked before any is applied, so one key outside `onlyBelow` rejects the
    // whole file with the store unchanged.
    for (const RegFileChange& change : contents.changes)
        if (!IsBelow(change.key, root))
            return "line " + std::to_string(change.line) + ": the key \"" + kRootName + "\\" +
                   change.key + "\" is outside the program's settings";
    if (!store.Begin()) return "the settings cannot be written: " + store.LastError();
    for (const RegFileChange& change : contents.changes) {
        std::string error = Apply(change, store);
        if (!error.empty()) {
            // The first failed change rolls back every change applied before it in this
            // transaction.
            store.Rollback();
            return error;
        }
    }
    if (!store.Commit()) return "the settings cannot be saved: " + store.LastError();
    return {};
}

std::string BackupSettingsToFile(const std::string& fileName, SettingsStore& store) {
    // Only a blank name is refused here; all other checks happen while writing.
    if (IsBlankText(fileName)) return "Please enter valid file name!";
    return ExportRegistryTree(kSettingsRoot, fileName, store);
}

std::string RestoreSettingsFromFile(const std::string& fileName, SettingsStore& store) {
    struct stat st;
    // A missing file gets its own message before ReadWholeFile runs; a name that exists but is no
    // regular file fails later, with the import message.
    if (IsBlankText(fileName) || ::stat(fileName.c_str(), &st) != 0)
        return "File \"" + fileName + "\" not found!";
    std::string text;
    std::string error = ReadWholeFile(fileName, text);
    // The import is limited to the program's own settings root, so a file that touches other keys
    // is refused whole.
    if (error.empty()) error = ImportRegText(text, store, kSettingsRoot);
    if (error.empty()) return {};
    return "The settings could not be restored from \"" + fileName + "\" (" + error +
           "). Nothing was changed.";
}

}  // namespace qb
