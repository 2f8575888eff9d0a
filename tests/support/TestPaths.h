#pragma once

#include <string>

namespace qb::test {

// The checkout the tests were built from, with a trailing slash. It lives in one
// object file so that every other test object compiles the same in any checkout.
std::string SourceDir();

}  // namespace qb::test
