/*
 * Loads component lists and update indexes from disk, leaves the parsing to the pure decoders and
 * reports through a bool and a status. VerifyComponentList builds on ReadComponentList and
 * compares MD5 digests with the files on disk. ReadComponentVersion and PatchApplies both start
 * from ReadIndexFile, which locates the version record without checking its checksum, so each
 * makes that check itself before it returns the record or searches the patch bases.
 */
#include "component/component_list.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalogue/install_info.h"
#include "catalogue/update_index.h"
#include "common/md5.h"
#include "common/report.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "platform/file.h"
#include "platform/profile.h"

namespace vorq {
namespace {

// Passed as the default for DIFF_WND_SIZE; only a managed installation is held to it.
constexpr uint32_t kDefaultPatchWindow = 7;

// A folder as ANSI text with its trailing backslash.
bool AnsiFolder(const wchar_t* folder, char* out) {
  if (!WideToAnsi(folder, out, kPathCapacity)) return false;
  // The n > 0 test below keeps out[n - 1] inside the buffer for empty text, which becomes a lone
  // backslash.
  size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] == '\\') return true;
  return StrCopyA(out + n, kPathCapacity - n, "\\") >= 0;
}

// folder + name, narrow for the digest and wide for the file system; false
// when the path does not fit, which names no file.
bool ListedFile(const char* folder, const char* name, char* narrow, wchar_t* wide) {
  return StrFormatA(narrow, kPathCapacity, "%s%s", folder, name) >= 0 &&
         AnsiToWide(narrow, wide, kPathCapacity);
}

// Where a listed file is: the first folder, else the second when given.
bool LocateListedFile(const char* first, const char* second, const char* name, char* path) {
  wchar_t wide[kPathCapacity];
  // A file present in the first folder settles the search, even if its digest later proves wrong;
  // the second folder only stands in for a missing file.
  if (ListedFile(first, name, path, wide) && platform::FileExists(wide)) return true;
  return second && ListedFile(second, name, path, wide) && platform::FileExists(wide);
}

// On success section->rest points into `bytes`, so the vector must stay alive and unchanged while
// the section is in use.
bool ReadIndexFile(const wchar_t* path, std::vector<uint8_t>* bytes, ComponentSection* section) {
  return platform::FileExists(path) &&
         platform::ReadWholeFile(path, bytes, kUpdateIndexFileLimit) &&
         LocateComponentRecord(ByteView(bytes->data(), bytes->size()), section);
}

}  // namespace

bool ReadComponentList(const wchar_t* path, OwnedArray<ComponentEntry>* entries, unsigned* status) {
  if (!path || !entries || !status) return false;
  *status = kStatusOk;
  entries->reset();
  if (!platform::FileExists(path)) {
    *status = kStatusListMissing;
    return false;
  }
  platform::File file;
  if (!file.Open(path, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting)) {
    *status = kStatusListCannotOpen;
    return false;
  }
  uint64_t length = 0;
  if (!file.Size(&length)) {
    *status = kStatusListShortRead;
    return false;
  }
  if (length < sizeof(ComponentListHeader)) {
    *status = kStatusListTooShort;
    return false;
  }
  // Matters where size_t is narrower than 64 bits: the cast below would cut the length and the
  // buffer would be smaller than the file.
  if (length > SIZE_MAX) {
    *status = kStatusListOutOfMemory;
    return false;
  }
  OwnedArray<uint8_t> bytes;
  if (!bytes.Allocate(static_cast<size_t>(length))) {
    *status = kStatusListOutOfMemory;
    return false;
  }
  if (!file.ReadExact(bytes.data(), bytes.size())) {
    *status = kStatusListShortRead;
    return false;
  }
  file.Close();

  uint32_t n = 0;
  ByteView area;
  // The records are unscrambled in place and `area` points into `bytes`, which therefore has to
  // outlive the decoding below.
  auto finding = DecodeComponentListArea(MutableByteView(bytes.data(), bytes.size()), &n, &area);
  if (finding == ComponentListFinding::kOk && n == 0) return true;
  // A count the file cannot hold fails as the walk would, without first
  // allocating entries for it.
  if (finding == ComponentListFinding::kOk && !ComponentListCountFits(n, area.size()))
    finding = ComponentListFinding::kRecordOverrun;
  // The finding's values are the status codes themselves, so the cast is the whole translation.
  if (finding != ComponentListFinding::kOk) {
    *status = static_cast<uint32_t>(finding);
    return false;
  }
  OwnedArray<ComponentEntry> list;
  // Decoding goes into a local array that is moved out only at the end, so a bad record halfway
  // leaves the caller with no entries. It is zeroed because the decoder copies a name only up to
  // its terminator and leaves the rest of the 260 bytes alone.
  if (!list.AllocateZeroed(n)) {
    *status = kStatusListOutOfMemory;
    return false;
  }
  finding = DecodeComponentRecords(area, n, list.data());
  if (finding != ComponentListFinding::kOk) {
    *status = static_cast<uint32_t>(finding);
    return false;
  }
  *entries = std::move(list);
  return true;
}

bool VerifyComponentList(const wchar_t* listPath, const wchar_t* firstFolder,
                         const wchar_t* secondFolder, OwnedArray<ComponentEntry>* mismatches,
                         unsigned* status) {
  if (!listPath || !firstFolder || !mismatches || !status) return false;
  *status = kStatusOk;
  mismatches->reset();
  char first[kPathCapacity], second[kPathCapacity];
  // A folder that cannot be named in ANSI text cannot be verified against.
  if (!AnsiFolder(firstFolder, first) || (secondFolder && !AnsiFolder(secondFolder, second)) ||
      !platform::FolderExists(firstFolder) ||
      (secondFolder && !platform::FolderExists(secondFolder))) {
    *status = kStatusVerifyFolderMissing;
    return false;
  }
  OwnedArray<ComponentEntry> entries;
  if (!ReadComponentList(listPath, &entries, status)) return false;

  // Mismatches are gathered in list order at the front of the list itself.
  size_t found = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ComponentEntry& e = entries[i];
    // Removed entries, and those with an unknown action, are passed over without a look at the
    // disk.
    if (e.action != kComponentPresent) continue;
    char path[kPathCapacity];
    // Stays false when the file is in neither folder, so a missing file counts as a mismatch.
    bool matches = false;
    if (LocateListedFile(first, secondFolder ? second : nullptr, e.name, path)) {
      uint8_t digest[16];
      // A file that is there but cannot be digested ends the whole check with an error instead of
      // counting as a mismatch.
      if (!FileMd5(path, digest)) {
        *status = kStatusListDigestFailed;
        return false;
      }
      matches = std::memcmp(digest, e.digest, sizeof digest) == 0;
    }
    if (!matches) {
      // `found` is at most i, so this overwrites only entries already examined: mismatches at 1
      // and 4 move to 0 and 1.
      if (found != i) entries[found] = e;
      ++found;
    }
  }
  if (found == 0) return true;
  OwnedArray<ComponentEntry> out;
  if (!out.Allocate(found)) {
    *status = kStatusListOutOfMemory;
    return false;
  }
  std::memcpy(out.data(), entries.data(), sizeof(ComponentEntry) * found);
  *mismatches = std::move(out);
  return true;
}

bool ReadComponentVersion(const wchar_t* indexPath, ComponentVersionRecord* record,
                          unsigned* status) {
  if (!indexPath || !record || !status) return false;
  *status = kStatusOk;
  std::vector<uint8_t> bytes;
  ComponentSection section;
  // The record is written only after the checksum matched; on failure the caller's copy is
  // untouched.
  if (!ReadIndexFile(indexPath, &bytes, &section) ||
      !ComponentRecordChecksumMatches(ByteView(bytes.data(), bytes.size()), section))
    return false;
  *record = section.record;
  return true;
}

bool PatchApplies(int32_t internetFlag, const wchar_t* productFolder, const wchar_t* indexPath,
                  uint32_t installedVersion, uint32_t* applies, unsigned* status) {
  if (!productFolder || !indexPath || !applies || !status) return false;
  *status = kStatusOk;
  *applies = 0;
  // Patches are only used on the Internet road.
  if (internetFlag == 0) return true;
  wchar_t settings[kPathCapacity];
  // Both settings default to 0 and must be exactly 1. Otherwise the answer is a successful no,
  // given before the index is opened.
  if (!InstallSettingsFile(productFolder, settings, kPathCapacity) ||
      platform::ProfileGetIntW(L"UPDATE", L"DIFF_FTR", 0, settings) != 1 ||
      platform::ProfileGetIntW(L"UPDATE", L"DIFF_AVL", 0, settings) != 1)
    return true;
  // A setting of -1 becomes 4294967295 here, which no base count exceeds, so it lifts the limit; 0
  // leaves a managed installation no base at all.
  auto window = static_cast<uint32_t>(
      platform::ProfileGetIntW(L"UPDATE", L"DIFF_WND_SIZE", kDefaultPatchWindow, settings));

  std::vector<uint8_t> bytes;
  ComponentSection section;
  if (!ReadIndexFile(indexPath, &bytes, &section)) return false;
  // Without descriptors the index offers no patch, whatever its checksum.
  if (section.record.descriptorCount.get() == 0) return true;
  ByteView file(bytes.data(), bytes.size());
  ByteView bases, rest;
  uint32_t baseCount = 0;
  if (!ComponentRecordChecksumMatches(file, section) ||
      !LocatePatchBases(section, &bases, &baseCount, &rest))
    return false;
  uint32_t managed = 0;
  unsigned clientStatus = 0;
  // When the client type cannot be read, the installation is treated as an ordinary one and every
  // base is searched. The failure stays in clientStatus and does not reach the caller.
  bool isManaged = ClientTypeFlag(productFolder, &managed, &clientStatus) && managed == 1;
  *applies = PatchBaseSelected(bases, baseCount, isManaged, window, installedVersion) ? 1 : 0;
  return true;
}

}  // namespace vorq
