/*
 * Checks a record patch in the bytes as given, then opens it in a separate copy. SmlCheckPatch
 * fills the view with the counts that SmlOpenPatch computes positions from, and SmlOpenPatch tests
 * no bounds itself, so it must only get a patch that passed the check. It rewrites the copy in
 * place; opening the same copy twice would shift the offsets a second time.
 */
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
    // The sum is taken in 64 bits, since a large offset plus a size could otherwise wrap to a
    // small number and pass.
    uint64_t offset = e.dataOffset.get(), size = e.dataSize.get();
    if (size != 0 && (offset < dataAt || offset + size > data.size())) return false;
  }
  return true;
}

void SmlOpenPatch(MutableByteView copy, const IdPatchView& patch, SmlEntryTable* added,
                  ByteView* deleted) {
  const size_t tableAt = kSmlPatchCounts + size_t{patch.deletedCount} * 4;
  const size_t dataAt = tableAt + size_t{patch.addedCount} * sizeof(SMLEntry);
  // The entries stay where the payload holds them, their data offsets then
  // counted from their own first byte.
  uint8_t* const table = copy.data() + tableAt;
  for (uint32_t i = 0; i < patch.addedCount; ++i) {
    uint8_t* offset = table + size_t{sizeof(SMLEntry)} * i + offsetof(SMLEntry, dataOffset);
    // With 2 deleted ids the table starts at 12 + 8 = 20, so an offset of 300 in the first entry
    // becomes 280.
    StoreLeU32(offset,
               static_cast<uint32_t>(LoadLeU32(offset) - tableAt - size_t{sizeof(SMLEntry)} * i));
  }
  SmlScramble(copy.data() + dataAt, copy.size() - dataAt);
  *added = SmlEntryTable(table, patch.addedCount);
  *deleted = patch.deleted.empty() ? ByteView()
                                   : ByteView(copy.data() + kSmlPatchCounts, patch.deleted.size());
}

}  // namespace vorq
