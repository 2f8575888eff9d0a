#pragma once
// The FTP destination as a task describes it: remote paths always use "/" and begin
// with "/", and "DestFTP_Address" may carry the user, password, port and folder as
// well as the host ("ftp://user:secret@host:2121/backup").

#include <string>

namespace qb {

// Trimmed of blanks, "\" turned into "/", and a leading "/" added; empty stays empty.
std::string NormalizeFtpPath(const std::string& path);
// NormalizeFtpPath with a trailing "/"; empty stays empty.
std::string FtpFolderPath(const std::string& path);
// Empty when `path` is blank; otherwise `path` (not trimmed) ending in "/".
std::string WithFtpSlash(const std::string& path);
// `path` without one trailing "/".
std::string WithoutFtpSlash(const std::string& path);
// The folder of a remote path: everything up to and including its last "/" ("" when it
// has none). A ":" ends nothing here: it is an ordinary character of a file name.
std::string FtpParentOf(const std::string& path);
// The part after the last "/"; its extension with the dot (".gz" of "a.tar.gz", none
// for ".profile"); and the name without that extension. FtpBaseNameOf + FtpExtOf is
// always FtpNameOf.
std::string FtpNameOf(const std::string& path);
std::string FtpExtOf(const std::string& path);
std::string FtpBaseNameOf(const std::string& path);
// Field `index` of `path` split at "/": field 0 is the text before the first "/", field
// i the text after the i-th "/" up to the next one or the end; "" beyond the last.
std::string FtpFieldOf(const std::string& path, int index);

struct FtpAddressParts {
    std::string Host, Folder, User, Password, Port;
};

// Splits an address of the form [ftp://][user[:password]@]host[:port][/folder].
FtpAddressParts ParseFtpAddress(const std::string& address);

}  // namespace qb
