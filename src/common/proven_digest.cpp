/*
 * Keeps file digests in a list owned by the scope that the calling thread currently points to.
 * Opening a scope makes it current and closing it restores the outer one, so scopes must close in
 * reverse order on their own thread. Nothing here locks the list.
 */
#include "common/proven_digest.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/text.h"

namespace vorq {

namespace {

// One merge keeps its digests in its caller's scope; a thread that takes up
// the merge's files for it keeps them there too.
thread_local ProvenDigestScope* tScope = nullptr;

}  // namespace

ProvenDigestScope::ProvenDigestScope() : outer_(tScope) {
  tScope = this;
}

ProvenDigestScope::~ProvenDigestScope() {
  tScope = outer_;
}

ProvenDigestScope* ProvenDigestScope::Current() {
  return tScope;
}

// The returned scope lets the caller put the thread back as it was with a second call.
ProvenDigestScope* ProvenDigestScope::KeepIn(ProvenDigestScope* scope) {
  ProvenDigestScope* was = tScope;
  tScope = scope;
  return was;
}

void RememberProvenDigest(const wchar_t* path, uint64_t length, const uint8_t* digest) {
  ProvenDigestScope* s = tScope;
  if (!s || !path || !digest) return;
  size_t size = std::wcslen(path);
  if (size >= kPathCapacity) return;
  ProvenDigestScope::Entry* e = nullptr;
  for (size_t i = 0; i < s->count_ && !e; ++i)
    if (std::wcscmp(s->entries_[i].path, path) == 0) e = &s->entries_[i];
  if (!e) {
    // Room grows 16, 32, 64 and so on. Entries may move, so the pointer is taken only afterwards;
    // a failed Resize loses just the new digest.
    if (s->count_ == s->entries_.size() && !s->entries_.Resize(s->count_ ? 2 * s->count_ : 16))
      return;
    e = &s->entries_[s->count_++];
    std::memcpy(e->path, path, (size + 1) * sizeof(wchar_t));
  }
  e->length = length;
  std::memcpy(e->digest, digest, 16);
}

bool RecallProvenDigest(const wchar_t* path, uint64_t length, uint8_t* digest) {
  const ProvenDigestScope* s = tScope;
  if (!s || !path || !digest) return false;
  for (size_t i = 0; i < s->count_; ++i) {
    const ProvenDigestScope::Entry& e = s->entries_[i];
    if (std::wcscmp(e.path, path) != 0) continue;
    // A path has at most one entry, so a different length ends the search.
    if (e.length != length) return false;
    std::memcpy(digest, e.digest, 16);
    return true;
  }
  return false;
}

}  // namespace vorq
