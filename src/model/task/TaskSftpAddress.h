#pragma once
// The SFTP destination as an address: sftp://[user@]host[:port][/folder], the host in
// brackets when it is an IPv6 address. A password never travels in the address (it
// would end up in a shell history or a process list): it is a secret of the task.

#include <string>

namespace qb {

class TTask;

struct SftpAddressParts {
    std::string User, Host, Folder;
    int Port = 22;
};

// Splits `address`; false with the reason in `error` when it is not an SFTP address,
// carries a password, or names no host or a port outside 1 to 65535. A missing folder
// is "/".
bool ParseSftpAddress(const std::string& address, SftpAddressParts& parts, std::string& error);
// The task's SFTP destination written as an address.
std::string SftpAddressText(const TTask& task);

}  // namespace qb
