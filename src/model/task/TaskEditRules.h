#pragma once
// What the task editor keeps while a task is edited and checks before it takes the
// edits: the properties dialog and the command line both go through these, so neither
// accepts a task the other would refuse. Nothing here shows anything: a refusal is the
// text the caller shows.

#include <string>
#include <vector>

#include "model/task/Task.h"

namespace qb {

// The pages of the properties dialog a check can send the user to.
enum class TaskEditPage {
    General,
    Source,
    Destination,
    FileFilters,
    Compression,
    Encryption,
    TaskPassword,
};

// What the editor holds when the user confirms: the values the checks look at, with the
// second entry of each password.
struct TaskEditEntries {
    bool HasSourceFolder = false;  // some source folder is not blank
    TDestinationType DestType = dtLocal;
    std::string DestLocal;
    TTaskFiltersList Filters;
    bool CompressUse = false;
    std::string CompressPassword, CompressPasswordAgain;
    bool CryptUse = false;
    std::string CryptPassword, CryptPasswordAgain;
    bool CustomProtection = false;  // the task has its own password settings
    std::string TaskPassword, TaskPasswordAgain;

    // The entries of a stored task, each password entered twice alike.
    static TaskEditEntries Of(const TTask& task);
};

// One finding of the checks on OK. A question lets the user go on (No) or go back to the
// page (Yes, Cancel); an error always sends the user back to the page.
struct TaskEditCheck {
    bool Question = false;
    TaskEditPage Page = TaskEditPage::General;
    std::string Text;
};

// Every finding, in the order the user is asked: first the three questions (no source,
// no destination folder, no enabling filter), then the password errors.
std::vector<TaskEditCheck> TaskChecksOnOk(const TaskEditEntries& entries);

// ---- Option dependencies ----
// A synchronisation works on one source folder into a local or LAN folder.
std::string SyncNeedsOneSourceText();
std::string SyncNeedsLocalDestinationText();
// Why the action cannot become a synchronisation with these sources and destination;
// empty when it can.
std::string SynchronizationProblem(std::size_t sourceCount, bool multipleSourceList,
                                   TDestinationType destType);
// Why the multiple-folder list holding `count` folders cannot shrink to one folder box.
std::string CollapseSourcesProblem(std::size_t count);
// Whether a synchronisation task is consistent; empty when so, else the message.
std::string TaskConsistencyProblem(const TTask& task);
// Compression and the "overwrite newer" and "clear archive bit" options have no effect
// on a synchronisation.
bool CompressionAllowed(TTaskAction action);
// The obsolete-file choices apply to files kept one by one in a folder or on FTP.
bool ObsoleteChoicesAllowed(bool compressUse, TDestinationType destType);
// Only an outside archiver has settings of its own.
bool CompressorHasSettings(const std::string& compressType);
// The archive name after the General page: a compressing task whose archive name is
// empty or carries another extension than its compressor's gets "<task name>.<ext>".
std::string FixedArchiveName(const std::string& archiveName, const std::string& taskName,
                             bool compressUse, const std::string& compressType);

}  // namespace qb
