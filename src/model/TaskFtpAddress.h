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

struct FtpAddressParts {
    std::string Host, Folder, User, Password, Port;
};

// Splits an address of the form [ftp://][user[:password]@]host[:port][/folder].
FtpAddressParts ParseFtpAddress(const std::string& address);

}  // namespace qb
