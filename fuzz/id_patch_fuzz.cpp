// The id patches of the Apex and Apexcfc part merges (chosen at build time):
// counts, deleted ids and added records laid against the patch's length
// before any of it is read, then applied to installed records taken from the
// input. The deleted ids must remove exactly as many installed records as
// they count; the result is the installed records less them, then the added
// ones, checked against a plain reference.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "inx/apex_format.h"
#include "inx/apexcfc_format.h"
#include "merge/part_merge_core.h"

using namespace vorq;

using Record = VORQ_FUZZ_RECORD;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Splitter split(data, size);
  fuzz::Bytes installedBytes = split.Part(64 * sizeof(Record));
  fuzz::Bytes patchBytes = split.Rest();
  std::vector<Record> installed(installedBytes.size() / sizeof(Record));
  if (!installed.empty())
    std::memcpy(installed.data(), installedBytes.data(), installed.size() * sizeof(Record));
  if (patchBytes.size() < 8) return 0;
  IdPatchView patch;
  if (!ReadIdPatch(patchBytes.data(), patchBytes.size(), 8, LoadLeU32(patchBytes.data()),
                   LoadLeU32(patchBytes.data() + 4), sizeof(Record), &patch))
    return 0;
  FUZZ_CHECK(8 + uint64_t{patch.deletedCount} * 4 + uint64_t{patch.addedCount} * sizeof(Record) <=
             patchBytes.size());
  std::vector<uint32_t> deleted(patch.deletedCount);
  for (uint32_t i = 0; i < patch.deletedCount; ++i)
    deleted[i] = LoadLeU32(patchBytes.data() + 8 + 4 * size_t{i});
  std::vector<Record> added(patch.addedCount);
  if (patch.addedCount) std::memcpy(added.data(), patch.added, patch.addedCount * sizeof(Record));

  if (patch.deletedCount > installed.size()) return 0;
  const size_t total = installed.size() - patch.deletedCount + patch.addedCount;
  std::vector<Record> out(total + 1);
  uint32_t written = 0;
  auto idOf = [](const Record& r) { return r.id.get(); };
  bool ok =
      ApplyIdPatch(installed.data(), static_cast<uint32_t>(installed.size()), patch.deleted,
                   patch.deletedCount, added.data(), patch.addedCount, out.data(), &written, idOf);

  // The reference: binary search holds only over ascending ids, so it is
  // compared only then. The deleted ids must remove exactly deletedCount
  // installed records.
  bool ascending = true;
  for (size_t i = 1; i < deleted.size(); ++i) ascending &= deleted[i - 1] < deleted[i];
  if (!ascending) return 0;
  std::vector<Record> expect;
  for (const Record& r : installed) {
    bool gone = false;
    for (uint32_t id : deleted) gone |= id == r.id.get();
    if (!gone) expect.push_back(r);
  }
  FUZZ_CHECK(ok == (expect.size() == installed.size() - patch.deletedCount));
  if (!ok) return 0;
  expect.insert(expect.end(), added.begin(), added.end());
  FUZZ_CHECK(written == expect.size());
  FUZZ_CHECK(written == 0 || std::memcmp(out.data(), expect.data(), written * sizeof(Record)) == 0);
  return 0;
}
