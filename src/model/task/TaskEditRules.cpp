/*
 * Turns a stored task, or the editor's current entries, into refusals and rule answers for the
 * task editor. TaskEditEntries::Of fills the entries from a TTask, and TaskChecksOnOk then checks
 * them and returns findings that each point at the dialog page to reopen. The synchronisation,
 * collapse and consistency functions return a localised message, or an empty string when nothing
 * is wrong, so callers test for emptiness. FixedArchiveName asks the external compressor list for
 * an extension and renames the archive only when the name does not already end in it.
 */
#include "model/task/TaskEditRules.h"

#include <strings.h>

#include "common/language.h"
#include "model/settings/SettingsCompressors.h"

namespace qb {

// Each password is copied into both of its entries, so a task loaded and left unchanged passes the
// match checks in TaskChecksOnOk; CustomProtection is the inverse of the stored UseDefault flag.
TaskEditEntries TaskEditEntries::Of(const TTask& task) {
    TaskEditEntries e;
    e.HasSourceFolder = task.SourceFolders.HasFolder();
    e.DestType = task.DestType;
    e.DestLocal = task.DestLocal;
    e.Filters = task.Filters;
    e.CompressUse = task.CompressUse;
    e.CompressPassword = e.CompressPasswordAgain = task.CompressPassword;
    e.CryptUse = task.CryptUse;
    e.CryptPassword = e.CryptPasswordAgain = task.CryptPassword;
    e.CustomProtection = !task.Protection.UseDefault;
    e.TaskPassword = e.TaskPasswordAgain = task.Protection.Password;
    return e;
}

namespace {

// True for an empty string as well as for one made only of spaces and tabs; any other character, a
// newline included, makes the text not blank.
bool Blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

// Every check runs, so several findings can come back at once; an empty vector means the edits can
// be taken.
std::vector<TaskEditCheck> TaskChecksOnOk(const TaskEditEntries& e) {
    std::vector<TaskEditCheck> found;
    if (!e.HasSourceFolder)
        found.push_back({true, TaskEditPage::Source,
                         GetLangString("No Source folders configured for the Task - nothing will "
                                       "be copied. Do you want to correct this setting?",
                                       "strTaskPropNoSource")});
    if (e.DestType == dtLocal && Blank(e.DestLocal))
        found.push_back({true, TaskEditPage::Destination,
                         GetLangString("No Destination folder configured for the Task. Do you "
                                       "want to correct this setting?",
                                       "strTaskPropNoDestination")});
    // Either test failing raises the same single question, and both failing still gives only one
    // finding.
    if (!HasEnabledFilter(e.Filters) || !HasEnabledInclude(e.Filters))
        found.push_back(
            {true, TaskEditPage::FileFilters,
             GetLangString("No enabling File Filters configured for the Task - nothing will be "
                           "copied. Please add at least one filter of the type 'Include files "
                           "matching the wildcard \"*.*\"'. Do you want to correct the File "
                           "Filter settings?",
                           "strTaskPropNoEnablingFilters")});
    if (e.CompressUse && e.CompressPassword != e.CompressPasswordAgain)
        found.push_back({false, TaskEditPage::Compression,
                         GetLangString("The two archive passwords entries do not match. Please "
                                       "reenter passwords.",
                                       "strTaskPropCompressPasswordsMismatch")});
    // The else-if gives at most one encryption finding: a mismatch wins, and the empty-password
    // error appears only when both entries agree, for example when both are empty.
    if (e.CryptUse && e.CryptPassword != e.CryptPasswordAgain)
        found.push_back({false, TaskEditPage::Encryption,
                         GetLangString("The two encryption passwords entries do not match. "
                                       "Please reenter passwords.",
                                       "strTaskPropCryptPasswordsMismatch")});
    else if (e.CryptUse && e.CryptPassword.empty())
        found.push_back(
            {false, TaskEditPage::Encryption,
             GetLangString("The encryption password is not specified. Please enter password.",
                           "strTaskPropCryptPasswordEmpty")});
    // The task password entries are compared only when the task has its own protection; with the
    // default protection they are not checked.
    if (e.CustomProtection && e.TaskPassword != e.TaskPasswordAgain)
        found.push_back({false, TaskEditPage::TaskPassword,
                         GetLangString("The two Task's passwords entries do not match. Please "
                                       "reenter passwords.",
                                       "strTaskPropPasswordsMismatch")});
    return found;
}

std::string SyncNeedsOneSourceText() {
    return GetLangString(
        "Synchronization is possible only with single source folder. Please remove "
        "unnecessary folders from the list.",
        "strTaskPropChangeImpossibleMustBeOneSource");
}

std::string SyncNeedsLocalDestinationText() {
    return GetLangString("Synchronization is possible only with local or LAN destination folder.",
                         "strTaskPropChangeImpossibleMustBeLocalOrLan");
}

// The source rule is tested first, so two sources with an FTP destination report only the
// one-source text; one source with dtLocal gives an empty string.
std::string SynchronizationProblem(std::size_t sourceCount, bool multipleSourceList,
                                   TDestinationType destType) {
    if (multipleSourceList || sourceCount > 1) return SyncNeedsOneSourceText();
    if (destType != dtLocal) return SyncNeedsLocalDestinationText();
    return {};
}

std::string CollapseSourcesProblem(std::size_t count) {
    if (count < 2) return {};
    return GetLangString(
        "You can't collapse multiple folders list, because there are more than one folder in "
        "it. Remove unneened folders from the list to continue.",
        "strTaskPropChangeCantCollapse");
}

// Any action other than synchronise is always consistent; multipleSourceList is passed as false,
// so only the stored folder count and the destination type decide.
std::string TaskConsistencyProblem(const TTask& task) {
    if (task.TaskAction != taSynchronize) return {};
    return SynchronizationProblem(task.SourceFolders.size(), false, task.DestType);
}

bool CompressionAllowed(TTaskAction action) {
    return action != taSynchronize;
}

bool ObsoleteChoicesAllowed(bool compressUse, TDestinationType destType) {
    return !compressUse &&
           (destType == dtLocal || destType == dtFtp || destType == dtSftp || destType == dtS3);
}

bool CompressorHasSettings(const std::string& compressType) {
    return compressType != kBuiltinCompressorName;
}

// With a zip extension: backup.ZIP is kept because the comparison ignores case; data.7z becomes
// the task name plus .zip; a name of just .zip is replaced because it must be longer than the
// suffix. Without compression, or when the compressor reports no extension, the name comes back
// untouched.
std::string FixedArchiveName(const std::string& archiveName, const std::string& taskName,
                             bool compressUse, const std::string& compressType) {
    if (!compressUse) return archiveName;
    const std::string extension = ExternalCompressors()->GetExtension(compressType);
    if (extension.empty()) return archiveName;
    const std::string suffix = "." + extension;
    const bool fits =
        archiveName.size() > suffix.size() &&
        strcasecmp(archiveName.c_str() + archiveName.size() - suffix.size(), suffix.c_str()) == 0;
    if (!archiveName.empty() && fits) return archiveName;
    return taskName + suffix;
}

}  // namespace qb
