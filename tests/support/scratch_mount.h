#pragma once
// Scratch volumes for tests: tmpfs and ext4 loop images mounted in a mount namespace of
// the test program's own, so that nobody else sees them and they vanish with the
// process even when a test crashes. Needs root (CAP_SYS_ADMIN); callers skip otherwise.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace qb::testing_support {

// Enters the private namespace once per process. False with the reason when the
// facility is missing (not root, a sandbox, threads already running).
inline bool PrivateMountNamespace(std::string& why) {
    static int state = 0;  // 0 not tried, 1 entered, 2 refused
    static std::string reason;
    if (state == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            reason = std::string("cannot enter a private mount namespace: ") + std::strerror(errno);
            state = 2;
        } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason = std::string("cannot make mounts private: ") + std::strerror(errno);
            state = 2;
        } else {
            state = 1;
        }
    }
    why = reason;
    return state == 1;
}

// Mounts a tmpfs of `bytes` at `dir` (created). False with the reason.
inline bool MountTmpfs(const std::string& dir, long bytes, std::string& why,
                       unsigned long flags = 0) {
    if (!PrivateMountNamespace(why)) return false;
    std::filesystem::create_directories(dir);
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        why = std::string("cannot mount tmpfs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Makes an ext4 image with `label` and `uuid` and mounts it at `dir` through a loop
// device (freed again when it is unmounted). False with the reason.
inline bool MountExt4Image(const std::string& image, const std::string& dir,
                           const std::string& label, const std::string& uuid, std::string& why) {
    if (!PrivateMountNamespace(why)) return false;
    std::filesystem::create_directories(dir);
    std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -L '" + label + "' -U '" +
                       uuid + "' '" + image + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        why = "mkfs.ext4 is not available";
        return false;
    }
    // mount(8) runs in this namespace, so the mount stays private to the test program.
    std::string mount = "mount -o loop '" + image + "' '" + dir + "' >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0) {
        why = "no loop device can be set up here";
        return false;
    }
    return true;
}

inline void Unmount(const std::string& dir) {
    ::umount2(dir.c_str(), MNT_DETACH);
}

}  // namespace qb::testing_support
