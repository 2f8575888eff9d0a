/*
 * Maps the log and question vocabulary onto answers and alert events: a button letter to its
 * answer, a kept line's level to the event it raises, and a question kind to the event whose
 * settings govern it.
 */
#include "engine/log/LogLevels.h"

namespace qb {

TAskResult AskResultOfButton(char letter) {
    // Letters match in either case; a letter that names no button gives arNoDialog, the same value
    // as when no dialog was shown.
    switch (letter) {
        // Continue, OK and Yes all return 6, so the caller cannot tell them apart.
        case 'C':
        case 'c':
            return arContinue;
        case 'I':
        case 'i':
            return arIgnore;
        case 'K':
        case 'k':
            return arSkip;
        case 'O':
        case 'o':
            return arOk;
        case 'R':
        case 'r':
            return arRetry;
        case 'S':
        case 's':
            return arStop;
        case 'Y':
        case 'y':
            return arYes;
        default:
            return arNoDialog;
    }
}

std::optional<TAlertEvent> AlertEventOfLevel(int level) {
    // level is an int, so a value outside TLogLevel also reaches the default and raises nothing.
    switch (level) {
        case llStarted:
            return TAlertEvent::Start;
        case llFinished:
        case llAborted:
            return TAlertEvent::Finish;
        case llFileOperation:
        case llFolderOperation:
            return TAlertEvent::File;
        case llWarning:
            return TAlertEvent::Warning;
        case llError:
            return TAlertEvent::Error;
        case llMediaFull:
            return TAlertEvent::DiskSpan;
        default:
            return std::nullopt;
    }
}

TAlertEvent AlertEventOfKind(TAlertKind kind) {
    switch (kind) {
        case akStart:
            return TAlertEvent::Start;
        case akFileOperation:
        case akFolderOperation:
            return TAlertEvent::File;
        case akDiskSpan:
            return TAlertEvent::DiskSpan;
        case akFinish:
            return TAlertEvent::Finish;
        case akError:
            return TAlertEvent::Error;
        case akWarning:
            return TAlertEvent::Warning;
    }
    // Reached only for a value outside the seven kinds, which falls back to Warning.
    return TAlertEvent::Warning;
}

}  // namespace qb
