#pragma once
// The command lines of outside archivers and encryptors, expanded from the templates of
// their definitions. Each placeholder of a template ("%%A", "%%P", ...) is handled at
// its first occurrence only, together with its token: the characters around it up to
// the nearest blank. The token's text before the "%%" (without one leading "{") is the
// prefix the value is put after; the rest of the token (a "}", the letters and digits
// after the placeholder) only carries options. A value that is empty drops its token,
// which is how "{-p%%P}" disappears without a password.
//
// Values are literal parts of the command (see ExternalCommandText.h): a file name with
// a blank or a double quote stays one argument, and a "%%P" inside a file name is never
// expanded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/process/ExternalCommandText.h"

namespace qb {

struct TExternalCompressorCommands;

// The letters of a "%%L" token ("@%%LNMA"): how the entries of a list are written.
struct ListFileFlags {
    bool M = false;  // a folder is named with its all-files mask ("folder/*")
    bool N = false;  // a folder is named without its trailing "/"
    bool Q = false;  // a line with a blank is put in double quotes
    bool q = false;  // every line is put in double quotes
    bool S = false;  // backslashes become slashes (paths here already use "/")
    bool A = false;  // lines keep the system's character set (no OEM conversion)
    // The flags of the whole token; letters count with their case.
    static ListFileFlags FromToken(const std::string& token);
};

// The one or two lines that name `entry` (a file, or a folder ending in "/") in a list
// file or in place of "%%F". Empty when the entry cannot be written as a line: a name
// holding a line break would be read back as two names.
std::vector<std::string> ListLinesOf(const std::string& entry, const ListFileFlags& flags);

// The compression-level switch of a definition: "CompressLevel" 0-1 gives LevelMin, 2-7
// LevelMid, 8-9 LevelMax, any other value nothing; without surrounding blanks.
std::string LevelSwitchOf(const TExternalCompressorCommands& commands, std::int32_t level);

// The digits of a "%%E" token as the highest exit code that counts as success: "%%E2"
// gives 2; no digits, or more than a 32-bit number holds, give 0.
std::int32_t MaxExitCodeOfToken(const std::string& token);

struct EncryptorCommandValues {
    std::string InputFile;   // "%%S"
    std::string OutputFile;  // "%%D"
    std::string Password;    // "%%P"
};

// The command of an encryptor template; "%%E" sets `maxSuccessExitCode`.
CommandText ExpandEncryptorCommand(const std::string& templateText,
                                   const EncryptorCommandValues& values,
                                   std::int32_t& maxSuccessExitCode);

struct CompressorCommandValues {
    std::string ArchiveFile;  // full path; "%%A" gives its file name, the program runs beside it
    std::string TempFolder;   // with a trailing "/"; "%%W", and where the list file goes
    std::string Password;     // "%%P"
    std::string LevelSwitch;  // "%%S"
    std::vector<std::string> Files;
    // The entry of Files that "%%F" stands for; none leaves the token as it is.
    std::optional<std::size_t> FileIndex;
};

struct CompressorCommand {
    CommandText Command;
    // Made when the "%%F" entry gave two lines (a folder with both M and N): the same
    // command with the second line in place of the first.
    std::optional<CommandText> Second;
    // The list file written for "%%L"; empty when the template has none. The caller
    // deletes it after the command ran.
    std::string ListFile;
};

// Expands a compressor template, writing the list file of a "%%L". False with a
// message in `error` when the list file cannot be written or an entry cannot be named.
bool ExpandCompressorCommand(const std::string& templateText, const CompressorCommandValues& values,
                             std::int32_t& maxSuccessExitCode, CompressorCommand& result,
                             std::string& error);

// The name of the list file in the run's temporary folder.
inline constexpr const char* kListFileName = "filelist.lst";

}  // namespace qb
