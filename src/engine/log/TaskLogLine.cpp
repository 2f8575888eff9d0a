#include "engine/log/TaskLogLine.h"

#include <clocale>
#include <cstdint>
#include <cstring>

#include "engine/log/LogLevels.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// The date and time of a log file line ("c"). A run writes thousands of lines within one
// second, and formatting goes through the locale's patterns and strftime each time, so
// the text of the last second is kept for as long as the second and the time locale
// stay the same. The first second of a day is never kept: at exactly midnight the time
// is left out, so that second has two texts.
std::string LogLineStamp(TDateTime time) {
    const TimeParts t = DecodeTime(time);
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return FormatDateTime("c", time);
    struct Kept {
        TDateTime day = -1;
        int second = -1;
        std::string locale, text;
    };
    thread_local Kept kept;
    const TDateTime day = DateOf(time);
    const int second = (t.hour * 60 + t.minute) * 60 + t.second;
    const char* locale = std::setlocale(LC_TIME, nullptr);
    if (locale == nullptr) return FormatDateTime("c", time);
    if (kept.second == second && kept.day == day && kept.locale == locale) return kept.text;
    kept.second = -1;
    kept.text = FormatDateTime("c", time);
    kept.locale = locale;
    kept.day = day;
    kept.second = second;
    return kept.text;
}

bool HasControlCharacters(const std::string& text) {
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if ((code < 0x20 && c != '\t') || code == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string DoublePercentSigns(const std::string& text) {
    if (text.find('%') == std::string::npos) return text;  // nearly every line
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
    // Nearly every line has none: it is then its own escaped form.
    if (!HasControlCharacters(text)) return text;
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
    const std::string stamp = LogLineStamp(time);
    std::string line;
    line.reserve(taskName.size() + stamp.size() + text.size() + 5);
    line += taskName;
    line += " - ";
    line += stamp;
    line += ": ";
    line += text;
    if (!HasControlCharacters(line)) return line;
    return EscapeControlCharacters(line);
}

std::string LogItemLine(TDateTime time, const std::string& text) {
    return EscapeControlCharacters(FormatDateTime("ddddd", time) + " " +
                                   FormatDateTime("tt", time) + " " + text);
}

}  // namespace qb
