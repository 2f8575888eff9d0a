// bench_zip FOLDER ARCHIVE [LEVEL]: archives everything below FOLDER into ARCHIVE with
// the built-in ZIP writer, the way `zip -r` does (files, folders and links under their
// path relative to FOLDER's parent, in name order). zip_bench.sh times it against zip.
// A fresh archive every time: an existing ARCHIVE is removed first.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "zip/ZipWriter.h"

namespace fs = std::filesystem;

namespace {

// Depth-first in name order, a folder before its contents, links not followed.
bool Collect(const fs::path& folder, const std::string& prefix, std::vector<qb::ZipInput>& inputs) {
    std::error_code ec;
    std::vector<fs::directory_entry> children;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(*it);
    if (ec) {
        std::fprintf(stderr, "bench_zip: %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    for (const fs::directory_entry& child : children) {
        const std::string name = prefix + child.path().filename().string();
        if (child.is_directory(ec) && !child.is_symlink(ec)) {
            inputs.push_back({child.path().string() + "/", name + "/"});
            if (!Collect(child.path(), name + "/", inputs)) return false;
        } else {
            inputs.push_back({child.path().string(), name});
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench_zip FOLDER ARCHIVE [LEVEL]\n");
        return 64;
    }
    const fs::path folder = fs::path(argv[1]).lexically_normal();
    const std::string archive = argv[2];
    qb::ZipWriterSettings settings;
    settings.level = argc == 4 ? std::atoi(argv[3]) : 6;

    const fs::path top = folder.has_filename() ? folder : folder.parent_path();
    const std::string topName = top.filename().string();
    std::vector<qb::ZipInput> inputs = {{top.string() + "/", topName + "/"}};
    if (!Collect(top, topName + "/", inputs)) return 1;

    ::unlink(archive.c_str());
    qb::ZipWriter writer(settings);
    qb::ZipWriteResult result;
    qb::ZipError error;
    if (!writer.Write(archive, inputs, {}, result, error)) {
        std::fprintf(stderr, "bench_zip: %s\n", error.Describe().c_str());
        return 1;
    }
    return 0;
}
