#pragma once
// What the external compressor and encryptor definition lists have in common: a
// definition is a record of command strings with a Modified flag; a list keeps them in
// order, finds them by name, falls back to a predefined record, restores the
// predefined ones and loads and saves itself below the settings root (one subkey per
// definition, all values strings). SettingsCompressors.h and SettingsEncryptors.h give
// the records, the predefined data and the names of this template.
//
// A Traits class supplies, for its Record:
//   static const char* Key();                          // "\External Compressors"
//   static const std::vector<TDefinitionField<Record>>& Fields();  // stored values, in order
//   static const std::vector<Record>& Predefined();    // in table order
//   static const Record& Fallback();                   // used for a name without definition
//   static constexpr std::string Record::* Extension;  // the file-extension field
//   static bool IsReserved(const std::string& name);   // a name no definition may have

#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "common/language.h"
#include "model/settings/SafeRegistry.h"

namespace qb {

template <class Record>
struct TDefinitionField {
    const char* ValueName;
    std::string Record::*Member;
};

template <class Record>
class TExternalDefinition {
  public:
    // A new definition: every field empty, Modified.
    TExternalDefinition() = default;
    TExternalDefinition(Record commands, bool modified)
        : commands_(std::move(commands)), modified_(modified) {}

    const Record& Commands() const { return commands_; }
    const std::string& Name() const { return commands_.Name; }
    const std::string& Get(std::string Record::*field) const { return commands_.*field; }
    // Stores the value; Modified is set only when it differs from the stored one. A
    // new name must be checked by the list first (see NameProblem).
    void Set(std::string Record::*field, const std::string& value) {
        if (commands_.*field == value) return;
        commands_.*field = value;
        modified_ = true;
    }
    // Overwrites every field and marks the definition Modified.
    void SetCommands(const Record& commands) {
        commands_ = commands;
        modified_ = true;
    }
    bool Modified() const { return modified_; }
    void ClearModified() { modified_ = false; }

  private:
    Record commands_{};
    bool modified_ = true;
};

template <class Record, class Traits>
class TExternalDefinitionList {
  public:
    using Definition = TExternalDefinition<Record>;
    using RecordType = Record;
    using TraitsType = Traits;

    std::size_t Count() const { return items_.size(); }
    Definition& operator[](std::size_t i) { return items_[i]; }
    const Definition& operator[](std::size_t i) const { return items_[i]; }

    // The last definition whose Name equals `name` exactly; null when none (and always
    // for a reserved name). Pointers stay valid until the list gains or loses an entry.
    Definition* FindByName(const std::string& name) {
        if (Traits::IsReserved(name)) return nullptr;
        for (auto it = items_.rbegin(); it != items_.rend(); ++it)
            if (it->Name() == name) return &*it;
        return nullptr;
    }
    const Definition* FindByName(const std::string& name) const {
        return const_cast<TExternalDefinitionList*>(this)->FindByName(name);
    }

    // The found definition's commands, or the fallback record.
    Record GetCommands(const std::string& name) const {
        const Definition* found = FindByName(name);
        return found ? found->Commands() : Traits::Fallback();
    }
    std::string GetExtension(const std::string& name) const {
        return GetCommands(name).*Traits::Extension;
    }

    bool DeleteByName(const std::string& name) {
        Definition* found = FindByName(name);
        if (!found) return false;
        items_.erase(items_.begin() + (found - items_.data()));
        return true;
    }

    // Why `name` cannot name a definition of this list, or empty when it can. Names
    // are subkey names in the store, which compares them without regard to case: a
    // name equal to another definition's in that sense would share its subkey and one
    // of the two would be lost at the next save. `ignore` is the definition being
    // renamed.
    std::string NameProblem(const std::string& name, const Definition* ignore = nullptr) const {
        if (name.empty())
            return GetLangString("A definition needs a name.", "strExternalDefinitionNameEmpty");
        if (name.find('\\') != std::string::npos)
            return Format(GetLangString("The name \"%s\" cannot contain a backslash.",
                                        "strExternalDefinitionNameBackslash"),
                          {name});
        if (Traits::IsReserved(name))
            return Format(
                GetLangString("The name \"%s\" is reserved.", "strExternalDefinitionNameReserved"),
                {name});
        for (const Definition& d : items_)
            if (&d != ignore && ::strcasecmp(d.Name().c_str(), name.c_str()) == 0)
                return Format(GetLangString("A definition named \"%s\" already exists.",
                                            "strExternalDefinitionNameExists"),
                              {d.Name()});
        return {};
    }

    // Appends a new definition with that name (Modified). Null, with the reason in
    // `error`, when the name cannot be used (NameProblem).
    Definition* AddDefinition(const std::string& name, std::string* error = nullptr) {
        std::string problem = NameProblem(name);
        if (!problem.empty()) {
            if (error) *error = problem;
            return nullptr;
        }
        items_.emplace_back();
        items_.back().Set(&Record::Name, name);
        return &items_.back();
    }

    // Gives `definition` (one of this list) a new name, checked like a new one.
    bool Rename(Definition& definition, const std::string& name, std::string* error = nullptr) {
        std::string problem = NameProblem(name, &definition);
        if (!problem.empty()) {
            if (error) *error = problem;
            return false;
        }
        definition.Set(&Record::Name, name);
        return true;
    }

    // Puts every predefined definition back, overwriting one of the same name and
    // appending a missing one; other definitions stay. The same name is compared as
    // the store compares it, so that a user's "zip" is not saved over by "ZIP".
    void RestoreDefaults() {
        for (const Record& predefined : Traits::Predefined()) {
            Definition* same = FindByName(predefined.Name);
            if (!same)
                for (Definition& d : items_)
                    if (::strcasecmp(d.Name().c_str(), predefined.Name.c_str()) == 0) same = &d;
            if (same)
                same->SetCommands(predefined);
            else
                items_.emplace_back(predefined, true);
        }
    }

    // The list as on a first start: every predefined definition, Modified.
    static TExternalDefinitionList Predefined() {
        TExternalDefinitionList list;
        for (const Record& r : Traits::Predefined()) list.items_.emplace_back(r, true);
        return list;
    }

    // Reads the list from the store, replacing its content. Without the list's key the
    // predefined definitions are used (Modified, so that the next save writes them).
    // Reads never fail: a missing value is empty.
    void LoadFromRegistry(TSafeRegistry& registry) {
        const std::string key = std::string(kSettingsRoot) + Traits::Key();
        if (!registry.KeyExists(key)) {
            *this = Predefined();
            return;
        }
        items_.clear();
        if (!registry.OpenKeyReadOnly(key)) return;
        const std::vector<std::string> subkeys = registry.GetKeyNames();
        for (const std::string& subkey : subkeys) {
            Record record{};
            if (registry.OpenKeyReadOnly(key + "\\" + subkey))
                for (const TDefinitionField<Record>& f : Traits::Fields())
                    record.*f.Member = registry.ReadStringDef(f.ValueName, "");
            // A name that cannot be a subkey (lost or hand-edited) would be saved
            // somewhere else and the definition lost: keep the subkey's name instead.
            if (record.Name.empty() || record.Name.find('\\') != std::string::npos)
                record.Name = subkey;
            items_.emplace_back(std::move(record), false);
        }
        registry.CloseKey();
    }

    // Writes the Modified definitions (clearing the flag) and deletes the subkeys of
    // definitions no longer in the list. Stops at the first failure: false, with a
    // message in `error`.
    bool SaveToRegistry(TRegistry& registry, std::string* error = nullptr) {
        // One transaction, committed after a failure too: what was written stays.
        SettingsBatch batch(registry.Store());
        bool ok = SaveValues(registry, error);
        if (!batch.Commit() && ok)
            ok = Fail(registry, std::string(kSettingsRoot) + Traits::Key(), "", error);
        return ok;
    }

    bool operator==(const TExternalDefinitionList& other) const {
        if (items_.size() != other.items_.size()) return false;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (!(items_[i].Commands() == other.items_[i].Commands())) return false;
        return true;
    }

  private:
    bool SaveValues(TRegistry& registry, std::string* error) {
        const std::string key = std::string(kSettingsRoot) + Traits::Key();
        if (!registry.OpenKey(key, true)) return Fail(registry, key, "", error);
        std::vector<std::string> stale = registry.GetKeyNames();
        for (Definition& d : items_) {
            if (!NameProblemForSave(d.Name()).empty()) {
                if (error) *error = NameProblemForSave(d.Name());
                return false;
            }
            const std::string path = key + "\\" + d.Name();
            if (!registry.OpenKey(path, true)) return Fail(registry, path, "", error);
            if (d.Modified()) {
                for (const TDefinitionField<Record>& f : Traits::Fields())
                    if (!registry.WriteString(f.ValueName, d.Get(f.Member)))
                        return Fail(registry, path, f.ValueName, error);
                d.ClearModified();
            }
            // The store finds "Zip" under "ZIP": the subkey just written is not stale.
            for (auto it = stale.begin(); it != stale.end(); ++it)
                if (::strcasecmp(it->c_str(), d.Name().c_str()) == 0) {
                    stale.erase(it);
                    break;
                }
        }
        for (const std::string& name : stale)
            if (!registry.DeleteKey(key + "\\" + name))
                return Fail(registry, key + "\\" + name, "", error);
        registry.CloseKey();
        return true;
    }

    static std::string NameProblemForSave(const std::string& name) {
        if (name.empty() || name.find('\\') != std::string::npos)
            return Format(GetLangString("The external program definition \"%s\" cannot be "
                                        "saved: its name is empty or holds a backslash.",
                                        "strExternalDefinitionNameUnsaveable"),
                          {name});
        return {};
    }

    static bool Fail(TRegistry& registry, const std::string& path, const std::string& value,
                     std::string* error) {
        if (error) {
            std::string where = value.empty() ? path : path + "\\" + value;
            *error = Format(GetLangString("Cannot write \"%s\" to the settings store %s: %s",
                                          "strSettingsWriteFailed"),
                            {where, registry.Store().Path(), registry.Store().LastError()});
        }
        return false;
    }

    std::vector<Definition> items_;
};

}  // namespace qb
