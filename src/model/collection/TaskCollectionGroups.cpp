// Group changes: create, rename, delete, reorder. Groups are names only; renaming moves
// the tasks along, deleting leaves them with their group text.
#include <algorithm>

#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskCollection.h"

namespace qb {

namespace {

// Rename and Delete return this text for a name missing from Groups, with Done left false.
std::string NoSuchGroup(const std::string& name) {
    return Format(GetLangString("There is no group \"%s\".", "strMainGroupNotFound"), {name});
}

}  // namespace

// Exact, case-sensitive match: "Work" and "work" count as two groups.
bool TMainData::HasGroup(const std::string& name) const {
    return std::find(Groups.begin(), Groups.end(), name) != Groups.end();
}

// Returns an empty string when the name can be used, else the message to show. Each caller passes
// its own wording for a taken name.
std::string TMainData::GroupNameProblem(const std::string& name,
                                        const std::string& existsMessage) const {
    // An empty name would stand for the tasks of no group, and the "All Tasks" name
    // selects every task: a group of either name could never be told apart.
    if (name.find_first_not_of(" \t") == std::string::npos)
        return GetLangString("A group name cannot be empty.", "strMainGroupNameEmpty");
    // The All Tasks name is refused with the same message as a taken name.
    if (name == AllTasksName() || HasGroup(name)) return existsMessage;
    return {};
}

// A new group goes at the end of Groups. On a refused name Done stays false and Message says why.
TCollectionChange TMainData::CreateGroup(const std::string& name) {
    TCollectionChange change;
    change.Message = GroupNameProblem(
        name,
        Format(GetLangString("Cannot create \"%s\": A group with the name you specified already "
                             "exists. Specify a different group name.",
                             "strMainGroupCreateErrorAlreadyExists"),
               {name}));
    if (!change.Message.empty()) return change;
    Groups.push_back(name);
    change.Done = true;
    return change;
}

TCollectionChange TMainData::RenameGroup(const std::string& oldName, const std::string& newName) {
    TCollectionChange change;
    auto it = std::find(Groups.begin(), Groups.end(), oldName);
    if (it == Groups.end()) {
        change.Message = NoSuchGroup(oldName);
        return change;
    }
    // This test comes before the name checks, which would otherwise find oldName itself and call
    // it taken. Renaming "A" to "A" is therefore a no-op that succeeds.
    if (newName == oldName) {
        change.Done = true;
        return change;
    }
    change.Message = GroupNameProblem(
        newName,
        Format(GetLangString("Cannot rename \"%s\": A group with the name you specified already "
                             "exists. Specify a different group name.",
                             "strMainGroupRenameErrorAlreadyExists"),
               {oldName}));
    if (!change.Message.empty()) return change;
    *it = newName;
    // Both the entry and the tasks change only after every check has passed, so a refused rename
    // changes nothing. The entry is renamed in place and keeps its position.
    for (const auto& task : Tasks)
        if (task->BelongToGroup == oldName) task->BelongToGroup = newName;
    change.Done = true;
    return change;
}

// Only the name goes; tasks keep their BelongToGroup text. In {A, B, C}, deleting "B" puts "A" in
// selectNext, and deleting "A" puts the All Tasks name there.
TCollectionChange TMainData::DeleteGroup(const std::string& name, std::string* selectNext) {
    TCollectionChange change;
    if (name == AllTasksName()) {
        change.Message = Format(GetLangString("\"%s\" holds every task and cannot be deleted.",
                                              "strMainGroupCannotDeleteAll"),
                                {name});
        return change;
    }
    auto it = std::find(Groups.begin(), Groups.end(), name);
    if (it == Groups.end()) {
        change.Message = NoSuchGroup(name);
        return change;
    }
    // Read before erase, which invalidates it.
    if (selectNext) *selectNext = it == Groups.begin() ? AllTasksName() : *(it - 1);
    Groups.erase(it);
    change.Done = true;
    return change;
}

std::string TMainData::DeleteGroupConfirmationText(const std::string& name) {
    return Format(GetLangString("Do you really want to delete group \"%s\"?",
                                "strMainGroupDeleteConfirmation"),
                  {name});
}

// The sorted copies compare as multisets. For Groups {A, B}, the order {B, A} is taken, while {A,
// A} or {A, B, C} is refused and leaves Groups untouched.
TCollectionChange TMainData::ReorderGroups(const std::vector<std::string>& order) {
    TCollectionChange change;
    std::vector<std::string> wanted = order, current = Groups;
    std::sort(wanted.begin(), wanted.end());
    std::sort(current.begin(), current.end());
    if (wanted != current) {
        change.Message = GetLangString("The new order must name every group exactly once.",
                                       "strMainGroupReorderMismatch");
        return change;
    }
    Groups = order;
    change.Done = true;
    return change;
}

}  // namespace qb
