// `add`, `set`, `duplicate` and `delete`. Each checks everything before it saves, so a
// refused command leaves the settings as they were.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/SecretInput.h"
#include "cli/TaskCommands.h"
#include "engine/storage/sftp/SftpStorage.h"
#include "model/collection/TaskChangeChecks.h"
#include "model/collection/TaskCollection.h"
#include "model/task/TaskS3Address.h"
#include "model/task/TaskSftpAddress.h"

namespace qb::cli {

namespace {

bool IsAssignment(const std::string& arg) {
    const std::size_t eq = arg.find('=');
    return eq != std::string::npos && eq > 0;
}

// Applies every assignment, then the checks every editor of a task goes through. The
// first problem is returned, and the caller exits without saving; warnings are printed.
std::string ApplyAll(TTask& task, const std::vector<std::string>& assignments,
                     const std::string& groupBefore) {
    std::string error;
    for (const std::string& assignment : assignments)
        if (!ApplyAssignment(task, assignment, error)) return error;
    const TaskChangeReview review = ReviewTaskChange(MainData(), task, groupBefore);
    if (!review.Problem.empty()) return review.Problem;
    for (const std::string& warning : review.Warnings)
        std::fprintf(stderr, "quillbarrow-cli: warning: %s\n", warning.c_str());
    return {};
}

struct AddRequest {
    std::string Name, Destination, Group;
    std::vector<std::string> Sources, Assignments, Secrets;
    TTaskAction Action = taBackup;
    // An s3:// destination's endpoint and addressing.
    std::string Endpoint, Region;
    bool PathStyle = false;
};

// Parses the arguments of `add`; an empty string, or the usage problem.
std::string ParseAdd(const Args& args, AddRequest& request) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasOperand = i + 1 < args.size();
        if (arg == "--name" && hasOperand) {
            request.Name = args[++i];
        } else if (arg == "--dest" && hasOperand) {
            request.Destination = args[++i];
        } else if (arg == "--group" && hasOperand) {
            request.Group = args[++i];
        } else if (arg == "--endpoint" && hasOperand) {
            request.Endpoint = args[++i];
        } else if (arg == "--region" && hasOperand) {
            request.Region = args[++i];
        } else if (arg == "--path-style") {
            request.PathStyle = true;
        } else if (arg == "--set" && hasOperand && IsAssignment(args[i + 1])) {
            request.Assignments.push_back(args[++i]);
        } else if (arg == "--secret" && hasOperand) {
            request.Secrets.push_back(args[++i]);
        } else if (arg == "--action" && hasOperand) {
            const std::string action = args[++i];
            if (action == "backup")
                request.Action = taBackup;
            else if (action == "sync")
                request.Action = taSynchronize;
            else if (action == "move")
                request.Action = taMove;
            else
                return "--action takes backup, sync or move, not " + action;
        } else if (arg == "--source" && hasOperand) {
            // One or more folders, up to the next option.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                request.Sources.push_back(args[++i]);
        } else {
            return "add: unexpected or incomplete argument " + arg;
        }
    }
    if (request.Name.empty() || request.Sources.empty() || request.Destination.empty())
        return "add needs --name NAME, --source DIR... and --dest DIR";
    if (!IsS3Address(request.Destination) &&
        (!request.Endpoint.empty() || !request.Region.empty() || request.PathStyle))
        return "--endpoint, --region and --path-style belong to an s3:// destination";
    return {};
}

// --dest ftp://[user@]host[:port][/folder] makes an FTP destination; a password in the
// address is refused (see FtpAddressPasswordRefusal). Any other --dest is a folder.
bool IsFtpDestination(const std::string& destination) {
    return strncasecmp(destination.c_str(), "ftp://", 6) == 0;
}

}  // namespace

int CmdAdd(const Args& args) {
    AddRequest request;
    if (std::string usage = ParseAdd(args, request); !usage.empty()) return UsageError(usage);
    if (IsFtpDestination(request.Destination))
        if (std::string refusal = FtpAddressPasswordRefusal(request.Destination, "add ...");
            !refusal.empty())
            return Fail(refusal);
    if (!LoadTaskCollection()) return kExitFailure;
    TMainData& data = MainData();
    std::unique_ptr<TTask> task = TMainData::NewTask();
    task->Name = request.Name;
    task->TaskAction = request.Action;
    task->BelongToGroup = request.Group;
    for (const std::string& source : request.Sources) {
        TSourceFolder folder;
        folder.Folder = source;
        task->SourceFolders.push_back(folder);
    }
    if (IsS3Address(request.Destination)) {
        std::string problem;
        if (!ParseS3Address(request.Destination, task->DestS3_Bucket, task->DestS3_Prefix, problem))
            return UsageError(problem);
        task->DestType = dtS3;
        if (!request.Region.empty()) task->DestS3_Region = request.Region;
        task->DestS3_Endpoint =
            request.Endpoint.empty() ? DefaultS3Endpoint(task->DestS3_Region) : request.Endpoint;
        task->DestS3_PathStyle = request.PathStyle;
    } else if (IsFtpDestination(request.Destination)) {
        task->DestType = dtFtp;
        task->DestFTP_Address = request.Destination;
    } else if (request.Destination.rfind("sftp://", 0) == 0) {
        SftpAddressParts parts;
        if (std::string error; !ParseSftpAddress(request.Destination, parts, error))
            return UsageError(error);
        task->DestType = dtSftp;
        task->DestSFTP_Host = parts.Host;
        task->DestSFTP_Port = parts.Port;
        task->DestSFTP_User = parts.User;
        task->DestSFTP_Folder = parts.Folder;
    } else {
        task->DestType = dtLocal;
        task->DestLocal = request.Destination;
    }
    TTask& added = data.AddTask(std::move(task));
    if (std::string error = ApplyAll(added, request.Assignments, {}); !error.empty())
        return Fail(error);
    if (std::string error; !ReadTaskSecrets(added, request.Secrets, error)) return Fail(error);
    if (int rc = SaveTaskCollection(); rc != kExitOk) return rc;
    std::printf("%s\n", added.ID.c_str());
    return kExitOk;
}

int CmdSet(const Args& args) {
    std::string idOrName;
    bool passwordFromStdin = false;
    std::vector<std::string> assignments, secrets;
    std::string hostKey;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--password-stdin")
            passwordFromStdin = true;
        else if (arg == "--accept-host-key" && i + 1 < args.size())
            hostKey = args[++i];
        else if (arg == "--secret" && i + 1 < args.size())
            secrets.push_back(args[++i]);
        else if (idOrName.empty() && arg.rfind("--", 0) != 0)
            idOrName = arg;  // may hold "="
        else if (IsAssignment(arg))
            assignments.push_back(arg);
        else
            return UsageError("set: unexpected argument " + arg +
                              " (set ID|NAME Name=Value... --secret NAME...)");
    }
    if (idOrName.empty() || (assignments.empty() && secrets.empty() && hostKey.empty()))
        return UsageError(
            "set needs a task ID or name and Name=Value, --secret NAME or --accept-host-key");
    if (!LoadTaskCollection()) return kExitFailure;
    std::string error;
    TTask* task = FindTask(idOrName, error);
    if (!task) return Fail(error);
    if (!UnlockTask(*task, passwordFromStdin, error)) return Fail(error);
    // The task's own password, when asked for, was the first line; the secrets follow.
    if (!ReadTaskSecrets(*task, secrets, error)) return Fail(error);
    const std::string groupBefore = task->BelongToGroup;  // the assignments may change it
    if (std::string problem = ApplyAll(*task, assignments, groupBefore); !problem.empty())
        return Fail(problem);
    if (!hostKey.empty()) {
        // After the assignments, so that a changed host or port counts.
        if (task->DestType != dtSftp) return Fail("the task's destination is not an SFTP server");
        SftpClient client;
        client.Configure(SftpClientSettingsOf(*task));
        if (!client.AcceptHostKey(hostKey)) return Fail(client.Error());
        std::printf("Trusted the host key %s of %s (%s).\n", hostKey.c_str(),
                    task->DestSFTP_Host.c_str(), KnownHostsFile().c_str());
    }
    return SaveTaskCollection();
}

int CmdDuplicate(const Args& args) {
    if (args.size() != 1) return UsageError("duplicate needs one task ID or name");
    if (!LoadTaskCollection()) return kExitFailure;
    std::string error;
    TTask* task = FindTask(args[0], error);
    if (!task) return Fail(error);
    const TCollectionChange change = MainData().DuplicateTask(*task);
    if (!change.Done) return Fail(change.Message);
    if (int rc = SaveTaskCollection(); rc != kExitOk) return rc;
    std::printf("%s\n", change.Task->ID.c_str());
    return kExitOk;
}

int CmdDelete(const Args& args) {
    std::string idOrName;
    bool passwordFromStdin = false;
    for (const std::string& arg : args) {
        if (arg == "--password-stdin")
            passwordFromStdin = true;
        else if (idOrName.empty() && arg.rfind("--", 0) != 0)
            idOrName = arg;
        else
            return UsageError("delete: unexpected argument " + arg + " (delete ID|NAME)");
    }
    if (idOrName.empty()) return UsageError("delete needs a task ID or name");
    if (!LoadTaskCollection()) return kExitFailure;
    std::string error;
    TTask* task = FindTask(idOrName, error);
    if (!task) return Fail(error);
    if (!UnlockTask(*task, passwordFromStdin, error)) return Fail(error);
    const TCollectionChange change = MainData().DeleteTask(*task);
    if (!change.Done) return Fail(change.Message);
    return SaveTaskCollection();
}

}  // namespace qb::cli
