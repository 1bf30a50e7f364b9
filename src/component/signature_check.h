#pragma once

// The proof that a downloaded component list is the one the maker signed:
// the downloaded update index of the same ID carries an RSA signature whose
// payload is the MD5 digest of the list, checked with the public key chosen
// at build time (component/signing_key.h).

#include <cstddef>
#include <cstdint>

namespace vorq {

// True when the list matches the signature; false otherwise. The status is
// set to 0 and to nothing else: the caller reports the failure.
bool VerifyComponentListSignature(const wchar_t* indexPath, const wchar_t* listPath,
                                  unsigned* status);

// Recovers the payload of an RSA PKCS #1 v1.5 signature (block type 1) with
// the public key of `pemKey` (SubjectPublicKeyInfo, zero-terminated). The
// payload buffer must hold `payloadCapacity` bytes; `payloadLength` is set to
// -1 first and to the payload's length on success.
bool RsaRecoverSignedData(const uint8_t* signature, size_t signatureLength, const char* pemKey,
                          uint8_t* payload, size_t payloadCapacity, int* payloadLength);

// Releases what the RSA check holds of the crypto library; called once, when
// the DLL is unloaded. No check may follow it in the same process.
void CryptoLibraryRelease();

}  // namespace vorq
