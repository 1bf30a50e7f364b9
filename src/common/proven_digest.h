#pragma once

// Digests of the files a signature merge wrote, taken from the bytes their
// proofs read back, so that a written file is digested once: for its
// fingerprint, and again for the incremental component check at the end of
// the merge. They are kept only while a ProvenDigestScope lives on the
// calling thread, for one merge; outside one nothing is kept or found.

#include <cstddef>
#include <cstdint>

#include "common/owned_array.h"
#include "common/text.h"

namespace vorq {

class ProvenDigestScope {
 public:
  ProvenDigestScope();
  ~ProvenDigestScope();
  ProvenDigestScope(const ProvenDigestScope&) = delete;
  ProvenDigestScope& operator=(const ProvenDigestScope&) = delete;

  // The scope of the calling thread, or null.
  static ProvenDigestScope* Current();
  // Makes `scope` (another thread's, which reads it only once this thread is
  // done with it) the one this thread keeps its digests in; returns the one
  // it replaces.
  static ProvenDigestScope* KeepIn(ProvenDigestScope* scope);

  struct Entry {
    wchar_t path[kPathCapacity];
    uint64_t length;
    uint8_t digest[16];
  };

 private:
  friend void RememberProvenDigest(const wchar_t*, uint64_t, const uint8_t*);
  friend bool RecallProvenDigest(const wchar_t*, uint64_t, uint8_t*);
  ProvenDigestScope* outer_;
  OwnedArray<Entry> entries_;  // its size is the room; `count_` are kept
  size_t count_ = 0;
};

// Keeps the digest of the file at `path` (replacing an earlier one of the
// same path) when a scope is open; a path that does not fit, or memory that
// cannot be had, keeps nothing, and the check digests the file itself.
void RememberProvenDigest(const wchar_t* path, uint64_t length, const uint8_t* digest);
// True, with the digest, when one was kept for exactly this path and length.
bool RecallProvenDigest(const wchar_t* path, uint64_t length, uint8_t* digest);

}  // namespace vorq
