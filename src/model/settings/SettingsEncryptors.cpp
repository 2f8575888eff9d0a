#include "model/settings/SettingsEncryptors.h"

#include "model/collection/SharedSnapshot.h"

namespace qb {

const char* const kPasswordEnvironmentVariable = "QUILLBARROW_PASSWORD";

namespace {

using R = TExternalEncryptorCommands;

// Field order: Name, Description, Crypt, Decrypt, Extension. The "crypt" records are
// data that stored settings and tasks rely on: keep them as they are.
const std::vector<R>& PredefinedRecords() {
    static const std::vector<R> records = {
        {"RC4 (128 Bit)",
         "RC4 is a stream cipher. The algorithm is based on the use of a random permutation.  "
         "Independent analysts have scrutinized the algorithm and it is considered secure.",
         "crypt -c %%S %%D %%P", "crypt -e %%S %%D %%P", "crypt"},
        {"3DES (168 Bit)",
         "Data Encryption Standard (DES).  3DES uses three stages of DES so it is much more "
         "secure and suffices for most applications currently.",
         "crypt -c3 %%S %%D %%P", "crypt -e3 %%S %%D %%P", "crypt"},
        {"DES (56 Bit)",
         "Data Encryption Standard (DES). Is a cipher. DES is now considered to be insecure for "
         "many applications. This is chiefly due to the 56-bit key size being too small; DES "
         "keys have been broken in less than 24 hours.",
         "crypt -cd %%S %%D %%P", "crypt -ed %%S %%D %%P", "crypt"},
        // OpenSSL reads the password from the environment (see kPasswordEnvironmentVariable):
        // without it the program fails rather than encrypting with no password.
        {"AES-256 (OpenSSL)",
         "AES with a 256-bit key in CBC mode, the key derived from the password with PBKDF2 "
         "(openssl enc). The password is handed over in the environment, never on the "
         "command line. To decrypt a file by hand: openssl enc -d -aes-256-cbc -pbkdf2 -in "
         "FILE.aes -out FILE",
         "openssl enc -e -aes-256-cbc -pbkdf2 -salt -in %%S -out %%D -pass "
         "env:QUILLBARROW_PASSWORD",
         "openssl enc -d -aes-256-cbc -pbkdf2 -in %%S -out %%D -pass env:QUILLBARROW_PASSWORD",
         "aes"},
    };
    return records;
}

TSharedSnapshot<TExternalEncryptors>& Shared() {
    static TSharedSnapshot<TExternalEncryptors> shared(TExternalEncryptors::Predefined());
    return shared;
}

}  // namespace

const std::vector<TDefinitionField<R>>& TExternalEncryptorTraits::Fields() {
    static const std::vector<TDefinitionField<R>> fields = {
        {"Name", &R::Name},       {"Description", &R::Description}, {"Crypt", &R::Crypt},
        {"Decrypt", &R::Decrypt}, {"Extension", &R::Extension},
    };
    return fields;
}

const std::vector<R>& TExternalEncryptorTraits::Predefined() {
    return PredefinedRecords();
}

const R& TExternalEncryptorTraits::Fallback() {
    return PredefinedRecords().front();
}

std::shared_ptr<const TExternalEncryptors> ExternalEncryptors() {
    return Shared().Get();
}

void SetExternalEncryptors(TExternalEncryptors list) {
    Shared().Set(std::move(list));
}

void UpdateExternalEncryptors(const std::function<void(TExternalEncryptors&)>& change) {
    Shared().Update(change);
}

}  // namespace qb
