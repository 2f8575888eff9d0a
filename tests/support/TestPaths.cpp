/*
 * Returns the checkout folder fixed at build time through QB_SOURCE_DIR.
 */
#include "TestPaths.h"

namespace qb::test {

std::string SourceDir() {
    return QB_SOURCE_DIR;
}

}  // namespace qb::test
