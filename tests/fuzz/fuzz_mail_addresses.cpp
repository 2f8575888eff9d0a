// Address lists are typed by users and imported with tasks: any text parses into
// addresses or is refused, and an accepted address can never change the SMTP command or
// the header it is written into.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "net/smtp/SmtpAddressList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qb;
    const std::string text(fuzz::AsText(data, size));
    std::vector<MailAddress> list;
    std::string error;
    if (ParseMailAddressList(text, list, error)) {
        for (const MailAddress& entry : list) {
            if (entry.address.empty()) std::abort();
            if (entry.address.find_first_of(" \t\r\n<>\"") != std::string::npos) std::abort();
            const std::string header = FormatMailAddress(entry);
            // A header field may fold (CR LF and a blank) but never end early.
            for (std::size_t at = header.find('\n'); at != std::string::npos;
                 at = header.find('\n', at + 1))
                if (at == 0 || header[at - 1] != '\r' || at + 1 >= header.size() ||
                    header[at + 1] != ' ')
                    std::abort();
        }
    }
    EncodeMailHeaderWords(text);
    Base64Encode(text);
    return 0;
}
