/*
 * Checks and decodes an update index held in memory, and manages the record that keeps its version
 * and text. Decoding steps over the entries, verifies the checksum and yields a view whose body
 * still lies in the caller's bytes. A second step copies that view into a record that owns its
 * text and must be released after use.
 */
#include "catalogue/update_index.h"

#include <cstdlib>
#include <cstring>

#include "common/crc.h"
#include "common/owned_array.h"

namespace vorq {

uint32_t BlockCrc32(ByteView block) {
  if (block.empty()) return 0;
  uint32_t reg = 0;
  Crc32Compute(Crc32(), block.data(), block.size(), &reg);
  return ~reg;
}

uint64_t TailBlockOffset(uint64_t regionLength) {
  if (regionLength == 0) return 0;
  // Subtracting 1 keeps a full final block whole: 1,024 bytes give offset 0, 1,025 bytes give
  // 1,024.
  return (regionLength - 1) / kTailBlockSize * kTailBlockSize;
}

// The register restarts for every block, so the earlier blocks cannot change
// the result: only the last one is run.
uint32_t TailBlockCrc32(ByteView region) {
  ByteView last;
  region.Tail(TailBlockOffset(region.size()), &last);
  return BlockCrc32(last);
}

UpdateIndexFinding DecodeUpdateIndex(ByteView file, UpdateIndexView* out) {
  ByteCursor cursor(file);
  UpdateIndexHead head;
  UpdateVersionBlock block;
  // The product is taken in 64 bits, so a huge entry count cannot wrap round to a small skip.
  if (!cursor.ReadRecord(&head) || !cursor.Skip(uint64_t{16} * head.entryCount.get()) ||
      !cursor.ReadRecord(&block))
    return UpdateIndexFinding::kTruncated;
  ByteView covered;
  // The region starts just past the checksum field: with two entries the version block is at 60
  // and the region at 64.
  file.Tail(cursor.offset() - sizeof(UpdateVersionBlock) + sizeof(LeU32), &covered);
  if (TailBlockCrc32(covered) != block.checksum.get()) return UpdateIndexFinding::kChecksumMismatch;
  ByteView body;
  if (!cursor.ReadBytes(block.bodyLength.get(), &body)) return UpdateIndexFinding::kBodyShort;
  *out = UpdateIndexView{block.reservedA.get(), block.reservedB.get(), block.major.get(),
                         block.minor.get(), body};
  return UpdateIndexFinding::kOk;
}

bool UpdateIndexInfoFrom(const UpdateIndexView& view, UpdateIndexInfo* info) {
  info->A = view.A;
  info->B = view.B;
  info->Major = view.Major;
  info->Minor = view.Minor;
  // Cleared before the allocation, so a failure leaves no text. An earlier text is not freed here.
  info->text = nullptr;
  info->textLength = 0;
  // The record is the caller's, zeroed by it and released with
  // ReleaseUpdateIndex: the text is handed to it whole.
  OwnedArray<char> text;
  if (!text.AllocateZeroed(view.body.size() + 1)) return false;
  if (!view.body.empty()) std::memcpy(text.data(), view.body.data(), view.body.size());
  info->text = text.release();
  info->textLength = static_cast<uint32_t>(view.body.size());
  return true;
}

void UpdateIndexSetDefault(UpdateIndexInfo* info) {
  ReleaseUpdateIndex(info);
  if (!info) return;
  info->A = 1;
  info->B = 0;
  info->Major = 1;
  info->Minor = 0;
}

void ReleaseUpdateIndex(UpdateIndexInfo* info) {
  if (!info) return;
  FreeDeleter()(info->text);
  // Cleared so that the record can be filled again; the version numbers stay as they were.
  info->text = nullptr;
  info->textLength = 0;
}

}  // namespace vorq
