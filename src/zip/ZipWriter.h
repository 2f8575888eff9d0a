#pragma once
// Our own ZIP writer, after the PKWARE application note.
//
// Entries are stored (level 0) or deflated (levels 1 to 9), optionally encrypted with
// AES-256 (WinZip AE-2) or the traditional PKWARE cipher. A file of up to a few MiB is deflated in
// one piece (libdeflate, the faster); a larger one is streamed through zlib block by block, so
// files larger than memory work. At levels 1 to 9 an entry whose data does not shrink
// (compressed formats, random data) is stored instead: deflating it would only cost
// time and bytes. Zip64 records are written whenever a size, an offset or the entry
// count needs them, so a large archive is never silently corrupt.
//
// An archive that already exists is updated, never damaged: its central directory is
// read, its entries are kept (copied byte for byte) unless a new file replaces them,
// and the result is written to a temporary file beside it that is renamed over it only
// when complete. On any failure the old archive is left as it was and the temporary
// file is removed. Nothing here throws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qb {

// The archive comment every archive of ours carries: the product and its web address.
std::string QuillbarrowArchiveComment();

// One thing to put into an archive: a file, folder or symbolic link on disk and the
// name it gets inside. Names are relative, "/"-separated, without "." or ".."
// components; a folder's name ends with "/" (a directory entry). A link is stored as a
// link (its target as data), never followed.
struct ZipInput {
    std::string sourcePath;
    std::string entryName;
};

enum class ZipUpdateMode {
    Update,   // an existing entry is replaced only by a newer file
    Replace,  // every file replaces its existing entry
};

// How the entries of an archive with a password are encrypted.
enum class ZipEncryption {
    Aes256,       // WinZip AE-2: AES-256 with an authentication code (7-Zip, bsdtar, WinZip)
    Traditional,  // the PKWARE stream cipher: weak (known-plaintext attacks break it), but
                  // every archiver, however old, opens it
};

struct ZipWriterSettings {
    int level = 7;         // 0 stores entries, 1 to 9 deflate them at that level
    std::string password;  // non-empty: every file entry is encrypted with it
    ZipEncryption encryption = ZipEncryption::Aes256;
    std::string comment = QuillbarrowArchiveComment();
    ZipUpdateMode updateMode = ZipUpdateMode::Update;
    // Writes Zip64 records for every entry and the end of the archive even when nothing
    // needs them: lets the large-archive layout be checked without gigabytes of data.
    bool forceZip64 = false;
};

// Notifications while an archive is written. Each may be empty.
struct ZipWriterEvents {
    // Before input `index` is stored (not for inputs an update keeps out); false cancels.
    std::function<bool(std::size_t index)> aboutToStore;
    // The share of the bytes to store done so far, 0 to 100, told when it changes;
    // false cancels.
    std::function<bool(int percent)> percentDone;
    // Something the caller should hear of that does not stop the archive (an input
    // left out): the subject and what happened to it.
    std::function<void(const std::string& subject, const std::string& text)> message;
};

struct ZipWriteResult {
    int entriesWritten = 0;  // files and folders added or replaced
    int entriesKept = 0;     // entries of the old archive carried over
};

// Why an archive could not be written: an errno value (kCopyStopped of FileUtils.h for
// a cancel), the path concerned, and for faults of format or input a text of its own.
struct ZipError {
    int code = 0;
    std::string path;
    std::string detail;

    // One line for the log: the detail or the system's message, then the path.
    std::string Describe() const;
};

class ZipWriter {
  public:
    explicit ZipWriter(ZipWriterSettings settings = {});

    const ZipWriterSettings& Settings() const { return settings_; }

    // Writes `inputs` into the archive at `archivePath`, creating it or updating the one
    // there. An input whose name comes twice is stored once (the first) and the other is
    // told as a message. True when the archive is complete and in place.
    bool Write(const std::string& archivePath, const std::vector<ZipInput>& inputs,
               const ZipWriterEvents& events, ZipWriteResult& result, ZipError& error) const;

  private:
    ZipWriterSettings settings_;
};

}  // namespace qb
