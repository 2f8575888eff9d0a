// Opening files through the desktop.
#include "platform/ShellOpen.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "platform/ChildProcess.h"
#include "platform/files/FileUtils.h"

namespace qb {

namespace {

// "https://...", "mailto:..." and the like are not paths.
bool IsAddress(const std::string& file) {
    const auto colon = file.find(':');
    if (colon == std::string::npos || colon == 0 || file[0] == '/') return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = file[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

bool Fail(const std::string& file, int code, std::string& error) {
    error = Format(
        GetLangString(
            "Unable to execute external program \"%s\". (Description: %s; System error code: %d).",
            "strExecuteProgramError"),
        {file, SystemErrorMessage(code), code});
    return false;
}

}  // namespace

bool ShellOpen(const std::string& file, const std::string& parameters, std::string& error) {
    ChildSpawnRequest request;
    if (!parameters.empty()) {
        // The parameters are split like a command line ("-s \"my file\"" is two).
        const std::string line = "program " + parameters;
        request.Arguments.push_back(file);
        for (int i = 1; i <= ParamCountOf(line); ++i)
            request.Arguments.push_back(ParamStrOf(line, i));
    } else {
        struct stat facts {};
        if (file.empty() || (!IsAddress(file) && ::stat(file.c_str(), &facts) != 0))
            return Fail(file, file.empty() ? ENOENT : errno, error);
        // "--" is not understood by xdg-open; a name starting with "-" goes as a path.
        request.Arguments = {"xdg-open", file[0] == '-' ? "./" + file : file};
    }
    const ChildSpawnResult child = SpawnChild(request);
    if (child.Pid < 0) return Fail(file, child.Error, error);
    ReapInBackground(child.Pid);
    return true;
}

}  // namespace qb
