#pragma once
// The definitions of outside encryption programs: every encryption of a task runs one.
// A task names a definition in "CryptType"; the run copies its commands when it starts.
// Stored below "\External Encryptors", one subkey per definition.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/settings/SettingsExternalDefinitions.h"

namespace qb {

// The environment variable through which the Linux definitions read the password, so
// that it never appears on a command line (where every user of the machine can read
// it). The launcher of outside programs sets it to the run's password when that is
// not empty and removes it otherwise, so that a missing password fails the program
// instead of encrypting with an empty one.
extern const char* const kPasswordEnvironmentVariable;  // "QUILLBARROW_PASSWORD"

struct TExternalEncryptorCommands {
    std::string Name;
    std::string Description;
    std::string Crypt;      // encrypts one file
    std::string Decrypt;    // run by a restore to read an encrypted copy back
    std::string Extension;  // of encrypted files, without the dot
    bool operator==(const TExternalEncryptorCommands&) const = default;
};

struct TExternalEncryptorTraits {
    static const char* Key() { return "\\External Encryptors"; }
    static const std::vector<TDefinitionField<TExternalEncryptorCommands>>& Fields();
    // The classic "crypt" records ("RC4 (128 Bit)", "3DES (168 Bit)", "DES (56 Bit)")
    // followed by "AES-256 (OpenSSL)" for a Linux system.
    static const std::vector<TExternalEncryptorCommands>& Predefined();
    // The predefined "RC4 (128 Bit)" record, which unknown names get.
    static const TExternalEncryptorCommands& Fallback();
    static constexpr std::string TExternalEncryptorCommands::*Extension =
        &TExternalEncryptorCommands::Extension;
    static bool IsReserved(const std::string&) { return false; }
};

using TExternalEncryptorDefinition = TExternalDefinition<TExternalEncryptorCommands>;
using TExternalEncryptors =
    TExternalDefinitionList<TExternalEncryptorCommands, TExternalEncryptorTraits>;

// The process-wide list, shared like the compressors' (see SettingsCompressors.h).
std::shared_ptr<const TExternalEncryptors> ExternalEncryptors();
void SetExternalEncryptors(TExternalEncryptors list);
void UpdateExternalEncryptors(const std::function<void(TExternalEncryptors&)>& change);

}  // namespace qb
