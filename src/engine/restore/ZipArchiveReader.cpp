// ZIP archives read with libarchive.

#include "engine/restore/ZipArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qb {
namespace {

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

// Opens `path` for ZIP reading in 64 KiB blocks, and registers the passphrase only when it is
// non-empty. On failure it returns an empty pointer with `error` set, and the reader built here is
// freed by its deleter.
ArchivePtr OpenZip(const std::string& path, const std::string& password, std::string& error) {
    ArchivePtr reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (!password.empty()) archive_read_add_passphrase(reader.get(), password.c_str());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        error = "cannot open the archive \"" + path + "\": " + archive_error_string(reader.get());
        return ArchivePtr(nullptr, archive_read_free);
    }
    return reader;
}

// libarchive may have no text for an error, so a fixed reason is used then.
std::string ReasonOf(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "unknown error";
}

// Moves the reader to entry `name`; false with `error` when the archive has none.
bool SeekEntry(archive* reader, const std::string& archivePath, const std::string& name,
               std::string& error) {
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) break;
        // Codes below ARCHIVE_WARN are failures. A warning still yields a header, so the search
        // goes on.
        if (status < ARCHIVE_WARN) {
            error = "cannot read the archive \"" + archivePath + "\": " + ReasonOf(reader);
            return false;
        }
        const char* entryName = archive_entry_pathname(entry);
        // Names are compared exactly, so the first entry whose stored path equals `name` wins, and
        // the data reads that follow come from that entry.
        if (entryName && name == entryName) return true;
    }
    error = "the archive \"" + archivePath + "\" has no entry \"" + name + "\"";
    return false;
}

// Turns a failed data read into a message. A reason that mentions the passphrase becomes
// "encrypted, no password" when `password` is empty and "wrong password" otherwise; any other
// reason is quoted as is. The search leaves off the first letter so both "Passphrase" and
// "passphrase" match.
std::string DataError(archive* reader, const std::string& archivePath, const std::string& name,
                      const std::string& password) {
    const std::string reason = ReasonOf(reader);
    // libarchive names a missing or wrong passphrase only in its text.
    if (reason.find("assphrase") != std::string::npos)
        return password.empty() ? "\"" + name + "\" in \"" + archivePath +
                                      "\" is encrypted and no password was given"
                                : "wrong password for \"" + name + "\" in \"" + archivePath + "\"";
    return "cannot read \"" + name + "\" in \"" + archivePath + "\": " + reason;
}

}  // namespace

bool ListZipEntries(const std::string& archivePath, std::vector<ZipEntryInfo>& entries,
                    std::string& error) {
    entries.clear();
    // Opens with no password, because only headers are read here.
    ArchivePtr reader = OpenZip(archivePath, std::string(), error);
    if (!reader) return false;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return true;
        if (status < ARCHIVE_WARN) {
            error = "cannot read the archive \"" + archivePath + "\": " + ReasonOf(reader.get());
            return false;
        }
        // Folder entries and nameless entries are left out of the list.
        if (archive_entry_filetype(entry) == AE_IFDIR) continue;
        const char* name = archive_entry_pathname(entry);
        if (!name || !*name) continue;
        ZipEntryInfo info;
        info.Name = name;
        info.Size = archive_entry_size(entry);
        info.Modified = UnixToDateTime(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
        // Only permission bits are kept: for example, a stored mode of 0100644 becomes 0644.
        info.Mode = archive_entry_perm(entry) & 07777;
        // Only a positive answer counts as encrypted.
        info.Encrypted = archive_entry_is_data_encrypted(entry) > 0;
        entries.push_back(std::move(info));
    }
}

bool ExtractZipEntry(const std::string& archivePath, const std::string& name,
                     const std::string& password, int fd, const std::atomic<bool>* stop,
                     std::string& error) {
    ArchivePtr reader = OpenZip(archivePath, password, error);
    if (!reader || !SeekEntry(reader.get(), archivePath, name, error)) return false;
    // The entry is copied in blocks of up to 256 KiB, and `stop` is checked before each block, so
    // a stop takes effect within one block.
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        if (stop && stop->load()) {
            error = "stopped";
            return false;
        }
        const la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
        // A read of zero bytes marks the end of the entry data.
        if (got == 0) return true;
        if (got < 0) {
            error = DataError(reader.get(), archivePath, name, password);
            return false;
        }
        // write may store fewer bytes than asked, so the loop advances by what was written and
        // retries a write interrupted by a signal.
        for (la_ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(fd, buffer.data() + done, std::size_t(got - done));
            if (wrote < 0) {
                if (errno == EINTR) continue;
                error = std::string("cannot write the restored file: ") + std::strerror(errno);
                return false;
            }
            done += wrote;
        }
    }
}

bool ZipPasswordOpens(const std::string& archivePath, const std::string& name,
                      const std::string& password, std::string& error) {
    ArchivePtr reader = OpenZip(archivePath, password, error);
    if (!reader || !SeekEntry(reader.get(), archivePath, name, error)) return false;
    char buffer[512];
    // Any read that does not fail counts as success, so an empty entry also counts as opened.
    if (archive_read_data(reader.get(), buffer, sizeof buffer) >= 0) return true;
    error = DataError(reader.get(), archivePath, name, password);
    return false;
}

}  // namespace qb
