// Expansion of outside archiver and encryptor templates, and their list files.
#include "engine/process/ExternalCommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Format.h"
#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "model/settings/SettingsCompressors.h"

namespace qb {

namespace {

// A placeholder's token, cut out of the command.
struct CutToken {
    std::size_t Start = 0;
    CommandText Prefix;
    std::string Text;
};

// Always yields a token. For "a {-p%%P} b" with `at` = 5, the blanks give start 2 and end 9, so
// the prefix is "{-p" minus its brace, "-p". The whole "{-p%%P}" is then erased, leaving "a  b"
// with Start 2.
std::optional<CutToken> CutOut(CommandText& command, std::size_t at) {
    std::size_t start = 0, end = 0;
    command.TokenAround(at, start, end);
    CutToken token;
    token.Start = start;
    token.Prefix = command.Slice(start, at - start);
    // "{-p%%P}": the braces only mark the parameter as optional.
    if (!token.Prefix.Empty() && token.Prefix.Text()[0] == '{') token.Prefix.Erase(0, 1);
    token.Text = command.Text().substr(start, end - start);
    command.Erase(start, end - start);
    return token;
}

// Empty when the placeholder is absent or occurs only inside literal values.
std::optional<CutToken> CutOut(CommandText& command, const std::string& placeholder) {
    const std::size_t at = command.FindPlaceholder(placeholder);
    if (at == std::string::npos) return std::nullopt;
    return CutOut(command, at);
}

// Puts prefix + value where the token was; an empty value leaves the token out.
void PutValue(CommandText& command, const CutToken& token, const std::string& value,
              bool quoted = false) {
    // With an empty unquoted value the token stays erased, and its surrounding blanks remain. A
    // quoted empty value still puts the prefix and two quotes, which keeps an empty argument.
    if (value.empty() && !quoted) return;
    CommandText piece = token.Prefix;
    // The quotes are template characters, so argument splitting treats them as grouping. The value
    // is literal, so its blanks, quotes or "%%" never split it or match a later placeholder.
    // Continuing the example, "secret" gives "a -psecret b".
    if (quoted) piece.Append("\"", false);
    piece.Append(value, true);
    if (quoted) piece.Append("\"", false);
    command.Insert(token.Start, piece);
}

void HandleExitCode(CommandText& command, std::int32_t& maxSuccessExitCode) {
    // maxSuccessExitCode changes only when the template has "%%E"; its token is removed and
    // nothing is put in its place.
    if (auto token = CutOut(command, "%%E")) maxSuccessExitCode = MaxExitCodeOfToken(token->Text);
}

std::string FileNameOf(const std::string& path) {
    // Everything after the last slash: a path without one is returned whole, and one ending in "/"
    // gives an empty name.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        // An interrupted write is retried and a partial write continues from where it stopped. A
        // return of 0 counts as failure, so the loop cannot spin.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string ListFileError(const std::string& path, int code) {
    return Format(
        GetLangString("Can't write the list file \"%s\" (%s).", "strExternalListFileError"),
        {path, std::strerror(code)});
}

std::string UnnameableEntryError(const std::string& entry) {
    return Format(
        GetLangString("The name \"%s\" holds a line break and can't be handed to the archiver.",
                      "strExternalEntryUnnameable"),
        {entry});
}

// Writes the list file (replacing an old one) with one LF-terminated line per name.
bool WriteListFile(const std::string& path, const std::vector<std::string>& files,
                   const ListFileFlags& flags, std::string& error) {
    // All lines are built before the file is touched, so an unnameable entry fails without
    // removing or creating anything.
    std::string content;
    for (const std::string& entry : files) {
        const std::vector<std::string> lines = ListLinesOf(entry, flags);
        if (lines.empty()) {
            error = UnnameableEntryError(entry);
            return false;
        }
        for (const std::string& line : lines) content += line + "\n";
    }
    ::unlink(path.c_str());
    // After the unlink, O_EXCL only creates a new file, and O_NOFOLLOW refuses a link. A file or
    // link that appears at the path in between makes the open fail, and that failure is reported.
    // The list is readable by its owner only (0600).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = ListFileError(path, errno);
        return false;
    }
    bool ok = WriteAll(fd, content);
    // errno is saved right after the writes because close can change it. A close failure after
    // good writes reports close's code, and a failed file is removed so no partial list stays
    // behind.
    int code = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(path.c_str());
        error = ListFileError(path, code);
    }
    return ok;
}

// Puts one entry of the list in place of "%%F"; a second line makes `second`.
bool HandleFileEntry(CommandText& command, const CompressorCommandValues& values,
                     const ListFileFlags& flags, std::optional<CommandText>& second,
                     std::string& error) {
    // With no "%%F", no FileIndex or an index past Files, nothing happens and the token stays in
    // the command as it is.
    const std::size_t at = command.FindPlaceholder("%%F");
    if (at == std::string::npos || !values.FileIndex || *values.FileIndex >= values.Files.size())
        return true;
    const std::string& entry = values.Files[*values.FileIndex];
    // The quotes of Q and q group the argument; they are not part of the name.
    ListFileFlags unquoted = flags;
    // Quoting is left out of the lines and added here instead. The quotes then go in as template
    // characters around a literal name.
    unquoted.Q = unquoted.q = false;
    const std::vector<std::string> lines = ListLinesOf(entry, unquoted);
    if (lines.empty()) {
        error = UnnameableEntryError(entry);
        return false;
    }
    // The placeholder was found above, so the token is always there.
    const CutToken token = *CutOut(command, at);
    const bool quoted = flags.q || (flags.Q && lines[0].find(' ') != std::string::npos);
    if (lines.size() > 1) {
        second = command;
        PutValue(*second, token, lines[1], quoted);
    }
    PutValue(command, token, lines[0], quoted);
    return true;
}

}  // namespace

ListFileFlags ListFileFlags::FromToken(const std::string& token) {
    ListFileFlags flags;
    // Every character of the token counts, including those of its prefix; other characters are
    // ignored. "@%%LNMA" sets N, M and A.
    for (char c : token) {
        switch (c) {
            case 'M':
                flags.M = true;
                break;
            case 'N':
                flags.N = true;
                break;
            case 'Q':
                flags.Q = true;
                break;
            case 'q':
                flags.q = true;
                break;
            case 'S':
                flags.S = true;
                break;
            case 'A':
                flags.A = true;
                break;
            default:
                break;
        }
    }
    return flags;
}

std::vector<std::string> ListLinesOf(const std::string& entry, const ListFileFlags& flags) {
    if (entry.find_first_of("\r\n") != std::string::npos) return {};
    std::vector<std::string> lines;
    const bool folder = !entry.empty() && entry.back() == '/';
    const std::string bare = folder ? ExcludeTrailingSlash(entry) : entry;
    // "*" is every name to the archivers of this system ("*.*" would need a dot).
    if (folder && flags.M && flags.N) {
        lines = {bare, entry + "*"};
    } else if (folder && flags.M) {
        lines = {entry + "*"};
    } else if (folder && flags.N) {
        lines = {bare};
    } else {
        lines = {entry};
    }
    // S turns Windows separators into slashes: here paths already use "/", and a
    // backslash is an ordinary character of a file name. A is the character-set choice;
    // names are bytes and are never converted.
    const bool quoted = flags.q || (flags.Q && lines[0].find(' ') != std::string::npos);
    if (quoted)
        for (std::string& line : lines) line = "\"" + line + "\"";
    return lines;
}

std::string LevelSwitchOf(const TExternalCompressorCommands& commands, std::int32_t level) {
    if (level == 0 || level == 1) return Trim(commands.LevelMin);
    if (level >= 2 && level <= 7) return Trim(commands.LevelMid);
    if (level == 8 || level == 9) return Trim(commands.LevelMax);
    return {};
}

std::int32_t MaxExitCodeOfToken(const std::string& token) {
    std::int64_t value = 0;
    bool any = false;
    for (char c : token) {
        // All digits of the token are joined wherever they sit: "x%%E1z5" gives 15. The check
        // after each digit stops the 64-bit value growing beyond the 32-bit limit.
        if (c < '0' || c > '9') continue;
        any = true;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return 0;
    }
    return any ? static_cast<std::int32_t>(value) : 0;
}

CommandText ExpandEncryptorCommand(const std::string& templateText,
                                   const EncryptorCommandValues& values,
                                   std::int32_t& maxSuccessExitCode) {
    CommandText command(templateText);
    // Each token is cut before the next placeholder is searched. Values go in as literal text, so
    // a "%%D" inside the input file's name is never expanded.
    if (auto token = CutOut(command, "%%S")) PutValue(command, *token, values.InputFile, true);
    if (auto token = CutOut(command, "%%D")) PutValue(command, *token, values.OutputFile, true);
    if (auto token = CutOut(command, "%%P")) PutValue(command, *token, values.Password);
    HandleExitCode(command, maxSuccessExitCode);
    return command;
}

bool ExpandCompressorCommand(const std::string& templateText, const CompressorCommandValues& values,
                             std::int32_t& maxSuccessExitCode, CompressorCommand& result,
                             std::string& error) {
    // The result is reset first, so after a failure ListFile and Second are empty.
    result = CompressorCommand{};
    CommandText& command = result.Command;
    command = CommandText(templateText);
    // "%%F" takes the list flags of the same command's "%%L" token.
    ListFileFlags flags;
    // The flags are read while the command still equals the template, so the token's positions
    // index `templateText` directly.
    if (const std::size_t at = command.FindPlaceholder("%%L"); at != std::string::npos) {
        std::size_t start = 0, end = 0;
        command.TokenAround(at, start, end);
        flags = ListFileFlags::FromToken(templateText.substr(start, end - start));
    }

    if (auto token = CutOut(command, "%%A"))
        PutValue(command, *token, FileNameOf(values.ArchiveFile), true);
    if (auto token = CutOut(command, "%%W")) PutValue(command, *token, values.TempFolder);
    if (auto token = CutOut(command, "%%P")) PutValue(command, *token, values.Password);
    // "%%R" is removed and nothing is put in its place.
    CutOut(command, "%%R");
    if (auto token = CutOut(command, "%%L")) {
        const std::string listFile = values.TempFolder + kListFileName;
        // The list is written before its token is replaced. On a write failure the function
        // returns with ListFile still empty, and WriteListFile has already removed its partial
        // file.
        if (!WriteListFile(listFile, values.Files, flags, error)) return false;
        result.ListFile = listFile;
        PutValue(command, *token, listFile);
    }
    if (!HandleFileEntry(command, values, flags, result.Second, error)) return false;
    // Second was copied before this loop, so it still holds its own "%%E" and "%%S" tokens and
    // both commands get them handled. Only the main command's exit code is stored; Second's is
    // discarded.
    for (CommandText* each : {&command, result.Second ? &*result.Second : nullptr}) {
        if (!each) continue;
        std::int32_t maxExitCode = maxSuccessExitCode;
        HandleExitCode(*each, maxExitCode);
        if (each == &command) maxSuccessExitCode = maxExitCode;
        if (auto token = CutOut(*each, "%%S")) PutValue(*each, *token, values.LevelSwitch);
    }
    return true;
}

}  // namespace qb
