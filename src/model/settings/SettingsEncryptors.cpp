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
        // GnuPG reads the password from descriptor 3, which the launcher fills, and keeps
        // it in no agent cache; its symmetric encryption carries a modification check, so
        // a changed backup fails to decrypt instead of giving garbage. The first choice
        // for new tasks.
        {"AES-256 (GnuPG)",
         "AES with a 256-bit key (gpg --symmetric), authenticated: a backup that was changed "
         "or damaged fails to decrypt with an error. The password is handed over on a file "
         "descriptor, never on the command line. To decrypt a file by hand: gpg --decrypt "
         "--output FILE FILE.gpg",
         "gpg --batch --yes --quiet --no-tty --no-symkey-cache --pinentry-mode loopback "
         "--symmetric --cipher-algo AES256 --passphrase-fd 3 --output %%D %%S",
         "gpg --batch --yes --quiet --no-tty --no-symkey-cache --pinentry-mode loopback "
         "--decrypt --passphrase-fd 3 --output %%D %%S",
         "gpg"},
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
         "(openssl enc). Unauthenticated: a changed backup decrypts to garbage without an "
         "error, so prefer AES-256 (GnuPG) for new backups; this one stays for reading older "
         "ones. The password is handed over in the environment, never on the command line. "
         "To decrypt a file by hand: openssl enc -d -aes-256-cbc -pbkdf2 -in FILE.aes -out "
         "FILE",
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
    // What a task naming no known definition has always been given.
    return PredefinedRecords()[1];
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
