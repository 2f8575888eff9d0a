#pragma once
// The vocabulary every part of a run speaks: the level of each log line, and the kinds
// of question a run asks the user with their button sets and answers.

#include <cstdint>
#include <optional>

#include "model/settings/AlertSettings.h"

namespace qb {

// The level of a log line. The task's log settings decide which levels are kept; the
// level decides the line's prefix and the alert it raises. The run counts levels 6
// (warnings) and 7 (errors).
enum TLogLevel : std::uint8_t {
    llStarted = 0,        // "Task started."
    llFinished = 1,       // "Task finished."
    llAborted = 2,        // "Task ABORTED!"
    llInformation = 3,    // phases, totals, index file, programs
    llFileOperation = 4,  // copy, move, create folder, delete, save version
    llSkipped = 5,        // a file skipped as unchanged
    llWarning = 6,        // written with "WARNING: "
    llError = 7,          // written with "ERROR: "
    llFtp = 8,            // an FTP command or reply
    llConsole = 9,        // output of an outside program, written with "Console: "
    llFolderOperation = 10,
    llMediaFull = 11,  // the destination medium is full
};
constexpr int kLogLevelCount = 12;  // a level from 12 on is never kept

// What a run asks the user about; selects the event whose Dialog setting decides
// whether the question is shown at all, and the dialog's heading.
enum TAlertKind : std::uint8_t {
    akStart = 0,
    akFileOperation = 1,
    akFolderOperation = 2,  // shown without a heading
    akDiskSpan = 3,
    akFinish = 4,
    akError = 5,
    akWarning = 6,
};

// Button sets: one letter per button, shown left to right. The letters are
// "C" Continue, "I" Ignore, "K" Skip, "O" OK, "R" Retry, "S" Stop, "Y" Yes.
inline constexpr char kButtonsContinueStop[] = "CS";
inline constexpr char kButtonsRetryStop[] = "RS";
inline constexpr char kButtonsStop[] = "S";
inline constexpr char kButtonsOk[] = "O";

// The answers. Continue, OK and Yes share one value. Stop ends the run, Retry repeats
// the failed step where the step offers that, and any other answer goes on.
enum TAskResult : std::int32_t {
    arNoDialog = 0,  // the task's alert settings showed no dialog
    arStop = 3,
    arRetry = 4,
    arIgnore = 5,
    arContinue = 6,
    arOk = 6,
    arYes = 6,
    arSkip = 7,
};

// The answer a button letter gives (either letter case); arNoDialog for a letter that
// names no button.
TAskResult AskResultOfButton(char letter);

// The alert event a kept log line raises: Start for 0, Finish for 1 and 2, File for 4
// and 10, Warning for 6, Error for 7, DiskSpan for 11; none for the other levels.
std::optional<TAlertEvent> AlertEventOfLevel(int level);
// The event whose settings govern a question of that kind.
TAlertEvent AlertEventOfKind(TAlertKind kind);

}  // namespace qb
