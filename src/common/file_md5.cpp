#include <cwchar>

#include "common/log.h"
#include "common/md5.h"
#include "common/owned_array.h"
#include "common/proven_digest.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "platform/crypto.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace vorq {
namespace {

bool SystemFileMd5(const char* path, uint8_t digest[16]) {
  size_t need = platform::NarrowToWideSize(platform::CodePage::kAnsi, path, true);
  if (need == 0) return false;
  OwnedArray<wchar_t> wide;
  if (!wide.Allocate(need) || !AnsiToWide(path, wide.data(), need)) return false;
  platform::SystemMd5 md5;
  if (!md5.Open()) return false;
  platform::File file;
  if (!file.Open(wide.data(), platform::FileAccess::kRead, platform::FileCreate::kOpenExisting,
                 platform::FileShare::kReadSequential))
    return false;
  // Large pieces: a signature index runs to hundreds of megabytes, and each
  // read is a call into the system.
  constexpr size_t kPiece = 64 * 1024;
  OwnedArray<uint8_t> piece;
  if (!piece.Allocate(kPiece)) return false;
  for (;;) {
    size_t got = 0;
    if (!file.Read(piece.data(), kPiece, &got)) return false;
    if (got == 0) break;
    if (!md5.Add(piece.data(), got)) return false;
  }
  return md5.Value(digest);
}

}  // namespace

bool FileMd5(const char* path, uint8_t digest[16]) {
  if (!path || !digest) return false;
  if (SystemFileMd5(path, digest)) return true;
  CMd5 md5;
  return md5.DigestFile(path, digest) == 1;
}

namespace {

// The section of a fingerprint: the file's name after its last backslash.
const wchar_t* FingerprintSection(const wchar_t* path) {
  const wchar_t* slash = path ? std::wcsrchr(path, L'\\') : nullptr;
  return slash ? slash + 1 : nullptr;
}

bool WriteFingerprint(const wchar_t* section, uint64_t length, const uint8_t* digest) {
  wchar_t lengthText[kPathCapacity];
  // Lengths past 2 GiB are written whole rather than wrapped.
  if (StrFormat(lengthText, kPathCapacity, L"%lld", static_cast<long long>(length)) < 0)
    return false;
  wchar_t hex[kPathCapacity] = L"";
  for (size_t i = 0; i < 16; ++i) {
    wchar_t two[3];
    if (StrFormat(two, 3, L"%02X", digest[i]) < 0 || StrAppend(hex, kPathCapacity, two) < 0)
      return false;
  }
  // Before LogPrepare there is no fingerprint file; a bare or empty name would
  // send the write to the system's own ini file.
  const wchar_t* file = FingerprintFilePath();
  if (file[0] != 0) {
    // Both keys in one write of their section. Nothing but this function
    // writes the fingerprint file, so a section is either absent or holds
    // vorqlen and then vorqmd5 (vorqlen alone after a call that ended
    // between them): the one write leaves the same file as a write a key,
    // which would ask the system to read and rewrite the whole file twice.
    wchar_t keys[kPathCapacity];
    size_t end = kPathCapacity;
    if (StrFormat(keys, kPathCapacity, L"vorqlen=%ls", lengthText) >= 0) {
      size_t at = std::wcslen(keys) + 1;
      if (StrFormat(keys + at, kPathCapacity - at, L"vorqmd5=%ls", hex) >= 0)
        end = at + std::wcslen(keys + at) + 1;
    }
    if (end >= kPathCapacity) return false;
    keys[end] = 0;
    platform::ProfileWriteSectionW(section, keys, file);
  }
  return true;
}

}  // namespace

bool RecordFingerprint(const wchar_t* path) {
  return RecordFingerprintAs(path, path);
}

bool RecordFingerprintAs(const wchar_t* path, const wchar_t* finalPath) {
  const wchar_t* section = FingerprintSection(finalPath);
  if (!section || !path) return false;
  uint64_t length = 0;
  {
    platform::File file;
    if (!file.Open(path, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
        !file.Size(&length))
      return false;
  }
  char narrow[kPathCapacity];
  uint8_t digest[16];
  if (!WideToAnsi(path, narrow, kPathCapacity) || !FileMd5(narrow, digest)) return false;
  RememberProvenDigest(finalPath, length, digest);
  return WriteFingerprint(section, length, digest);
}

bool RecordFingerprintOf(const wchar_t* path, uint64_t length, const uint8_t* digest) {
  const wchar_t* section = FingerprintSection(path);
  if (!section || !digest) return false;
  RememberProvenDigest(path, length, digest);
  return WriteFingerprint(section, length, digest);
}

}  // namespace vorq
