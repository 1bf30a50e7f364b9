#include "merge/sml_merge_core.h"

namespace vorq {

bool SmlCheckPatch(ByteView data, IdPatchView* out) {
  ByteCursor counts(data);
  uint32_t deletedCount = 0, addedCount = 0;
  if (!counts.Skip(4) || !counts.ReadU32(&deletedCount) || !counts.ReadU32(&addedCount) ||
      !ReadIdPatch(data.data(), data.size(), kSmlPatchCounts, deletedCount, addedCount,
                   sizeof(SMLEntry), out))
    return false;
  const size_t tableAt = static_cast<size_t>(out->added - data.data());
  const size_t dataAt = tableAt + size_t{out->addedCount} * sizeof(SMLEntry);
  ByteView table;
  if (!data.Sub(tableAt, dataAt - tableAt, &table)) return false;
  ByteCursor entries(table);
  for (uint32_t i = 0; i < out->addedCount; ++i) {
    SMLEntry e{};
    if (!entries.ReadRecord(&e)) return false;
    uint64_t offset = e.dataOffset.get(), size = e.dataSize.get();
    if (size != 0 && (offset < dataAt || offset + size > data.size())) return false;
  }
  return true;
}

void SmlOpenPatch(MutableByteView copy, const IdPatchView& patch, SMLEntry** added,
                  ByteView* deleted) {
  const size_t tableAt = kSmlPatchCounts + size_t{patch.deletedCount} * 4;
  const size_t dataAt = tableAt + size_t{patch.addedCount} * sizeof(SMLEntry);
  // Entries are packed byte records: in memory they stay where the payload
  // holds them, their data offsets counted from their own first byte.
  auto* entries = reinterpret_cast<SMLEntry*>(copy.data() + tableAt);
  for (uint32_t i = 0; i < patch.addedCount; ++i)
    entries[i].dataOffset =
        static_cast<uint32_t>(entries[i].dataOffset.get() - tableAt - size_t{sizeof(SMLEntry)} * i);
  SmlScramble(copy.data() + dataAt, copy.size() - dataAt);
  *added = entries;
  *deleted = patch.deleted.empty() ? ByteView()
                                   : ByteView(copy.data() + kSmlPatchCounts, patch.deleted.size());
}

}  // namespace vorq
