#include "net/NetTlsPolicy.h"

namespace qb {

bool TlsRequired(TlsPolicy policy, bool sendsPassword) {
    return policy == TlsPolicy::Required ||
           (policy == TlsPolicy::RequiredForPassword && sendsPassword);
}

}  // namespace qb
