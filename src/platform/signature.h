#pragma once

// What the system's trust provider makes of a program file's Authenticode
// signature, and the public key of the certificate that signed it. Whether
// that signer is the product's own publisher is for the caller to decide.

#include <cstdint>
#include <vector>

#include "platform/file.h"

namespace vorq::platform {

struct FileSigner {
  // 0 when the trust provider accepted the signature; otherwise its answer
  // (TRUST_E_NOSIGNATURE, TRUST_E_BAD_DIGEST, a certificate error, ...).
  uint32_t result = 0;
  // The signer certificate's SubjectPublicKeyInfo, DER-encoded; empty unless
  // the signature was accepted.
  std::vector<uint8_t> key;
};

// Verifies the signature of an open file with WINTRUST_ACTION_GENERIC_VERIFY_V2:
// no user interface, revocation checked over the whole chain from what the
// system already holds, nothing fetched from the network. `path` names the
// same file (the provider wants both).
FileSigner SignerKeyOfFile(const File& file, const wchar_t* path);

// Opens a program file for reading so that, for as long as it stays open,
// others may read it but nobody may write, move or delete it: the bytes that
// were judged are the bytes that get installed. A file that someone holds
// open for writing cannot be held.
bool HoldProgramFile(File* file, const wchar_t* path);

// Moves a file held by HoldProgramFile from `from` to `to`, never replacing
// an existing `to`. Within a volume the held file itself is renamed; across
// volumes it is copied while still held and the original deleted after.
bool MoveHeldFile(File* file, const wchar_t* from, const wchar_t* to);

}  // namespace vorq::platform
