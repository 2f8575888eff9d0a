/*
 * Holds each stored enumeration's names together with a reader that maps stored text back to a
 * value. NameOf and IndexOf work on positions in the name list, so each list must stay in its
 * enum's declaration order for the int casts to match. Each accessor builds its table once as a
 * function-local static. The Read functions differ in whether an unknown or missing text keeps the
 * current value or falls back to a fixed one.
 */
#include "model/task/TaskEnums.h"

namespace qb {

// Range-checked: for TaskActionNames, both -1 and 3 give an empty string.
std::string TaskEnumeration::NameOf(int value) const {
    if (value < 0 || value >= static_cast<int>(Names.size())) return {};
    return Names[static_cast<std::size_t>(value)];
}

// Linear and case-sensitive, returning the first match: taBackup is found, but tabackup gives -1.
int TaskEnumeration::IndexOf(const std::string& text) const {
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (Names[i] == text) return static_cast<int>(i);
    return -1;
}

const TaskEnumeration& TaskActionNames() {
    // A stored "taBackup" must give taBackup even when the object held another action:
    // cancelling the properties dialog reloads the task into the same object.
    static const TaskEnumeration names{{"taBackup", "taSynchronize", "taMove"},
                                       [](const std::string& text, bool present, int current) {
                                           // Written out by hand rather than through IndexOf
                                           // because the legacy ttCopy name is in no name list.
                                           if (!present) return current;
                                           if (text == "taSynchronize") return int(taSynchronize);
                                           if (text == "taMove") return int(taMove);
                                           if (text == "taBackup" || text == "ttCopy")
                                               return int(taBackup);
                                           return current;
                                       }};
    return names;
}

const TaskEnumeration& ErrorResetTimeUnitNames() {
    static const TaskEnumeration names{
        {"ertuSeconds", "ertuMinutes", "ertuHours", "ertuDays"},
        [](const std::string& text, bool present, int current) {
            // Calling the accessor from inside its own reader works because Read runs only after
            // the static table has been built.
            int index = present ? ErrorResetTimeUnitNames().IndexOf(text) : -1;
            return index >= 0 ? index : current;
        }};
    return names;
}

const TaskEnumeration& VersionsKeepKindNames() {
    static const TaskEnumeration names{{"vkNone", "vkSameFolder", "vkArcFolder"},
                                       [](const std::string& text, bool present, int) {
                                           if (present && text == "vkArcFolder")
                                               return int(vkArcFolder);
                                           if (present && text == "vkSameFolder")
                                               return int(vkSameFolder);
                                           // The current value is ignored, so unknown or missing
                                           // text always resets the field to vkNone.
                                           return int(vkNone);
                                       }};
    return names;
}

const TaskEnumeration& ArchiveDeleteKindNames() {
    static const TaskEnumeration names{
        {"adkLeave", "adkDelete", "adkDeleteRecycle", "adkMoveSameFolder", "adkMoveArcFolder"},
        [](const std::string& text, bool present, int) {
            // Any of the five names gives its own value; unknown or missing text gives
            // adkMoveArcFolder, never the current value.
            int index = present ? ArchiveDeleteKindNames().IndexOf(text) : -1;
            return index >= 0 ? index : int(adkMoveArcFolder);
        }};
    return names;
}

const TaskEnumeration& BandwidthMeasureKindNames() {
    static const TaskEnumeration names{
        {"bmkKBits", "bmkMBits"}, [](const std::string& text, bool present, int) {
            return present && text == "bmkKBits" ? int(bmkKBits) : int(bmkMBits);
        }};
    return names;
}

const TaskEnumeration& ZipEncryptionNames() {
    static const TaskEnumeration names{
        {"AES256", "Traditional"}, [](const std::string& text, bool present, int) {
            return present && text == "AES256" ? int(zeAes256) : int(zeTraditional);
        }};
    return names;
}

const TaskEnumeration& EncryptionPolicyNames() {
    static const TaskEnumeration names{{"RequiredForPassword", "Required", "WhenOffered", "Never"},
                                       [](const std::string& text, bool present, int) {
                                           const int index =
                                               present ? EncryptionPolicyNames().IndexOf(text) : -1;
                                           // Any of the four names gives its own index, since the
                                           // list follows the enum order.
                                           return index >= 0 ? index : int(epWhenOffered);
                                       }};
    return names;
}

}  // namespace qb
