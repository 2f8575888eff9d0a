/*
 * Copies a written index file into a folder under the same name, by way of a temporary file
 * created in that folder, so the old index is replaced only by a rename once the new copy is
 * complete and flushed. CopyContents moves the bytes in fixed blocks. InstallIndexFile chains
 * open, copy, fsync, close and rename, keeps the errno of the first step that fails, and removes
 * the temporary copy on any failure.
 */
#include "engine/storage/IndexFilePlacement.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/FileDescriptor.h"
#include "common/Utils.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

constexpr std::size_t kCopyBlock = 256 * 1024;

// Reads until end of file and retries any call interrupted by a signal. A partial write is
// continued from where it stopped, so each block read is written in full before the next read.
// Returns false with errno in `error`.
bool CopyContents(int from, int to, int& error) {
    std::vector<char> block(kCopyBlock);
    for (;;) {
        ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, block.data() + done, std::size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return false;
            }
            done += put;
        }
    }
}

std::string FileNamePart(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool InstallIndexFile(const std::string& written, const std::string& folder, int* error) {
    int e = 0;
    const std::string name = FileNamePart(written);
    const std::string home = IncludeTrailingSlash(folder);
    const std::string target = home + name;
    std::string temporary;

    UniqueFd from(::open(written.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from) {
        if (error) *error = errno;
        return false;
    }
    UniqueFd to(CreateTemporaryFile(home, name, temporary));
    if (!to) {
        if (error) *error = errno;
        return false;
    }
    bool ok = CopyContents(from.Get(), to.Get(), e);
    if (ok && ::fsync(to.Get()) != 0) {
        e = errno;
        ok = false;
    }
    // Close is checked as well, because a write error can first show up there. The `&& ok` keeps
    // the errno of an earlier failure.
    if (!to.Close() && ok) {
        e = errno;
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    // A failed step leaves no temporary copy behind. The target was either never renamed over or
    // the rename failed as a whole, so the previous index stays as it was.
    if (!ok) {
        ::unlink(temporary.c_str());
        if (error) *error = e;
    }
    return ok;
}

}  // namespace qb
