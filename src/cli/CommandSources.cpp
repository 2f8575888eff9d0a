// `sources`: the source folders of a task, listed, added and removed. A synchronisation
// keeps its one folder: adding a second is refused, as in the properties dialog.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/TaskCommands.h"
#include "model/collection/TaskCollection.h"

namespace qb::cli {

namespace {

// A relative folder is made absolute now (the task runs later from elsewhere); one that
// begins with a task variable is kept as typed.
std::string SourcePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '%') return path;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

const char* const kUsage = "sources TASK list | add FOLDER [--no-subfolders] | remove N";

}  // namespace

int CmdSources(const Args& all) {
    Args args;
    bool passwordFromStdin = false, noSubfolders = false;
    for (const std::string& arg : all) {
        if (arg == "--password-stdin")
            passwordFromStdin = true;
        else if (arg == "--no-subfolders")
            noSubfolders = true;
        else
            args.push_back(arg);
    }
    if (args.size() < 2) return UsageError(kUsage);
    const std::string& verb = args[1];
    if (!((verb == "list" && args.size() == 2 && !noSubfolders) ||
          (verb == "add" && args.size() == 3) ||
          (verb == "remove" && args.size() == 3 && !noSubfolders)))
        return UsageError(kUsage);

    int rc = kExitOk;
    std::string error;
    TTask* task = nullptr;
    if (verb == "list") {
        if (!LoadTaskCollection()) return kExitFailure;
        if (!(task = FindTask(args[0], error))) return Fail(error);
        std::printf("#\tSubfolders\tFolder\n");
        for (std::size_t i = 0; i < task->SourceFolders.size(); ++i)
            std::printf("%zu\t%s\t%s\n", i + 1,
                        task->SourceFolders[i].IncludeSubfolders ? "yes" : "no",
                        task->SourceFolders[i].Folder.c_str());
        return kExitOk;
    }
    if (!(task = TaskToChange(args[0], passwordFromStdin, rc))) return rc;
    TSourceFoldersList& sources = task->SourceFolders;
    if (verb == "add") {
        if (args[2].find_first_not_of(" \t") == std::string::npos)
            return Fail("a source folder needs a path");
        TSourceFolder folder;
        folder.Folder = SourcePath(args[2]);
        folder.IncludeSubfolders = !noSubfolders;
        // A task made with an empty folder box holds one blank item: the new folder
        // takes its place.
        if (sources.size() == 1 && !sources.HasFolder())
            sources[0] = folder;
        else
            sources.push_back(folder);
    } else {
        std::size_t index = 0;
        if (!ParseItemNumber(args[2], sources.size(), index, error)) return Fail(error);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return SaveChangedTask(*task);
}

}  // namespace qb::cli
