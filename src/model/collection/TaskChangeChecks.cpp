#include "model/collection/TaskChangeChecks.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskCollection.h"
#include "model/task/TaskEditRules.h"
#include "model/task/TaskVariables.h"

namespace qb {

namespace {

bool Blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

bool SameId(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

void WarnWhenMissing(TTask& task, const std::string& path, const char* defaultText, const char* id,
                     std::vector<std::string>& warnings) {
    if (Blank(path)) return;
    const std::string expanded = ExpandTaskVariables(task, AbsoluteTaskPath(path));
    struct stat info {};
    if (::stat(expanded.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    warnings.push_back(Format(GetLangString(defaultText, id), {expanded}));
}

}  // namespace

std::string AbsoluteTaskPath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '%') return path;
    if (path == "~" || path.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home && *home) return std::string(home) + path.substr(1);
        return path;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

TaskChangeReview ReviewTaskChange(const TMainData& data, TTask& task,
                                  const std::string& groupBefore) {
    TaskChangeReview review;

    for (TSourceFolder& source : task.SourceFolders)
        source.Folder = AbsoluteTaskPath(source.Folder);
    task.DestLocal = AbsoluteTaskPath(task.DestLocal);
    task.ClearExpansionCache();
    if (CompressionAllowed(task.TaskAction))
        task.CompressFilename =
            FixedArchiveName(task.CompressFilename, task.Name, task.CompressUse, task.CompressType);
    if (task.BelongToGroup == TMainData::AllTasksName()) task.BelongToGroup.clear();

    if (Blank(task.Name)) {
        review.Problem = GetLangString("The task needs a name.", "strTaskNameBlank");
        return review;
    }
    const bool nameTaken =
        std::any_of(data.Tasks.begin(), data.Tasks.end(), [&](const auto& other) {
            return other.get() != &task && !SameId(other->ID, task.ID) && other->Name == task.Name;
        });
    if (nameTaken) {
        review.Problem = Format(
            GetLangString("Another task is already named \"%s\": give this one another name.",
                          "strTaskNameTaken"),
            {task.Name});
        return review;
    }
    if (!task.BelongToGroup.empty() && task.BelongToGroup != groupBefore &&
        std::find(data.Groups.begin(), data.Groups.end(), task.BelongToGroup) ==
            data.Groups.end()) {
        review.Problem =
            Format(GetLangString("There is no task group \"%s\": create the group first.",
                                 "strTaskGroupMissing"),
                   {task.BelongToGroup});
        return review;
    }
    if (std::string problem = TaskConsistencyProblem(task); !problem.empty()) {
        review.Problem = problem;
        return review;
    }
    // A task that is not one of the collection's but has the ID of one is an edited copy
    // of it (the properties dialog checks such a copy): the ID is checked as the
    // original's.
    const TTask* idHolder = &task;
    const bool member = std::any_of(data.Tasks.begin(), data.Tasks.end(),
                                    [&](const auto& other) { return other.get() == &task; });
    if (!member)
        for (const auto& other : data.Tasks)
            if (SameId(other->ID, task.ID)) idHolder = other.get();
    if (std::string problem = data.TaskIdProblem(*idHolder); !problem.empty()) {
        review.Problem = problem;
        return review;
    }

    review.Warnings = MissingFolderWarnings(task);
    return review;
}

std::vector<std::string> MissingFolderWarnings(TTask& task) {
    std::vector<std::string> warnings;
    for (const TSourceFolder& source : task.SourceFolders)
        WarnWhenMissing(task, source.Folder,
                        "The source folder \"%s\" does not exist (is its disk plugged in?).",
                        "strTaskSourceMissing", warnings);
    if (task.DestType == dtLocal)
        WarnWhenMissing(task, task.DestLocal,
                        "The destination folder \"%s\" does not exist (is its disk plugged in?).",
                        "strTaskDestinationMissing", warnings);
    return warnings;
}

}  // namespace qb
