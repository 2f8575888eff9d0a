#pragma once
// The local copies a restore from a server reads: each stored file is brought once into a
// private temporary folder, which goes with the scratch.
#include <functional>
#include <map>
#include <string>

namespace qb {

class DownloadScratch {
  public:
    DownloadScratch() = default;
    DownloadScratch(const DownloadScratch&) = delete;
    DownloadScratch& operator=(const DownloadScratch&) = delete;
    ~DownloadScratch();

    // A local copy of the stored file `path`: the one brought before, or a new file of the
    // private folder that `download` fills. `download` returns false with its own message
    // in `error`; what it left behind is removed then.
    bool CopyOf(const std::string& path, std::string& local, std::string& error,
                const std::function<bool(const std::string& target, std::string& error)>& download);

  private:
    std::string folder_;
    std::map<std::string, std::string> copies_;
};

}  // namespace qb
