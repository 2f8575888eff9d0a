#include "engine/log/TaskLogLine.h"

#include "engine/log/LogLevels.h"
#include "model/task/Task.h"

namespace qb {

std::string DoublePercentSigns(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string KeptLogText(const TTask& task, int level, const std::string& text) {
    // The texts of the run's start and end are fixed and never translated: tools that
    // read the log look for them.
    switch (level) {
        case llStarted:
            return task.LogIncludeSummary() ? "Task started." : "";
        case llFinished:
            return task.LogIncludeSummary() ? "Task finished." : "";
        case llAborted:
            return task.LogIncludeSummary() ? "Task ABORTED!" : "";
        case llInformation:
            return task.LogIncludeSummary() ? text : "";
        case llFileOperation:
        case llFolderOperation:
        case llMediaFull:
            return task.LogIncludeFiles() ? text : "";
        case llSkipped:
            return task.LogIncludeSkipping() ? text : "";
        case llWarning:
            return task.LogIncludeWarnings() ? "WARNING: " + text : "";
        case llError:
            return task.LogIncludeErrors() ? "ERROR: " + text : "";
        case llFtp:
            return task.LogIncludeFtp() ? text : "";
        case llConsole:
            return task.LogIncludeConsole() ? "Console: " + text : "";
        default:
            return "";
    }
}

std::string EscapeControlCharacters(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code != 0x7F) {
            out += c;
        } else if (c == '\t') {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0x0F];
        }
    }
    return out;
}

std::string LogFileLine(const std::string& taskName, TDateTime time, const std::string& text) {
    return EscapeControlCharacters(taskName + " - " + FormatDateTime("c", time) + ": " + text);
}

std::string LogItemLine(TDateTime time, const std::string& text) {
    return EscapeControlCharacters(FormatDateTime("ddddd", time) + " " +
                                   FormatDateTime("tt", time) + " " + text);
}

}  // namespace qb
