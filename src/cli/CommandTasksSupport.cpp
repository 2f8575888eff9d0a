// What the task commands share: loading and saving the collection, finding a task by ID
// or name, the password of a protected task, and setting a stored value by its name.

#include <strings.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/SecretInput.h"
#include "cli/TaskCommands.h"
#include "common/language.h"
#include "model/collection/TaskChangeChecks.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/TaskFields.h"

namespace qb::cli {

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::vector<std::string> Components(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t sep; (sep = name.find('\\', start)) != std::string::npos; start = sep + 1)
        parts.push_back(name.substr(start, sep - start));
    parts.push_back(name.substr(start));
    return parts;
}

bool EndsWithComponents(const std::vector<std::string>& whole,
                        const std::vector<std::string>& tail) {
    if (tail.size() > whole.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), whole.rbegin(), SameNoCase);
}

// Two values are stored as raw bytes rather than by name; their enumeration literals are
// accepted as well as the numbers.
const std::vector<std::string>* ByteLiterals(const TaskField& field) {
    static const std::vector<std::string> destinations = {"dtLocal", "dtFtp",  "dtCdDvd",
                                                          "dtEmail", "dtSftp", "dtS3"};
    static const std::vector<std::string> priorities = {
        "cpIdle", "cpLow", "cpBelowNormal", "cpNormal", "cpAboveNormal", "cpHigh", "cpRealtime"};
    if (field.Kind != TaskValueKind::Byte) return nullptr;
    if (field.Name == "DestType") return &destinations;
    if (field.Name == "CpuPerformance") return &priorities;
    return nullptr;
}

}  // namespace

bool LoadTaskCollection() {
    if (!OpenSettings()) return false;
    LoadSettings();
    if (!MainData().LoadAll()) {
        Fail("the tasks could not be loaded");
        return false;
    }
    return true;
}

int SaveTaskCollection() {
    std::string error;
    if (!MainData().SaveAll(&error)) return Fail(error);
    TellRunningCopy();
    return kExitOk;
}

TTask* FindTask(const std::string& idOrName, std::string& error) {
    TMainData& data = MainData();
    if (TTask* task = data.FindById(idOrName)) return task;
    const std::vector<TTask*> named = data.FindByName(idOrName);
    if (named.size() == 1) return named.front();
    if (named.empty()) {
        error = "no task has the ID or name \"" + idOrName + "\"";
    } else {
        error = "several tasks are named \"" + idOrName + "\"; give one of their IDs:";
        for (const TTask* task : named) error += " " + task->ID;
    }
    return nullptr;
}

bool TakePasswordStdinFlag(const Args& all, Args& rest) {
    bool given = false;
    for (const std::string& arg : all) {
        if (arg == "--password-stdin")
            given = true;
        else
            rest.push_back(arg);
    }
    return given;
}

bool UnlockTask(const TTask& task, bool fromStdin, std::string& error) {
    const std::string password = task.Password();
    if (password.empty()) return true;
    std::string given;
    if (fromStdin && std::getline(std::cin, given)) {
        if (!given.empty() && given.back() == '\r') given.pop_back();
        if (given == password) return true;
        error = GetLangString("Invalid password.", "strPasswordInvalid");
    } else {
        error = "the task \"" + task.Name +
                "\" is protected by a password: give it on standard input with --password-stdin";
    }
    if (!task.Reminder().empty()) error += " (reminder: " + task.Reminder() + ")";
    return false;
}

const TaskField* ResolveTaskField(const std::string& name, std::string& error) {
    const std::vector<std::string> wanted = Components(name);
    std::vector<const TaskField*> matches;
    for (const TaskField& field : TaskFields())
        if (EndsWithComponents(Components(field.QualifiedName()), wanted))
            matches.push_back(&field);
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) {
        error = "a task has no stored value named \"" + name + "\" (see the names `show` prints)";
    } else {
        error = "\"" + name + "\" names several values; give more of its key:";
        for (const TaskField* field : matches) error += " " + field->QualifiedName();
    }
    return nullptr;
}

bool ApplyAssignment(TTask& task, const std::string& assignment, std::string& error) {
    const std::size_t eq = assignment.find('=');
    const std::string name = assignment.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : assignment.substr(eq + 1);
    const TaskField* field = ResolveTaskField(name, error);
    if (!field) return false;
    if (field->Secret && !value.empty()) {
        error = SecretOnCommandLineRefusal(field->QualifiedName(), "set TASK");
        return false;
    }
    if (field->Name == "DestFTP_Address") {
        error = FtpAddressPasswordRefusal(value, "set TASK");
        if (!error.empty()) return false;
    }
    if (const std::vector<std::string>* literals = ByteLiterals(*field)) {
        for (std::size_t i = 0; i < literals->size(); ++i)
            if (SameNoCase((*literals)[i], value)) value = std::to_string(i);
    }
    return SetTaskFieldFromText(task, *field, value, error);
}

bool ReadTaskSecrets(TTask& task, const std::vector<std::string>& names, std::string& error) {
    for (const std::string& name : names) {
        const TaskField* field = ResolveTaskField(name, error);
        if (!field) return false;
        if (!field->Secret) {
            error = "--secret takes a password value, and " + field->QualifiedName() +
                    " is none (give it as Name=Value)";
            return false;
        }
        std::string value;
        if (!ReadSecretLine(field->QualifiedName(), value, error) ||
            !SetTaskFieldFromText(task, *field, value, error))
            return false;
    }
    return true;
}

bool ParseItemNumber(const std::string& text, std::size_t count, std::size_t& index,
                     std::string& error) {
    std::size_t used = 0;
    unsigned long n = 0;
    try {
        n = std::stoul(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || text[0] == '-' || n < 1 || n > count) {
        error = count == 0
                    ? "the list is empty"
                    : "\"" + text + "\" is no item number from 1 to " + std::to_string(count);
        return false;
    }
    index = n - 1;
    return true;
}

TTask* TaskToChange(const std::string& idOrName, bool passwordFromStdin, int& exitCode) {
    exitCode = kExitFailure;
    if (!LoadTaskCollection()) return nullptr;
    std::string error;
    TTask* task = FindTask(idOrName, error);
    if (task && !UnlockTask(*task, passwordFromStdin, error)) task = nullptr;
    if (!task) Fail(error);
    return task;
}

int SaveChangedTask(TTask& task) {
    const TaskChangeReview review = ReviewTaskChange(MainData(), task, task.BelongToGroup);
    if (!review.Problem.empty()) return Fail(review.Problem);
    return SaveTaskCollection();
}

}  // namespace qb::cli
