#pragma once

// The publisher's signature over a component list: the list's bare 16-byte
// MD5 digest, signed with the update-signing private key in PKCS #1 v1.5
// padding (block type 1) without a DigestInfo, which is what the library
// recovers with the matching public key. The key stays with the publisher:
// it is read from the PEM file given to vorqpack and never written anywhere.

#include <cstdint>
#include <string>

#include "pack_bytes.h"

namespace vorq::pack {

class DigestSigningKey {
 public:
  // Reads a PEM private key (PKCS #8 or traditional RSA form, unencrypted).
  // Throws std::runtime_error when it is not an RSA private key.
  explicit DigestSigningKey(const Bytes& pem);
  ~DigestSigningKey();
  DigestSigningKey(const DigestSigningKey&) = delete;
  DigestSigningKey& operator=(const DigestSigningKey&) = delete;

  // The signature of a 16-byte digest, as long as the key's modulus.
  Bytes Sign(const uint8_t* digest) const;

 private:
  void* key_;  // EVP_PKEY
};

}  // namespace vorq::pack
