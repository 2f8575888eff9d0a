// `definitions compressors|encryptors ...`: list, show, add, change, delete and restore the
// outside archiver and encryptor definitions, as the preferences' two pages do.

#include <strings.h>

#include <cstdio>
#include <string>

#include "cli/PrefsCommands.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"

namespace qb::cli {

namespace {

// Matches `name` against each field's ValueName without regard to case and returns that field's
// pointer to member, so a Field=Value argument may be typed in any case. It returns null when no
// field matches, which Run reports as an unknown field.
template <class Record>
std::string Record::*FieldByName(const std::vector<TDefinitionField<Record>>& fields,
                                 const std::string& name) {
    for (const auto& f : fields)
        if (::strcasecmp(f.ValueName, name.c_str()) == 0) return f.Member;
    return nullptr;
}

// Joins the ValueNames in table order with ", " for the error messages; an empty field table gives
// an empty string.
template <class Record>
std::string FieldNames(const std::vector<TDefinitionField<Record>>& fields) {
    std::string names;
    for (const auto& f : fields) names += (names.empty() ? "" : ", ") + std::string(f.ValueName);
    return names;
}

// Writes the settings and calls TellRunningCopy only after a successful write, so a running copy
// is told only about a change that reached the store. On failure the reason goes out through Fail
// and the running copy is not told.
bool Save() {
    std::string error;
    if (!SaveSettings(&error)) {
        Fail("cannot save the definitions: " + error);
        return false;
    }
    TellRunningCopy();
    return true;
}

// Serves both kinds of definition: `current` gives the published list, which list and show only
// read, and `update` replaces it. args[0] is the kind, args[1] the action ("list" when missing),
// args[2] the NAME, and the Field=Value pairs start at args[3].
template <class Record, class Traits>
int Run(const Args& args, const char* word,
        std::shared_ptr<const TExternalDefinitionList<Record, Traits>> (*current)(),
        void (*update)(const std::function<void(TExternalDefinitionList<Record, Traits>&)>&)) {
    using List = TExternalDefinitionList<Record, Traits>;
    const auto& fields = Traits::Fields();
    const std::string action = args.size() > 1 ? args[1] : "list";
    const std::string name = args.size() > 2 ? args[2] : "";
    // Only checks that a third argument exists; it may still be an empty string.
    auto needName = [&]() -> bool { return args.size() > 2; };

    if (action == "list") {
        if (args.size() > 2)
            return UsageError(std::string("definitions ") + word + " list takes no name");
        auto list = current();
        for (std::size_t i = 0; i < list->Count(); ++i)
            std::printf("%s\n", (*list)[i].Name().c_str());
        return kExitOk;
    }
    if (action == "show") {
        if (!needName() || args.size() > 3) return UsageError("show needs one NAME");
        auto list = current();
        const auto* found = list->FindByName(name);
        if (!found) return Fail(std::string("no ") + word + " definition named \"" + name + "\"");
        for (const auto& f : fields)
            std::printf("%s = %s\n", f.ValueName, found->Get(f.Member).c_str());
        return kExitOk;
    }
    // Every change is checked completely on a copy before anything is published.
    List changed = *current();
    // Filled by AddDefinition and Rename when they refuse, and printed as it stands.
    std::string error;
    if (action == "add" || action == "set") {
        if (!needName()) return UsageError(action + " needs a NAME");
        typename List::Definition* definition = nullptr;
        // `add NAME` alone creates a definition without setting any field here, while `set`
        // demands at least one pair, since without one it would change nothing.
        if (action == "add") {
            definition = changed.AddDefinition(name, &error);
            if (!definition) return Fail(error);
        } else {
            definition = changed.FindByName(name);
            if (!definition)
                return Fail(std::string("no ") + word + " definition named \"" + name + "\"");
            if (args.size() < 4) return UsageError("set needs at least one Field=Value");
        }
        for (std::size_t i = 3; i < args.size(); ++i) {
            const std::size_t eq = args[i].find('=');
            if (eq == std::string::npos)
                return UsageError("\"" + args[i] +
                                  "\" is not Field=Value (fields: " + FieldNames(fields) + ")");
            // Split at the first '=', so a value may itself hold '=': "X=a=b" gives field "X" and
            // value "a=b", and "X=" sets an empty value.
            const std::string field = args[i].substr(0, eq), value = args[i].substr(eq + 1);
            std::string Record::*member = FieldByName(fields, field);
            if (!member)
                return UsageError("unknown field \"" + field + "\" (fields: " + FieldNames(fields) +
                                  ")");
            // A new name goes through Rename so the list can refuse it. Any refusal here returns
            // before `update`, so pairs already applied to the copy are dropped with it.
            if (member == &Record::Name) {
                if (!changed.Rename(*definition, value, &error)) return Fail(error);
            } else {
                definition->Set(member, value);
            }
        }
    } else if (action == "delete") {
        if (!needName() || args.size() > 3) return UsageError("delete needs one NAME");
        if (!changed.DeleteByName(name))
            return Fail(std::string("no ") + word + " definition named \"" + name + "\"");
    } else if (action == "restore-defaults") {
        if (args.size() > 2) return UsageError("restore-defaults takes no name");
        changed.RestoreDefaults();
    } else {
        return UsageError("definitions: unknown action \"" + action +
                          "\" (list, show, add, set, delete, restore-defaults)");
    }
    // The copy replaces the published list before the save; when Save fails the command exits with
    // kExitFailure, with the list already replaced in memory.
    update([&](List& list) { list = std::move(changed); });
    return Save() ? kExitOk : kExitFailure;
}

}  // namespace

// Checks the kind before opening the settings, so a usage error touches nothing. The settings are
// opened and loaded before Run reads `current`, and a failed OpenSettings ends with kExitFailure.
int CmdDefinitions(const Args& args) {
    if (args.empty()) return UsageError("definitions needs compressors or encryptors");
    if (args[0] != "compressors" && args[0] != "encryptors")
        return UsageError("definitions: \"" + args[0] + "\" is neither compressors nor encryptors");
    if (!OpenSettings()) return kExitFailure;
    LoadSettings();
    if (args[0] == "compressors")
        return Run<TExternalCompressorCommands, TExternalCompressorTraits>(
            args, "compressor", &ExternalCompressors, &UpdateExternalCompressors);
    return Run<TExternalEncryptorCommands, TExternalEncryptorTraits>(
        args, "encryptor", &ExternalEncryptors, &UpdateExternalEncryptors);
}

}  // namespace qb::cli
