#pragma once
// A task's encryption setting for FTP and mail servers as the network clients take it.

#include "model/task/TaskEnums.h"
#include "net/NetTlsPolicy.h"

namespace qb {

inline TlsPolicy TlsPolicyOf(TEncryptionPolicy policy) {
    switch (policy) {
        case epRequired:
            return TlsPolicy::Required;
        case epWhenOffered:
            return TlsPolicy::WhenOffered;
        case epNever:
            return TlsPolicy::Never;
        case epRequiredForPassword:
            break;
    }
    return TlsPolicy::RequiredForPassword;
}

}  // namespace qb
