#pragma once
// Readers of an FTP server's folder listings: the machine format of MLSD (RFC 3659) and
// the human formats of LIST, which no standard fixes: the Unix "ls -l" style (vsftpd,
// pure-ftpd, proftpd, most others) and the DOS style of Windows servers (IIS).
// Lines that fit no format are passed over: a listing is outside input.

#include <string_view>
#include <vector>

#include "net/ftp/FtpClient.h"

namespace qb {

// The entries of an MLSD reply, without the folder itself and its parent.
std::vector<FtpListEntry> ParseMlsdListing(std::string_view text);

// The entries of a LIST reply in any known style (each line on its own), without "."
// and "..". A symbolic link "name -> target" is listed under its own name.
std::vector<FtpListEntry> ParseListListing(std::string_view text);

// One line of each style; false when the line does not fit (or is "." or "..").
bool ParseMlsdLine(std::string_view line, FtpListEntry& entry);
bool ParseUnixListLine(std::string_view line, FtpListEntry& entry);
bool ParseDosListLine(std::string_view line, FtpListEntry& entry);

}  // namespace qb
