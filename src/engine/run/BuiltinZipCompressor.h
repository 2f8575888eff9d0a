#pragma once
// The built-in compressor of a run: writes standard ZIP archives with our own ZIP
// writer, either one archive per source file (entries under their bare name) or one
// archive for all files of the run (entries relative to their source folder, or to
// the file system root when the task keeps the structure from the root).

#include <string>

#include "engine/run/TaskThreadRunParts.h"
#include "zip/ZipWriter.h"

namespace qb {

class TTask;
class TaskRunServices;

class TZipCompressor : public TCustomCompressor {
  public:
    // Takes level, password and update mode from the task. A level outside 0 to 9 (a
    // damaged task) asks the run to stop; the object is still usable and refuses to
    // write.
    TZipCompressor(TTask& task, TaskRunServices& run);

    bool CompressFile(const std::string& source, const std::string& archive) override;
    bool CompressFiles(const TFilesList& files, const std::string& archive) override;

    // The folder (with a trailing "/") that `path`'s entry name is relative to.
    std::string RootFolderOf(const std::string& path);

  private:
    std::string EntryNameOf(const std::string& path);

    TTask& task_;
    TaskRunServices& run_;
    ZipWriter writer_;
    bool configured_ = true;
    bool storePaths_ = true;
    bool directoryEntries_ = false;
};

}  // namespace qb
