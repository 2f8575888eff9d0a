// The texts of a task in the main window's task list.
#include <strings.h>

#include <cctype>
#include <cmath>

#include "common/DateTime.h"
#include "common/Utils.h"
#include "common/language.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"
#include "model/task/TaskSftpAddress.h"

namespace qb {

namespace {

// The list shows date and time in the user's short date and long time form, the time
// left out at exactly midnight.
std::string ListDateTime(TDateTime value) {
    return FormatDateTime("c", value);
}

}  // namespace

// A TaskAction outside the three cases leaves the type text empty. Synchronize never gets a
// suffix. For the other types the compression and encryption suffixes are fixed English, not
// looked up as language strings.
std::string TTask::TypeDescription() const {
    std::string text;
    switch (TaskAction) {
        case taBackup:
            text = GetLangString("Backup", "strTaskTypesBackup");
            break;
        case taSynchronize:
            text = GetLangString("Synchronize", "strTaskTypesSynchronize");
            break;
        case taMove:
            text = GetLangString("Move", "strTaskTypesMove");
            break;
    }
    if (TaskAction == taSynchronize) return text;
    if (CompressUse && CryptUse) return text + " (Compress + Encrypt)";
    if (CompressUse) return text + " (Compress)";
    if (CryptUse) return text + " (Encrypt)";
    return text;
}

std::string TTask::LastRunText() const {
    // A LastRun of 0 means the task has never run.
    if (LastRun == 0) return "Never";
    return ListDateTime(LastRun);
}

std::string TTask::ScheduleText() const {
    // "?" marks a task with no schedule items at all, and NextRunText replaces it. A schedule
    // whose items are all disabled gives "undefined" instead.
    if (Schedule.empty()) return "?";
    TDateTime earliest = kNeverRun;
    std::string events;
    for (const TTaskScheduleItem& item : Schedule) {
        if (!item.Enabled) continue;
        switch (item.Kind) {
            case skAtSystemStartup:
                events += ", " + GetLangString("at system startup",
                                               "strTaskTypesNextRunInternalSystemStartup");
                break;
            case skAtProgramStartup:
                events += ", " + GetLangString("at program startup",
                                               "strTaskTypesNextRunInternalProgramStartup");
                break;
            case skAtSystemShutdown:
                events += ", " + GetLangString("at system shutdown",
                                               "strTaskTypesNextRunInternalSystemShutdown");
                break;
            default: {
                const TDateTime next = item.NextRunTime(LastRun);
                // earliest starts in year 9999, which stands for no time found yet, so the first
                // timed item always replaces it. After that only an earlier next run does.
                if (DecodeDate(earliest).year == 9999 || next < earliest) earliest = next;
            }
        }
    }
    const std::string time = DecodeDate(earliest).year == 9999 ? "" : ListDateTime(earliest);
    // With no timed run, the leading ", " is removed and the first letter is raised: "At program
    // startup, at system shutdown". The size check keeps the erase off an empty list.
    if (time.empty() && events.size() > 2) {
        events.erase(0, 2);
        events[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(events[0])));
    }
    // Example: a daily item and a program-startup item give the list date and time followed by ",
    // at program startup".
    const std::string result = time + events;
    if (result.empty()) return GetLangString("undefined", "strTaskTypesNextRunInternalUndefined");
    return result;
}

std::string TTask::NextRunText() const {
    std::string text = ScheduleText();
    // The first trigger replaces the "?" marker, and later ones are added after a comma.
    auto add = [&text](const std::string& trigger) {
        text = text == "?" ? trigger : text + ", " + trigger;
    };
    if (FoldersMonitor.Use)
        add(GetLangString("On folder contents change", "strTaskTypesNextRunFolderContentsChange"));
    if (SmartDetectUse) add(GetLangString("On media detection", "strTaskTypesNextRunSmartDetect"));
    if (HotKey != 0) add(GetLangString("On Hot Key", "strTaskTypesNextRunHotKey"));
    // "Manually" appears only when there are no schedule items and no folder, media or hot-key
    // trigger.
    if (text == "?") text = GetLangString("Manually", "strTaskTypesNextRunManually");
    return text;
}

// Shows the first source, with "..." when there are more.
std::string TTask::SourceText() {
    std::string text = SourcePath(0);
    if (SourceCount() > 1) text += "...";
    return text;
}

std::string TTask::DestinationText() const {
    switch (DestType) {
        case dtLocal:
            return IncludeTrailingSlash(DestLocal);
        case dtFtp: {
            const std::string host = FtpHost();
            const bool hasScheme = host.size() >= 6 && strncasecmp(host.c_str(), "ftp://", 6) == 0;
            std::string folder = FtpFolderPath(FtpFolder());
            if (folder.empty()) folder = "/";
            return (hasScheme ? "" : "ftp://") + host + folder + ":" + std::to_string(FtpPort());
        }
        case dtCdDvd:
            return "CD/DVD";
        case dtEmail:
            // Only the label is shown; no recipient is added.
            return "Email: ";
        case dtSftp:
            return SftpAddressText(*this);
        case dtS3:
            return "s3://" + DestS3_Bucket + "/" + S3KeyPrefix();
    }
    return {};
}

std::string TTask::StatusText() const {
    // Empty unless the task is running and has a thread.
    if (!Running || !Thread) return {};
    return Thread->RunSnapshot().StatusText;
}

std::string TTask::ProgressText() const {
    if (!Running || !Thread) return {};
    const TaskRunView::Snapshot run = Thread->RunSnapshot();
    // A total of 0 gives no text and avoids dividing by zero. Example: 1 of 3 done gives 33.33,
    // which llround turns into "33".
    if (run.ProgressTotal == 0) return {};
    const long double percent = static_cast<long double>(run.ProgressDone) * 100.0L /
                                static_cast<long double>(run.ProgressTotal);
    return std::to_string(std::llround(percent));
}

int TTask::StateImageIndex() const {
    // A suspended run, a running task and a task with its error flag set each get their own image
    // index. Otherwise the index is -1.
    if (Running) return Thread && Thread->RunSnapshot().Suspended ? 4 : 3;
    if (ErrorFlag) return 7;
    return -1;
}

}  // namespace qb
