#pragma once
// The definitions of outside archivers: how a task compresses with a program other
// than the built-in ZIP writer. A task names a definition in "CompressType"; the run
// copies its commands when it starts (GetCommands), so an edit never changes a run in
// progress. Stored below "\External Compressors", one subkey per definition.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/settings/SettingsExternalDefinitions.h"

namespace qb {

// The name of the built-in ZIP writer; it never names a definition.
extern const char* const kBuiltinCompressorName;  // "BUILTIN"

struct TExternalCompressorCommands {
    std::string Name;
    std::string Extract;                       // stored and edited, never run
    std::string ExtractWithoutPaths;           // stored and edited, never run
    std::string Test;                          // stored and edited, never run
    std::string CommentArchive;                // stored and edited, never run
    std::string AddFiles;                      // one file into its own archive
    std::string AddFilesAndFolders;            // the run's list of files into one archive
    std::string AllFilesMask;                  // stored and edited, never used
    std::string ArchiveExtension;              // without the dot
    std::string LevelMin, LevelMid, LevelMax;  // switches for "CompressLevel" 0-1, 2-7, 8-9
    bool operator==(const TExternalCompressorCommands&) const = default;
};

struct TExternalCompressorTraits {
    static const char* Key() { return "\\External Compressors"; }
    static const std::vector<TDefinitionField<TExternalCompressorCommands>>& Fields();
    // The classic archiver records ("ACE" .. "ZIP", 13 records) followed by the
    // archivers of a Linux system: "7-Zip", "TAR+GZip", "TAR+Zstandard".
    static const std::vector<TExternalCompressorCommands>& Predefined();
    // The predefined "ZIP" record, which "BUILTIN" and unknown names get.
    static const TExternalCompressorCommands& Fallback();
    static constexpr std::string TExternalCompressorCommands::*Extension =
        &TExternalCompressorCommands::ArchiveExtension;
    static bool IsReserved(const std::string& name) { return name == kBuiltinCompressorName; }
};

using TExternalCompressorDefinition = TExternalDefinition<TExternalCompressorCommands>;
using TExternalCompressors =
    TExternalDefinitionList<TExternalCompressorCommands, TExternalCompressorTraits>;

// The process-wide list: a snapshot for reading from any thread, and a copy-and-publish
// update for the user interface (which also saves through it, as saving clears the
// Modified flags). Holds the predefined definitions until the settings are loaded.
std::shared_ptr<const TExternalCompressors> ExternalCompressors();
void SetExternalCompressors(TExternalCompressors list);
void UpdateExternalCompressors(const std::function<void(TExternalCompressors&)>& change);

}  // namespace qb
