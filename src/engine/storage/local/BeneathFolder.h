#pragma once
// A folder below one of the local storage's roots, reached one component at a time from
// the root with O_NOFOLLOW: a symbolic link planted anywhere on the way (a destination
// subfolder replaced by a link to another folder) stops the walk instead of leading the
// run out of its folders. The storage then acts relative to the folder's descriptor, so
// that a link swapped in after the walk changes nothing either.

#include <string>
#include <vector>

namespace qb {

class BeneathFolder {
  public:
    BeneathFolder() = default;
    ~BeneathFolder();
    BeneathFolder(BeneathFolder&& other) noexcept;
    BeneathFolder& operator=(BeneathFolder&& other) noexcept;
    BeneathFolder(const BeneathFolder&) = delete;
    BeneathFolder& operator=(const BeneathFolder&) = delete;

    // The folder `folder` (which ends in "/"): one of `roots` itself or a folder below
    // one of them. With `create`, missing folders are made on the way (and a missing
    // root too). `error` takes the errno of a failure: EPERM for a path outside every
    // root or breaking the containment rule, ELOOP or ENOTDIR for a link on the way.
    static BeneathFolder Open(const std::vector<std::string>& roots, const std::string& folder,
                              bool create, int& error);
    // The folder that holds `path`, a file or folder strictly below one of `roots`;
    // Name() is then the last component of `path`.
    static BeneathFolder OpenParent(const std::vector<std::string>& roots, const std::string& path,
                                    bool create, int& error);

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    // A path to the opened folder itself for calls that take a path: the kernel takes it
    // to the descriptor's folder without walking the original path again. Ends in "/".
    std::string Path() const;
    // Path() + Name().
    std::string Target() const { return Path() + name_; }

  private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace qb
