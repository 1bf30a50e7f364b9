#pragma once

// Component lists signed while a test runs, with the test key that the build
// copies beside the test programs: the bare MD5 digest of the list, PKCS #1
// v1.5 padded, as the publisher signs a list.

#include "support/test_support.h"

namespace vorq::test {

// The signature over the MD5 digest of `list`; empty when the key cannot be
// read or used.
Bytes SignWithTestKey(const Bytes& list);

}  // namespace vorq::test
