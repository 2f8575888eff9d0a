#pragma once
// The decision every storage on a server takes before it uploads one source file over
// what the server may already hold: keep a version of the remote copy, skip an unchanged
// or older file, warn about an empty source over a non-empty copy or a file in use. The
// lines and questions are those of the local copy; the storage supplies what it knows of
// the remote copy and does the upload itself.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/Storage.h"

namespace qb {

struct RemoteCopyFacts {
    bool Exists = false;
    std::int64_t Size = -1;  // -1 when unknown
};

enum class RemoteUploadDecision { Upload, Skip, Fail };

// `saveVersion` keeps the remote copy as a version (when the task keeps versions) and
// returns what is left at `remote` afterwards. `inUse` and `size` describe `local`.
RemoteUploadDecision DecideRemoteUpload(TCustomStorage& storage, const std::string& local,
                                        const std::string& remote, RemoteCopyFacts copy, bool inUse,
                                        std::int64_t size,
                                        const std::function<RemoteCopyFacts()>& saveVersion);

// The text of a failed copy: source, destination, description and system error code.
std::string RemoteCopyFailureText();

}  // namespace qb
