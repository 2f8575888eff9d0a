/*
 * Tests the compressor and encryptor definition lists: their predefined contents, name lookups and
 * fallbacks, modified flags, name checks, and how they persist under the "External Compressors"
 * and "External Encryptors" keys. The helpers load a fresh list through a new TSafeRegistry, or
 * save a list and stop on error. The fixture's Store() and Root() let a test write or inspect raw
 * values directly to set up hand-edited states. Many tests depend on call order: a list is saved,
 * changed and saved again, and the second save must remove, keep or overwrite what the first one
 * wrote.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "settings_fixture.h"

namespace qb {
namespace {

using ProgramsTest = SettingsFixture;

// Paths relative to the fixture's root; tests pass them through Root() before touching the store
// directly.
const std::string kCompressorsKey = "\\External Compressors";
const std::string kEncryptorsKey = "\\External Encryptors";

// Gives the names in list order, so comparisons check both membership and position; it works for
// either list type because it needs only Count(), operator[] and Name().
template <class List>
std::vector<std::string> Names(const List& list) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(list[i].Name());
    return names;
}

// Each call builds a new registry and list, so the result shows what the store holds at that
// moment and is independent of the shared process-wide lists.
TExternalCompressors LoadedCompressors() {
    TSafeRegistry registry;
    TExternalCompressors list;
    list.LoadFromRegistry(registry);
    return list;
}

TExternalEncryptors LoadedEncryptors() {
    TSafeRegistry registry;
    TExternalEncryptors list;
    list.LoadFromRegistry(registry);
    return list;
}

// Because ASSERT_TRUE sits in a void helper, a failed save returns only from this helper and not
// from the calling test; the error text is streamed so the failure shows its reason.
template <class List>
void Save(List& list) {
    TSafeRegistry registry;
    std::string error;
    ASSERT_TRUE(list.SaveToRegistry(registry, &error)) << error;
}

// With nothing stored, loading gives the predefined lists with every compressor marked modified,
// yet nothing is written until the settings are saved.
TEST_F(ProgramsTest, AFirstStartHasThePredefinedDefinitionsAndTheNextSaveWritesThem) {
    TExternalCompressors compressors = LoadedCompressors();
    EXPECT_EQ(Names(compressors),
              (std::vector<std::string>{"ACE", "AIN", "ARJ", "BZip", "CAB", "GZip", "IMP",
                                        "InstallShield", "JAR", "RAR", "RK", "TAR", "ZIP", "7-Zip",
                                        "TAR+GZip", "TAR+Zstandard"}));
    TExternalEncryptors encryptors = LoadedEncryptors();
    EXPECT_EQ(Names(encryptors),
              (std::vector<std::string>{"AES-256 (GnuPG)", "RC4 (128 Bit)", "3DES (168 Bit)",
                                        "DES (56 Bit)", "AES-256 (OpenSSL)"}));
    for (std::size_t i = 0; i < compressors.Count(); ++i) EXPECT_TRUE(compressors[i].Modified());
    // Loading alone must not create the key.
    EXPECT_FALSE(Store().KeyExists(Root(kCompressorsKey)));

    // Saving the shared lists creates one subkey per predefined compressor, which is 16 for the 16
    // names listed above.
    LoadSettings();
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(Store().SubKeys(Root(kCompressorsKey)).size(), 16u);
    // The value names are compared in order, so the order in which the writer emits fields is part
    // of the tested format.
    EXPECT_EQ(Store().ValueNames(Root(kCompressorsKey + "\\RAR")),
              (std::vector<std::string>{"Name", "Extract", "ExtractWithoutPaths", "Test",
                                        "CommentArchive", "AddFiles", "AddFilesAndFolders",
                                        "AllFilesMask", "ArchiveExtension", "LevelMin", "LevelMid",
                                        "LevelMax"}));
    EXPECT_EQ(Store().ValueNames(Root(kEncryptorsKey + "\\DES (56 Bit)")),
              (std::vector<std::string>{"Name", "Description", "Crypt", "Decrypt", "Extension"}));
    // The shared lists keep the flags the save cleared.
    EXPECT_FALSE((*ExternalCompressors())[0].Modified());
    EXPECT_FALSE((*ExternalEncryptors())[0].Modified());
}

// The predefined command strings are compared character for character, doubled percent signs and
// braces included, because any change to them alters the commands that get run.
TEST_F(ProgramsTest, PredefinedRecordsAreKeptExactly) {
    const TExternalCompressors list = TExternalCompressors::Predefined();
    EXPECT_EQ(
        list.FindByName("ZIP")->Commands(),
        (TExternalCompressorCommands{
            "ZIP",
            "pkzip25 -ext -dir -over=all -nozip -mask=none -times=mod {-pass=%%P} %%A @%%LNMA",
            "pkzip25 -ext -over=all -nozip -mask=none -times=mod {-pass=%%P} %%A @%%LNMA",
            "pkzip25 -test=all -nozip {-pass=%%P} %%A", "pkzip25 -hea -nozip {-temp=%%W} %%A",
            "pkzip25 -add -attr=all -nozip {-pass=%%P} {-temp=%%W} %%A @%%LNMA",
            "pkzip25 -add -attr=all -dir -nozip {-pass=%%P} {-temp=%%W} %%A @%%LNMA", "*.*", "zip",
            "-es", "-en", "-exx"}));
    const TExternalCompressorCommands tar = list.GetCommands("TAR");
    EXPECT_EQ(tar.ExtractWithoutPaths, "%comspec% /c tar --force-local -O -xf %%A %%fSq > %%fWq");
    EXPECT_EQ(tar.AddFiles, "tar --force-local -rf %%A %%FSq32768");
    EXPECT_EQ(list.GetCommands("RAR").LevelMax, "-m5");
    // An empty AllFilesMask is a real predefined value here, not a missing one.
    EXPECT_EQ(list.GetCommands("ARJ").AllFilesMask, "");

    const TExternalEncryptorCommands rc4 =
        TExternalEncryptors::Predefined().GetCommands("RC4 (128 Bit)");
    EXPECT_EQ(rc4.Description,
              "RC4 is a stream cipher. The algorithm is based on the use of a random permutation.  "
              "Independent analysts have scrutinized the algorithm and it is considered secure.");
    EXPECT_EQ(rc4.Crypt, "crypt -c %%S %%D %%P");
    EXPECT_EQ(rc4.Decrypt, "crypt -e %%S %%D %%P");
    EXPECT_EQ(rc4.Extension, "crypt");
}

// The OpenSSL definition takes the password from the variable named by
// kPasswordEnvironmentVariable and the GnuPG one from descriptor 3, so no %%P placeholder appears
// on either command line.
TEST_F(ProgramsTest, LinuxDefinitionsKeepPasswordsOffTheCommandLineWhereTheToolAllows) {
    const TExternalEncryptorCommands aes =
        TExternalEncryptors::Predefined().GetCommands("AES-256 (OpenSSL)");
    EXPECT_EQ(aes.Crypt.find("%%P"), std::string::npos);
    EXPECT_NE(aes.Crypt.find(std::string("env:") + kPasswordEnvironmentVariable),
              std::string::npos);
    EXPECT_NE(aes.Decrypt.find(std::string("env:") + kPasswordEnvironmentVariable),
              std::string::npos);
    const TExternalEncryptorCommands gpg =
        TExternalEncryptors::Predefined().GetCommands("AES-256 (GnuPG)");
    for (const std::string& command : {gpg.Crypt, gpg.Decrypt}) {
        EXPECT_EQ(command.find("%%P"), std::string::npos) << command;
        EXPECT_NE(command.find("--passphrase-fd 3"), std::string::npos) << command;
    }
    // A name without a definition keeps getting what it always got.
    EXPECT_EQ(TExternalEncryptors::Predefined().GetCommands("no such").Name, "RC4 (128 Bit)");
    // Both combined TAR definitions must resolve to themselves and carry --force-local and
    // --no-recursion in their add commands.
    const TExternalCompressors compressors = TExternalCompressors::Predefined();
    for (const char* name : {"TAR+GZip", "TAR+Zstandard"}) {
        const TExternalCompressorCommands tar = compressors.GetCommands(name);
        EXPECT_EQ(tar.Name, name);
        EXPECT_NE(tar.AddFiles.find("--force-local"), std::string::npos);
        EXPECT_NE(tar.AddFilesAndFolders.find("--no-recursion"), std::string::npos);
    }
}

// An unknown compressor name gets ZIP's commands and extension, and an unknown encryptor name gets
// RC4's; "BUILTIN" has no entry, so it takes the ZIP fallback.
TEST_F(ProgramsTest, NamesWithoutADefinitionFallBackToZipAndRc4) {
    TExternalCompressors compressors = TExternalCompressors::Predefined();
    EXPECT_EQ(compressors.FindByName("BUILTIN"), nullptr);
    EXPECT_EQ(compressors.GetExtension("BUILTIN"), "zip");
    EXPECT_EQ(compressors.GetCommands("BUILTIN").AddFiles, compressors.GetCommands("ZIP").AddFiles);
    EXPECT_EQ(compressors.FindByName("rar"), nullptr);  // names compare exactly
    // The second delete finds nothing and returns false; from then on "RAR" resolves to the ZIP
    // fallback.
    ASSERT_TRUE(compressors.DeleteByName("RAR"));
    EXPECT_FALSE(compressors.DeleteByName("RAR"));
    EXPECT_EQ(compressors.GetCommands("RAR").Name, "ZIP");
    EXPECT_EQ(compressors.GetExtension("TAR+GZip"), "tgz");

    TExternalEncryptors encryptors = TExternalEncryptors::Predefined();
    ASSERT_TRUE(encryptors.DeleteByName("DES (56 Bit)"));
    // With DES gone, its name falls back to RC4, whose Crypt command was checked in the test
    // above.
    EXPECT_EQ(encryptors.GetCommands("DES (56 Bit)").Crypt, "crypt -c %%S %%D %%P");
    EXPECT_EQ(encryptors.GetExtension("AES-256 (OpenSSL)"), "aes");
    EXPECT_EQ(encryptors.GetExtension("nothing"), "crypt");
}

// Writing into two sibling subkeys bypasses the list's own duplicate check.
TEST_F(ProgramsTest, FindByNameGivesTheLastOfEqualNames) {
    // A hand-edited store can hold two definitions of one name under different subkeys.
    ASSERT_TRUE(Store().WriteValue(Root(kEncryptorsKey + "\\A"), "Name", RegValue::String("Twin")));
    ASSERT_TRUE(
        Store().WriteValue(Root(kEncryptorsKey + "\\A"), "Extension", RegValue::String("one")));
    ASSERT_TRUE(Store().WriteValue(Root(kEncryptorsKey + "\\B"), "Name", RegValue::String("Twin")));
    ASSERT_TRUE(
        Store().WriteValue(Root(kEncryptorsKey + "\\B"), "Extension", RegValue::String("two")));
    TExternalEncryptors list = LoadedEncryptors();
    // Both definitions load, and the lookup returns the one read last; subkey "B" follows "A", so
    // the extension is "two".
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.GetExtension("Twin"), "two");
}

TEST_F(ProgramsTest, ASetterMarksModifiedOnlyWhenTheValueChanges) {
    TExternalCompressors predefined = TExternalCompressors::Predefined();
    // Saving first means the reload below reads definitions that are not marked modified.
    Save(predefined);
    TExternalCompressors list = LoadedCompressors();
    TExternalCompressorDefinition* rar = list.FindByName("RAR");
    ASSERT_NE(rar, nullptr);
    EXPECT_FALSE(rar->Modified());
    rar->Set(&TExternalCompressorCommands::LevelMin, "-m1");
    // The flag stays false, which shows that "-m1" equals the value already loaded and that an
    // equal value counts as no change.
    EXPECT_FALSE(rar->Modified());
    rar->Set(&TExternalCompressorCommands::LevelMin, "-m0");
    EXPECT_TRUE(rar->Modified());

    // Only modified definitions are written: an unmodified one keeps what the store has.
    ASSERT_TRUE(
        Store().WriteValue(Root(kCompressorsKey + "\\ACE"), "Test", RegValue::String("edited")));
    Save(list);
    // ACE was never marked modified, so its directly edited value survives the save, while RAR's
    // new level is written and its flag is cleared.
    EXPECT_EQ(Store().ReadValue(Root(kCompressorsKey + "\\ACE"), "Test")->data, "edited");
    EXPECT_EQ(Store().ReadValue(Root(kCompressorsKey + "\\RAR"), "LevelMin")->data, "-m0");
    EXPECT_FALSE(list.FindByName("RAR")->Modified());
}

// RestoreDefaults puts predefined entries back: GZip returns to "gz", the user's lzip is kept, the
// renamed "zip" is replaced by a modified "ZIP", and the deleted ACE is appended at the end.
TEST_F(ProgramsTest, RestoreDefaultsPutsPredefinedBackAndKeepsTheUsersOwn) {
    TExternalCompressors list = TExternalCompressors::Predefined();
    ASSERT_NE(list.AddDefinition("lzip"), nullptr);
    list.FindByName("lzip")->Set(&TExternalCompressorCommands::ArchiveExtension, "lz");
    list.FindByName("GZip")->Set(&TExternalCompressorCommands::ArchiveExtension, "gzz");
    ASSERT_TRUE(list.DeleteByName("ACE"));
    ASSERT_TRUE(list.Rename(*list.FindByName("ZIP"), "zip"));  // the same name to the store
    Save(list);

    list.RestoreDefaults();
    EXPECT_EQ(list.GetExtension("GZip"), "gz");
    EXPECT_EQ(list.GetExtension("lzip"), "lz");
    EXPECT_EQ(list.FindByName("zip"), nullptr);
    ASSERT_NE(list.FindByName("ZIP"), nullptr);
    EXPECT_TRUE(list.FindByName("ZIP")->Modified());
    ASSERT_NE(list.FindByName("ACE"), nullptr);
    EXPECT_EQ(Names(list).back(), "ACE");  // appended
    // The 16 predefined definitions plus lzip make 17; "zip" does not survive beside the restored
    // "ZIP".
    EXPECT_EQ(list.Count(), 17u);

    // This second save must overwrite the subkey that the rename shared, so the reload finds ZIP's
    // predefined commands again.
    Save(list);
    TExternalCompressors loaded = LoadedCompressors();
    EXPECT_EQ(loaded.Count(), 17u);
    EXPECT_EQ(loaded.GetExtension("lzip"), "lz");
    EXPECT_EQ(loaded.GetCommands("ZIP"), TExternalCompressors::Predefined().GetCommands("ZIP"));
}

TEST_F(ProgramsTest, SavingRemovesTheSubkeysOfDeletedAndRenamedDefinitions) {
    TExternalEncryptors list = TExternalEncryptors::Predefined();
    // The five predefined encryptors are stored first, so the next save has subkeys to delete.
    Save(list);
    ASSERT_TRUE(list.DeleteByName("3DES (168 Bit)"));
    ASSERT_TRUE(list.Rename(*list.FindByName("DES (56 Bit)"), "DES (old)"));
    // Renaming only the letter case keeps the definition: the store finds "aes-256
    // (openssl)" under the subkey "AES-256 (OpenSSL)", which must not be deleted as stale.
    ASSERT_TRUE(list.Rename(*list.FindByName("AES-256 (OpenSSL)"), "aes-256 (openssl)"));
    Save(list);

    std::vector<std::string> subkeys = Store().SubKeys(Root(kEncryptorsKey));
    // Five saved minus the deleted 3DES gives four: the renamed DES swaps its old subkey for a new
    // one, and the case-only rename reuses its existing subkey.
    ASSERT_EQ(subkeys.size(), 4u);
    TExternalEncryptors loaded = LoadedEncryptors();
    EXPECT_EQ(loaded.FindByName("3DES (168 Bit)"), nullptr);
    ASSERT_NE(loaded.FindByName("DES (old)"), nullptr);
    // The renamed definition keeps the commands it had under its old name.
    EXPECT_EQ(loaded.GetCommands("DES (old)").Crypt, "crypt -cd %%S %%D %%P");
    ASSERT_NE(loaded.FindByName("aes-256 (openssl)"), nullptr);
    EXPECT_EQ(loaded.GetExtension("aes-256 (openssl)"), "aes");
}

// The "Name" value gives the shown name, a missing value reads as empty, a DWORD where text is
// expected also reads as empty, and a freshly loaded definition is not modified.
TEST_F(ProgramsTest, LoadingTakesTheNameValueAndReadsMissingValuesAsEmpty) {
    const std::string key = Root(kEncryptorsKey + "\\Plain");
    ASSERT_TRUE(Store().WriteValue(key, "Name", RegValue::String("Shown Name")));
    ASSERT_TRUE(Store().WriteValue(key, "Crypt", RegValue::String("enc %%S %%D")));
    ASSERT_TRUE(Store().WriteValue(key, "Extension", RegValue::DWord(5)));  // mistyped
    // A definition without a usable "Name" keeps its subkey's name, so that the next
    // save writes it back where it came from.
    ASSERT_TRUE(
        Store().WriteValue(Root(kEncryptorsKey + "\\Nameless"), "Crypt", RegValue::String("x")));

    TExternalEncryptors list = LoadedEncryptors();
    // "Nameless" comes before "Shown Name" because definitions load in subkey order, and
    // "Nameless" sorts before "Plain".
    ASSERT_EQ(Names(list), (std::vector<std::string>{"Nameless", "Shown Name"}));
    const TExternalEncryptorDefinition* plain = list.FindByName("Shown Name");
    EXPECT_EQ(plain->Commands().Description, "");
    EXPECT_EQ(plain->Commands().Crypt, "enc %%S %%D");
    EXPECT_EQ(plain->Commands().Extension, "");
    EXPECT_FALSE(plain->Modified());

    // An existing but empty key is an empty list, not the predefined one.
    ASSERT_TRUE(Store().DeleteKey(Root(kEncryptorsKey)));
    ASSERT_TRUE(Store().CreateKey(Root(kEncryptorsKey)));
    EXPECT_EQ(LoadedEncryptors().Count(), 0u);
}

TEST_F(ProgramsTest, NamesThatTheStoreCannotKeepApartAreRefused) {
    TExternalCompressors list = TExternalCompressors::Predefined();
    struct Case {
        const char* name;
        bool accepted;
    };
    // Refused names are an empty one, one containing the backslash that separates key paths, the
    // reserved "BUILTIN", and names equal to an existing one ignoring letter case ("zip" and ZIP,
    // "Tar+gzip" and TAR+GZip).
    for (const Case& c : {Case{"lzip", true}, Case{"", false}, Case{"a\\b", false},
                          Case{"BUILTIN", false}, Case{"zip", false}, Case{"Tar+gzip", false}}) {
        std::string error;
        EXPECT_EQ(list.AddDefinition(c.name, &error) != nullptr, c.accepted) << c.name;
        // An accepted name must leave the error empty, and a refused one must explain itself.
        EXPECT_EQ(error.empty(), c.accepted) << c.name << ": " << error;
    }
    TExternalCompressorDefinition* zip = list.FindByName("ZIP");
    EXPECT_TRUE(list.Rename(*zip, "Zip"));  // itself does not count
    // Renaming onto another definition's name is refused.
    EXPECT_FALSE(list.Rename(*list.FindByName("lzip"), "RAR"));
    // A new definition starts modified so that the next save writes it.
    EXPECT_TRUE(list.AddDefinition("new")->Modified());
}

TEST_F(ProgramsTest, DefinitionListsRoundTripThroughTheSettings) {
    // The updaters change the process-wide lists, and copies are taken before the save; resetting
    // the process state and loading again rebuilds the lists from the store alone.
    UpdateExternalCompressors([](TExternalCompressors& list) {
        TExternalCompressorDefinition* mine = list.AddDefinition("xz (mine)");
        mine->Set(&TExternalCompressorCommands::AddFiles, "tar -c -J -f %%A -T %%LNA");
        mine->Set(&TExternalCompressorCommands::ArchiveExtension, "txz");
        list.DeleteByName("CAB");
    });
    UpdateExternalEncryptors([](TExternalEncryptors& list) {
        list.FindByName("RC4 (128 Bit)")->Set(&TExternalEncryptorCommands::Description, "changed");
    });
    const TExternalCompressors compressors = *ExternalCompressors();
    const TExternalEncryptors encryptors = *ExternalEncryptors();
    ASSERT_TRUE(SaveSettings());
    ResetProcessState();
    LoadSettings();

    // The store gives the subkeys in name order; compare definition by definition.
    ASSERT_EQ(ExternalCompressors()->Count(), compressors.Count());
    for (std::size_t i = 0; i < compressors.Count(); ++i)
        EXPECT_EQ(ExternalCompressors()->GetCommands(compressors[i].Name()),
                  compressors[i].Commands());
    // The deleted CAB must stay deleted after the round trip, and the encryptor change must
    // reload.
    EXPECT_EQ(ExternalCompressors()->FindByName("CAB"), nullptr);
    ASSERT_EQ(ExternalEncryptors()->Count(), encryptors.Count());
    EXPECT_EQ(ExternalEncryptors()->GetCommands("RC4 (128 Bit)").Description, "changed");
}

}  // namespace
}  // namespace qb
