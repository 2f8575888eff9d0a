// The transfers over data connections: uploads under a temporary name, downloads into
// a temporary file, and listings.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "common/Utils.h"
#include "net/ftp/FtpClientImpl.h"
#include "net/ftp/FtpListing.h"
#include "platform/files/TemporaryNames.h"

namespace qb {

namespace {

// Read size for the download buffer; each read from the data connection is written to the file and
// reported as progress before the next one.
constexpr std::size_t kChunk = 64 * 1024;
// An upload goes from the file to the socket in steps of this size; each step reports
// its progress (and may be stopped there).
constexpr std::size_t kSendChunk = 512 * 1024;
// Upper bound of a listing held in memory; ReadListing checks it after each append, so the text
// can pass it by at most one 16 KiB buffer before the listing is given up.
constexpr std::size_t kMaxListing = 64u * 1024 * 1024;

// The size a 150 reply announces ("... (1234 bytes)"), or -1.
std::int64_t AnnouncedSize(const FtpReply& reply) {
    // Example: "150 Opening data connection for a.bin (1234 bytes)." gives 1234. The last "
    // bytes)" and the '(' before it bound the number, and the ptr check rejects anything else
    // between them, so "(12 34 bytes)" gives -1.
    const std::string& line = reply.lines.front();
    std::size_t bytes = line.rfind(" bytes)");
    if (bytes == std::string::npos) return -1;
    std::size_t open = line.rfind('(', bytes);
    if (open == std::string::npos) return -1;
    std::int64_t size = -1;
    auto [ptr, ec] = std::from_chars(line.data() + open + 1, line.data() + bytes, size);
    return ec == std::errc() && ptr == line.data() + bytes ? size : -1;
}

std::string SystemError(int code) {
    return std::strerror(code);
}

}  // namespace

bool FtpClient::Impl::Store(int fd, std::int64_t size, const std::string& remoteName) {
    FtpDataChannel channel;
    FtpReply reply;
    // The data connection is opened before STOR goes out; a failure in any step returns with its
    // error already set.
    if (!Binary() || !OpenData(channel) ||
        !StartData(channel, "STOR " + remoteName,
                   "The FTP server refused the upload of \"" + remoteName + "\"", reply))
        return false;
    const std::string stopped = "The upload of \"" + remoteName + "\" was stopped.";
    // A false return from the progress events stops the upload before any byte is sent, and the
    // data connection is aborted.
    if (!events.TransferBegins(true, size)) {
        error = stopped;
        Abort(channel);
        return false;
    }
    std::int64_t sent = 0;
    for (;;) {
        int readError = 0;
        // A result of 0 ends the file. A negative result with readError set is a local read
        // failure; without it, it is a failure of the data connection, which DataFailed reports.
        const long n = channel.connection.SendFile(fd, kSendChunk, readError);
        if (n == 0) break;
        if (n < 0 && readError != 0) {
            error = "Can't read the file to upload: " + SystemError(readError) + ".";
            Abort(channel);
            return false;
        }
        if (n < 0) {
            return DataFailed("The upload of \"" + remoteName +
                              "\" failed: " + channel.connection.Error());
        }
        // The total is kept separately because each step may send less than kSendChunk.
        sent += n;
        if (!events.TransferProgress(sent)) {
            error = stopped;
            Abort(channel);
            return false;
        }
    }
    // Finish closes the sending side so the server sees the end of the file; only then does
    // EndData read the final reply to STOR.
    if (!channel.connection.Finish())
        return DataFailed("The upload of \"" + remoteName +
                          "\" failed: " + channel.connection.Error());
    if (!EndData("The FTP server did not take the upload of \"" + remoteName + "\"")) return false;
    if (!events.TransferEnds()) {
        error = stopped;
        Abort(channel);
        return false;
    }
    return true;
}

bool FtpClient::Impl::Retrieve(const std::string& remoteName, int fd, std::int64_t maxBytes) {
    FtpDataChannel channel;
    FtpReply reply;
    if (!Binary()) return false;
    // The size for the progress, where the server tells it (SIZE of RFC 3659).
    std::int64_t announced = -1;
    // Only a failed exchange stops the download here. A refused SIZE leaves announced at -1, and
    // the download goes on without a known size.
    if (!Command("SIZE " + remoteName, reply)) return false;
    if (reply.code == 213 && reply.lines.front().size() > 4) {
        const std::string& line = reply.lines.front();
        // Example: "213 1234" is read from its fifth character and gives 1234. Text after the
        // digits is ignored, and a result that can't be read or is negative becomes -1.
        auto [ptr, ec] = std::from_chars(line.data() + 4, line.data() + line.size(), announced);
        if (ec != std::errc() || announced < 0) announced = -1;
    }
    const std::string tooLarge = "The file \"" + remoteName +
                                 "\" on the FTP server is larger than " + std::to_string(maxBytes) +
                                 " bytes; it was not downloaded.";
    // A negative maxBytes means no limit. A file whose size is known and too large is refused
    // before RETR, so nothing is transferred.
    if (maxBytes >= 0 && announced > maxBytes) {
        error = tooLarge;
        return false;
    }
    if (!OpenData(channel) ||
        !StartData(channel, "RETR " + remoteName,
                   "The FTP server refused the download of \"" + remoteName + "\"", reply))
        return false;
    const std::string stopped = "The download of \"" + remoteName + "\" was stopped.";
    // The size in the 150 reply is preferred; the SIZE answer is used only where the 150 reply
    // names none.
    std::int64_t size = AnnouncedSize(reply);
    if (size < 0) size = announced;
    if (!events.TransferBegins(false, size)) {
        error = stopped;
        Abort(channel);
        return false;
    }
    std::vector<char> buffer(kChunk);
    std::int64_t received = 0;
    for (;;) {
        long n = channel.connection.Read(buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            return DataFailed("The download of \"" + remoteName +
                              "\" failed: " + channel.connection.Error());
        }
        // The limit is checked before the bytes are written, so the file never holds more than
        // maxBytes. This also covers servers that told no size or a wrong one.
        if (maxBytes >= 0 && received + n > maxBytes) {
            error = tooLarge;
            Abort(channel);
            return false;
        }
        // write may take only part of the buffer or be interrupted by a signal. The loop writes
        // the rest and retries on EINTR, so a chunk is counted only once all of it is in the file.
        for (long done = 0; done < n;) {
            ssize_t w = ::write(fd, buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = "Can't write the downloaded file: " + SystemError(errno) + ".";
                Abort(channel);
                return false;
            }
            done += w;
        }
        received += n;
        if (!events.TransferProgress(received)) {
            error = stopped;
            Abort(channel);
            return false;
        }
    }
    // The data connection is closed before the final reply is read; EndData then decides whether
    // the transfer counts as complete.
    channel.connection.Close();
    if (!EndData("The download of \"" + remoteName + "\" did not complete")) return false;
    if (!events.TransferEnds()) {
        error = stopped;
        Abort(channel);
        return false;
    }
    return true;
}

bool FtpClient::Impl::ReadListing(const std::string& command, std::string& text) {
    FtpDataChannel channel;
    FtpReply reply;
    text.clear();
    if (!OpenData(channel) ||
        !StartData(channel, command, "The FTP server refused to list the folder", reply))
        return false;
    char buffer[16 * 1024];
    for (;;) {
        long n = channel.connection.Read(buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            return DataFailed("Reading the folder listing failed: " + channel.connection.Error());
        }
        text.append(buffer, std::size_t(n));
        // The size is checked after each append, so an endless or oversized listing ends with an
        // error and an aborted data connection.
        if (text.size() > kMaxListing) {
            error = "The folder listing is larger than " +
                    std::to_string(kMaxListing / (1024 * 1024)) + " MB.";
            Abort(channel);
            return false;
        }
    }
    channel.connection.Close();
    return EndData("The folder listing did not complete");
}

// --- the public transfers -------------------------------------------------------------

bool FtpClient::List(std::vector<FtpListEntry>& entries) {
    Impl& d = *impl_;
    entries.clear();
    if (!d.RequireConnection()) return false;
    std::string text;
    if (d.useMlsd) {
        // The epoch is remembered so that a failed MLSD which has meanwhile reconnected is not
        // followed by LIST on a different session.
        const unsigned epoch = d.epoch;
        if (d.ReadListing("MLSD", text)) {
            entries = ParseMlsdListing(text);
            return true;
        }
        // A server that names MLST but cannot list with MLSD: LIST will do.
        if (!d.connected || d.epoch != epoch || d.lastRefusal / 100 != 5) return false;
        // The switch lasts for the connection, so later listings go straight to LIST.
        d.useMlsd = false;
    }
    if (!d.ReadListing("LIST", text)) return false;
    entries = ParseListListing(text);
    return true;
}

bool FtpClient::Upload(const std::string& localFile, const std::string& remoteName) {
    Impl& d = *impl_;
    if (!d.RequireConnection() || !d.SafeArgument(remoteName)) return false;
    // A name ending in '/' names a folder, and an empty name names nothing; neither can receive
    // the upload.
    if (remoteName.empty() || remoteName.back() == '/') {
        d.error = "No remote file name is given for \"" + localFile + "\".";
        return false;
    }
    int fd = ::open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // fstat on the open descriptor gives the size of the file that is actually sent, not of
    // whatever the path names later.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        d.error = "Can't open \"" + localFile + "\": " + SystemError(errno) + ".";
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Only regular files are sent; a folder or device is refused before anything reaches the
    // server.
    if (!S_ISREG(st.st_mode)) {
        d.error = "\"" + localFile + "\" is not a file.";
        ::close(fd);
        return false;
    }
    const unsigned epoch = d.epoch;
    // Example: "docs/a.txt" becomes "docs/" plus TemporaryNameFor("a.txt"). Without a slash, rfind
    // gives npos, slash + 1 wraps to 0, and the whole name gets the temporary form in the current
    // folder.
    const std::size_t slash = remoteName.rfind('/');
    const std::string partial =
        remoteName.substr(0, slash + 1) + TemporaryNameFor(remoteName.substr(slash + 1));
    const bool stored = d.Store(fd, std::int64_t(st.st_size), partial);
    ::close(fd);
    // An epoch that has changed means the client reconnected during the transfer, so commands
    // about the partial file would reach another session.
    const bool sameConnection = d.connected && d.epoch == epoch;
    if (!stored) {
        // What arrived is incomplete: it goes, where the connection still allows.
        if (sameConnection) {
            // The DELE may overwrite the error. The upload's own error is restored unless the
            // connection was lost meanwhile, in which case the newer connection error stands.
            const std::string kept = d.error;
            FtpReply reply;
            d.Command("DELE " + partial, reply);
            if (d.connected) d.error = kept;
        }
        return false;
    }
    if (Rename(partial, remoteName)) return true;
    // A rename that failed through a lost or renewed connection is not retried.
    if (!d.connected || d.epoch != epoch) return false;
    // Some servers never rename over an existing file: the complete upload is on the
    // server already, so the old file can go first.
    const std::string renameError = d.error;
    FtpReply reply;
    // The old file is deleted only with a 2xx reply, and only then is the rename tried again;
    // otherwise the complete upload stays under its temporary name.
    if (d.Command("DELE " + remoteName, reply) && reply.Kind() == 2 && Rename(partial, remoteName))
        return true;
    // The message names the temporary file so that the complete upload can still be found; it
    // keeps the first rename's error.
    if (d.connected && d.epoch == epoch)
        d.error = "The upload is complete on the server as \"" + partial +
                  "\" but can't take the name \"" + remoteName + "\": " + renameError;
    return false;
}

bool FtpClient::Download(const std::string& remoteName, const std::string& localFile,
                         std::int64_t maxBytes) {
    Impl& d = *impl_;
    if (!d.RequireConnection() || !d.SafeArgument(remoteName)) return false;
    const std::size_t slash = localFile.rfind('/');
    // Example: "out/a.bin" gives the folder "out/". A bare "a.bin" gives "./", and substr(npos +
    // 1), which wraps to 0, passes the whole name.
    const std::string folder = slash == std::string::npos ? "./" : localFile.substr(0, slash + 1);
    std::string partial;
    // The temporary file lies in the target's own folder, so the final rename stays on one file
    // system and replaces the target in one step.
    int fd = CreateTemporaryFile(folder, localFile.substr(slash + 1), partial);
    if (fd < 0) {
        d.error = "Can't create a file beside \"" + localFile + "\": " + SystemError(errno) + ".";
        return false;
    }
    bool ok = d.Retrieve(remoteName, fd, maxBytes);
    // fsync makes the content durable before the rename makes it visible under the real name.
    if (ok && ::fsync(fd) != 0) {
        d.error = "Can't write \"" + localFile + "\": " + SystemError(errno) + ".";
        ok = false;
    }
    // An error from close also fails the download, but it does not replace an earlier error.
    if (::close(fd) != 0 && ok) {
        d.error = "Can't write \"" + localFile + "\": " + SystemError(errno) + ".";
        ok = false;
    }
    if (ok && ::rename(partial.c_str(), localFile.c_str()) != 0) {
        d.error = "Can't replace \"" + localFile + "\": " + SystemError(errno) + ".";
        ok = false;
    }
    // On every failure the temporary file goes and an existing target stays as it was.
    if (!ok) ::unlink(partial.c_str());
    return ok;
}

}  // namespace qb
