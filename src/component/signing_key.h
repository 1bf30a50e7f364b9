#pragma once

namespace vorq {

// The PEM text (SubjectPublicKeyInfo) of the public key that verifies the
// signatures of update index files; chosen at build time.
extern const char kUpdateSigningKeyPem[];
extern const unsigned kUpdateSigningKeyPemLength;

}  // namespace vorq
