// `quillbarrow-cli versions ID|NAME PATH [--json]`: every stored state of one file, oldest
// first, with the moment it stopped being current, its time, size and where it lives.

#include <cstdio>

#include "cli/JsonOutput.h"
#include "cli/RestoreCommands.h"
#include "cli/TaskCommands.h"

namespace qb::cli {

namespace {

// Obsolete states print as "deleted". Current leaves the switch and reaches the shared return, so
// any value the cases do not match also reads "current".
const char* KindName(StateKind kind) {
    switch (kind) {
        case StateKind::Version:
            return "version";
        case StateKind::Obsolete:
            return "deleted";
        case StateKind::Current:
            break;
    }
    return "current";
}

// StoredAt alone, or "StoredAt : Entry" when Entry is set. Only the table output uses this; JSON
// gives both fields separately.
std::string Location(const FileState& state) {
    return state.Entry.empty() ? state.StoredAt : state.StoredAt + " : " + state.Entry;
}

}  // namespace

int CmdVersions(const Args& args) {
    std::string idOrName, path;
    bool json = false;
    // Apart from --json, arguments are positional. The first plain word is the task, the second
    // the path, and a third is rejected. Any other word that starts with "--" is an unknown
    // option.
    for (const std::string& arg : args) {
        if (arg == "--json")
            json = true;
        else if (arg.rfind("--", 0) == 0)
            return UsageError("versions: unknown option " + arg);
        else if (idOrName.empty())
            idOrName = arg;
        else if (path.empty())
            path = arg;
        else
            return UsageError("versions: give one task and one path");
    }
    // Checking only the path is enough, because the path is filled only after idOrName.
    if (path.empty()) return UsageError("versions: give a task ID or name and a path");

    OpenedDestination opened;
    int failure = kExitFailure;
    // `failure` is passed by reference. On failure, the value it holds after the call is the exit
    // code, kExitFailure unless OpenDestination changes it.
    if (!OpenDestination(idOrName, opened, failure)) return failure;
    // The catalogue is keyed by the destination-relative form, which is also the text the
    // not-found message shows.
    const std::string relative = DestinationRelative(opened, path);
    const std::vector<FileState>* states = opened.Catalogue.StatesOf(relative);
    if (!states) return Fail("the destination holds nothing stored as \"" + relative + "\"");

    if (json) {
        Json document = JsonDocument();
        document["path"] = relative;
        Json list = Json::array();
        // States are printed in the order the catalogue keeps them, with no sorting here.
        for (const FileState& state : *states)
            list.push_back(
                {{"kind", KindName(state.Kind)},
                 {"replaced", state.Kind == StateKind::Current ? Json() : JsonDate(state.Replaced)},
                 {"modified", JsonDate(state.Modified)},
                 {"size", state.Size},
                 {"stored_at", state.StoredAt},
                 {"entry", state.Entry},
                 {"encrypted", state.Encrypted}});
        document["states"] = std::move(list);
        PrintJson(document, true);
        return kExitOk;
    }
    std::printf("Current until\tKind\tModified\tSize\tStored at\n");
    // "now" fills the first column for the current state. Size is cast to long long to match %lld
    // whatever the type of Size is.
    for (const FileState& state : *states)
        std::printf("%s\t%s\t%s\t%lld\t%s\n",
                    state.Kind == StateKind::Current ? "now" : MomentText(state.Replaced).c_str(),
                    KindName(state.Kind), MomentText(state.Modified).c_str(),
                    static_cast<long long>(state.Size), Location(state).c_str());
    return kExitOk;
}

}  // namespace qb::cli
