#include "model/settings/SettingsCompressors.h"

#include "model/collection/SharedSnapshot.h"

namespace qb {

const char* const kBuiltinCompressorName = "BUILTIN";

namespace {

using R = TExternalCompressorCommands;

// Field order: Name, Extract, ExtractWithoutPaths, Test, CommentArchive, AddFiles,
// AddFilesAndFolders, AllFilesMask, ArchiveExtension, LevelMin, LevelMid, LevelMax.
// The command lines are data that stored settings and users rely on: keep them as
// they are.
const std::vector<R>& PredefinedRecords() {
    // clang-format off
    static const std::vector<R> records = {
        {"ACE",
         "ace32 x {-p%%P} -y -c- -std {%%S} %%A @%%LN",
         "ace32 e -av- {-p%%P} -y -c- -std {%%S} %%A @%%LN",
         "ace32 t -y {-p%%P} -c- -std {%%S} %%A",
         "ace32 cm -y -std {-t%%W} {%%S} %%A",
         "ace32 a -c2 -y -std {-p%%P} {-t%%W} {%%S} %%A @%%LN",
         "ace32 a -y -c2 -r -f -std {-p%%P} {-t%%W} {%%S} %%A @%%LN",
         "*.*", "ace", "", "", ""},
        {"AIN",
         "ain x -y %%A @%%LM",
         "ain e -y %%A @%%LM",
         "ain t -y %%A @%%LM",
         "",
         "ain a -y %%A @%%LM",
         "ain a -r -y %%A @%%LM",
         "*.*", "ain", "", "", ""},
        {"ARJ",
         "arj32 x -+ {-g%%P} -v -y -p1 -- %%A !%%LM",
         "arj32 e -+ {-g%%P} -v -y -p1 -- %%A !%%LM",
         "arj32 t -+ -y {-g%%P} -v -p1 -- %%A",
         "arj32 c -+ -y {-w%%W} -z -- %%A",
         "arj32 a -+ -y -a1 {-g%%P} {-w%%W} -p {%%S} -- %%A !%%LM",
         "arj32 a -+ -r -y -a1 {-g%%P} {-w%%W} -p {%%S} -- %%A !%%LM",
         "", "arj", "", "", ""},
        {"BZip",
         "%COMSPEC% /c bzip2 -cd %%A >%%fq",
         "%COMSPEC% /c bzip2 -cd %%A >%%fq",
         "%COMSPEC% /c bzip2 -cd %%A >nul",
         "",
         "%COMSPEC% /c bzip2 -c %%fq >%%A",
         "%COMSPEC% /c bzip2 -c %%fq >%%A",
         "*", "bz2", "", "", ""},
        {"CAB",
         "MsCab -i0 -FAR {-ap%%R} {-p%%P} {%%S} x %%A @%%LMA",
         "MsCab -i0 -FAR {-p%%P} {%%S} e %%A @%%LMA",
         "MsCab -i0 {-p%%P} {%%S} t %%A",
         "",
         "MsCab -i0 -dirs {-ap%%R} {-p%%P} {%%S} a %%A @%%LNA",
         "MsCab -r0 -i0 -dirs {-ap%%R} {-p%%P} {%%S} a %%A @%%LNA",
         "*", "cab", "", "", ""},
        {"GZip",
         "%COMSPEC% /c gzip -cd %%A >%%fq",
         "%COMSPEC% /c gzip -cd %%A >%%fq",
         "gzip -t %%A",
         "",
         "%COMSPEC% /c gzip -c %%fq >%%A",
         "%COMSPEC% /c gzip -c %%fq >%%A",
         "*", "gz", "", "", ""},
        {"IMP",
         "imp e {-pt%%R} -y %%A @%%LMA",
         "imp e -y -p- %%A @%%LMA",
         "imp t -y %%A",
         "imp c -i -y %%A",
         "imp a -y {%%S} %%A @%%LMA",
         "imp a -r -pl -y {%%S} %%A @%%LMA",
         "*.*", "imp", "", "", ""},
        {"InstallShield",
         "icomp -d -i -h -o %%A %%fWQ %%fP",
         "icomp -d -h -o %%A %%fWQ %%fP",
         "icomp -dt -i %%A %%fWQ %%fP",
         "",
         "icomp -h %%fQ %%A",
         "icomp -h -i %%fQ %%A",
         "*.*", "z", "", "", ""},
        {"JAR",
         "jar32 x -y {-g%%P} %%A @%%LMq",
         "jar32 e -y {-g%%P} %%A @%%LMq",
         "jar32 t -y %%A",
         "jar32 c -z -y %%A",
         "jar32 a -y {-g%%P} {%%S} %%A @%%LMq",
         "jar32 a -r -y {-g%%P} {%%S} %%A @%%LMq",
         "*.*", "j", "", "", ""},
        {"RAR",
         "rar x {-p%%P} {-ap%%R} -y -c- -kb -- %%A @%%LNM",
         "rar e {-p%%P} -y -c- -kb -- %%A @%%LNM",
         "rar t -y {-p%%P} -- %%A",
         "rar c -y {-w%%W} -- %%A",
         "rar a -y {-p%%P} {-ap%%R} {-w%%W} {%%S} -- %%A @%%LN",
         "rar a -r0 -y {-p%%P} {-ap%%R} {-w%%W} {%%S} -- %%A @%%LN",
         "*.*", "rar", "-m1", "-m3", "-m5"},
        {"RK",
         "rk -x %%A @%%LMA",
         "rk -e %%A @%%LMA",
         "rk -i %%A",
         "",
         "rk {%%S} -mx3 -Ar+s+h+ %%A @%%LMA",
         "rk {%%S} -mx3 -Ar+s+h+ -r %%A @%%LMA",
         "*", "rk", "", "", ""},
        {"TAR",
         "tar --force-local -xf %%A %%FSq32768",
         "%comspec% /c tar --force-local -O -xf %%A %%fSq > %%fWq",
         "",
         "",
         "tar --force-local -rf %%A %%FSq32768",
         "tar --force-local -rf %%A %%FSq32768",
         "*", "tar", "", "", ""},
        {"ZIP",
         "pkzip25 -ext -dir -over=all -nozip -mask=none -times=mod {-pass=%%P} %%A @%%LNMA",
         "pkzip25 -ext -over=all -nozip -mask=none -times=mod {-pass=%%P} %%A @%%LNMA",
         "pkzip25 -test=all -nozip {-pass=%%P} %%A",
         "pkzip25 -hea -nozip {-temp=%%W} %%A",
         "pkzip25 -add -attr=all -nozip {-pass=%%P} {-temp=%%W} %%A @%%LNMA",
         "pkzip25 -add -attr=all -dir -nozip {-pass=%%P} {-temp=%%W} %%A @%%LNMA",
         "*.*", "zip", "-es", "-en", "-exx"},

        // Linux archivers. The list file ("%%L", flags N and A) names one path per line,
        // folders without their trailing "/".
        // 7-Zip stores a single file under its bare name and a run's list with its full
        // path without the leading "/" (-spf2). 7z takes a password only on its command
        // line or from a terminal, so "{-p%%P}" is the one way to give it one.
        {"7-Zip",
         "7z x -y {-p%%P} %%A",
         "7z e -y {-p%%P} %%A",
         "7z t {-p%%P} %%A",
         "",
         "7z a -t7z -y -bd -scsUTF-8 {-p%%P} {%%S} %%A @%%LNA",
         "7z a -t7z -y -bd -scsUTF-8 -spf2 {-p%%P} {%%S} %%A @%%LNA",
         "*", "7z", "-mx1", "-mx5", "-mx9"},
        // GNU tar: the archive name may hold ":" (--force-local); names are taken from the
        // list exactly (--verbatim-files-from, --no-unquote) and a folder entry adds the
        // folder alone (--no-recursion). A single file is stored under its bare name, a
        // run's list below its full path without the leading "/". No level switches: the
        // compressor's default level is always applied, whereas a level switch that went
        // missing would write an uncompressed archive under a compressed name.
        {"TAR+GZip",
         "tar --force-local -x -z -f %%A",
         "tar --force-local -x -z -f %%A --transform=s,^.*/,,SH",
         "tar --force-local -t -z -f %%A",
         "",
         "tar --force-local -c -z -f %%A --no-recursion --verbatim-files-from --no-unquote "
             "--transform=s,^.*/,,SH -T %%LNA",
         "tar --force-local -c -z -f %%A --no-recursion --verbatim-files-from --no-unquote "
             "-T %%LNA",
         "*", "tgz", "", "", ""},
        {"TAR+Zstandard",
         "tar --force-local -x --zstd -f %%A",
         "tar --force-local -x --zstd -f %%A --transform=s,^.*/,,SH",
         "tar --force-local -t --zstd -f %%A",
         "",
         "tar --force-local -c --zstd -f %%A --no-recursion --verbatim-files-from --no-unquote "
             "--transform=s,^.*/,,SH -T %%LNA",
         "tar --force-local -c --zstd -f %%A --no-recursion --verbatim-files-from --no-unquote "
             "-T %%LNA",
         "*", "tzst", "", "", ""},
    };
    // clang-format on
    return records;
}

TSharedSnapshot<TExternalCompressors>& Shared() {
    static TSharedSnapshot<TExternalCompressors> shared(TExternalCompressors::Predefined());
    return shared;
}

}  // namespace

const std::vector<TDefinitionField<R>>& TExternalCompressorTraits::Fields() {
    static const std::vector<TDefinitionField<R>> fields = {
        {"Name", &R::Name},
        {"Extract", &R::Extract},
        {"ExtractWithoutPaths", &R::ExtractWithoutPaths},
        {"Test", &R::Test},
        {"CommentArchive", &R::CommentArchive},
        {"AddFiles", &R::AddFiles},
        {"AddFilesAndFolders", &R::AddFilesAndFolders},
        {"AllFilesMask", &R::AllFilesMask},
        {"ArchiveExtension", &R::ArchiveExtension},
        {"LevelMin", &R::LevelMin},
        {"LevelMid", &R::LevelMid},
        {"LevelMax", &R::LevelMax},
    };
    return fields;
}

const std::vector<R>& TExternalCompressorTraits::Predefined() {
    return PredefinedRecords();
}

const R& TExternalCompressorTraits::Fallback() {
    static const R zip = [] {
        for (const R& r : PredefinedRecords())
            if (r.Name == "ZIP") return r;
        return R{};
    }();
    return zip;
}

std::shared_ptr<const TExternalCompressors> ExternalCompressors() {
    return Shared().Get();
}

void SetExternalCompressors(TExternalCompressors list) {
    Shared().Set(std::move(list));
}

void UpdateExternalCompressors(const std::function<void(TExternalCompressors&)>& change) {
    Shared().Update(change);
}

}  // namespace qb
