// The Gen record patch of CGenInxMerge applied to an installed Gen record
// area: head, deleted keys, added records, and the merge whose length and
// count must follow the patch's declarations. The merged area is encoded and
// walks again as the same records.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "inx/gn_format.h"
#include "merge/gn_merge_core.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Splitter split(data, size);
  uint32_t installedCount = split.U8();
  fuzz::Bytes installedArea = split.Part(1 << 14);
  fuzz::Bytes patchBytes = split.Rest();
  // The installed file as GenLoadInx leaves it: a stored area walked and
  // decoded; the patch is applied only to one that decodes.
  std::vector<uint8_t*> installed(installedCount ? installedCount : 1);
  uint32_t sum = 0;
  if (installedCount != 0 && !GenDecodeArea(installedArea.data(), installedArea.size(),
                                            installedCount, installed.data(), &sum))
    return 0;
  if (installedCount == 0 && !installedArea.empty()) return 0;

  GenPatch patch;
  if (!GenReadPatch(fuzz::ConstView(patchBytes), &patch)) return 0;
  FUZZ_CHECK(patch.deletedKeys.size() == uint64_t{patch.deleteCount} * 4);
  FUZZ_CHECK(patch.added.size() == patch.addedLength);
  std::vector<const uint8_t*> added(patch.addCount ? patch.addCount : 1);
  if (!GenWalkAdded(patch, added.data())) return 0;
  GenMergeOutput out;
  if (!GenMergeRecords(patch, added.data(), installed.data(), installedCount,
                       static_cast<uint32_t>(installedArea.size()), &out))
    return 0;
  FUZZ_CHECK((out.count == 0) == (out.length == 0));
  if (out.count != 0) {
    uint32_t checksum = 0;
    FUZZ_CHECK(GenEncodeArea(out.area.data(), out.length, out.count, &checksum));
    std::vector<uint8_t*> starts(out.count);
    uint32_t again = 0;
    FUZZ_CHECK(GenDecodeArea(out.area.data(), out.length, out.count, starts.data(), &again));
    FUZZ_CHECK(again == checksum);
  }
  return 0;
}
