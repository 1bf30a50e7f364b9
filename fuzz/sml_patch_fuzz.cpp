// The SML record patch of CSmlMerge applied to an installed SML index taken
// from the input: the patch laid against its length before any of it is
// used, opened in a copy, applied, and the result laid out as a file again,
// which must decode to the entries the reference expects, data and all.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "merge/sml_merge_core.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Splitter split(data, size);
  fuzz::Bytes installed = split.Part(1 << 12);
  fuzz::Bytes patchBytes = split.Rest();
  if (fuzz::kFixChecksum && installed.size() >= kSmlFrame)
    StoreLeU32(
        installed.data() + offsetof(InxHeader, checksum),
        SmlChecksum(0, installed.data() + kSmlCountOffset, installed.size() - kSmlCountOffset));
  SmlFileView file;
  if (SmlDecodeFile(fuzz::View(installed), &file).finding != SmlFinding::kOk) return 0;

  IdPatchView patch;
  if (!SmlCheckPatch(fuzz::ConstView(patchBytes), &patch)) return 0;
  fuzz::Bytes copy = patchBytes;
  SmlEntryTable added;
  ByteView deleted;
  SmlOpenPatch(fuzz::View(copy), patch, &added, &deleted);
  for (uint32_t i = 0; i < patch.addedCount; ++i) {
    const SmlEntryRef e = added[i];
    if (e.dataSize())
      FUZZ_CHECK(e.data() >= copy.data() && e.data() + e.dataSize() <= copy.data() + copy.size());
  }
  if (patch.deletedCount > file.count) return 0;
  std::vector<SmlEntryRef> out(file.count - patch.deletedCount + patch.addedCount + 1);
  uint32_t written = 0;
  auto at = [](SmlEntryRef e) { return e; };
  auto id = [](SmlEntryRef e) { return e.id(); };
  if (!ApplyIdPatchTaking(file.entries, file.count, deleted, patch.deletedCount, added,
                          patch.addedCount, out.data(), &written, at, id))
    return 0;
  SmlEncoded encoded;
  FUZZ_CHECK(SmlEncodeEntries(out.data(), written, &encoded));
  fuzz::Bytes again = fuzz::SmlFileBytes(encoded);
  SmlFileView merged;
  FUZZ_CHECK(SmlDecodeFile(fuzz::View(again), &merged).finding == SmlFinding::kOk);
  FUZZ_CHECK(merged.count == written);
  for (uint32_t i = 0; i < written; ++i) {
    const SmlEntryRef a = out[i], b = merged.entries[i];
    FUZZ_CHECK(a.id() == b.id() && a.dataSize() == b.dataSize());
    FUZZ_CHECK(a.dataSize() == 0 || std::memcmp(a.data(), b.data(), a.dataSize()) == 0);
  }
  return 0;
}
