#include "inx/inx_frame.h"

#include <cstdlib>
#include <cstring>

namespace vorq {

InxHeader InxMakeHeader(const InxFamily& family, uint32_t checksum) {
  InxHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, family.magic, kInxMagicLength);
  h.versionMajor = 1;
  h.versionMinor = 1;
  if (family.owner) {
    size_t n = std::strlen(family.owner);
    if (n >= kInxOwnerField) n = kInxOwnerField - 1;  // a bounded copy, always terminated
    std::memcpy(h.owner, family.owner, n);
  }
  h.checksum.set(checksum);
  return h;
}

InxHeaderFault InxCheckHeader(const InxHeader& header, const InxFamily& family,
                              uint32_t computedChecksum) {
  if (std::memcmp(header.magic, family.magic, kInxMagicLength) != 0) return InxHeaderFault::kMagic;
  if (header.versionMajor != 1 || header.versionMinor != 1) return InxHeaderFault::kVersion;
  if (family.owner) {
    size_t n = std::strlen(family.owner);
    // The text must be the owner followed by its terminator inside the field.
    if (n >= kInxOwnerField || std::memcmp(header.owner, family.owner, n) != 0 ||
        header.owner[n] != 0)
      return InxHeaderFault::kOwner;
  }
  if (header.checksum.get() != computedChecksum) return InxHeaderFault::kChecksum;
  return InxHeaderFault::kNone;
}

bool InxHeaderMatches(const InxHeader& header, const InxFamily& family, uint32_t computedChecksum) {
  return InxCheckHeader(header, family, computedChecksum) == InxHeaderFault::kNone;
}

uint64_t InxExpectedFileLength(const InxFamily& family, uint32_t count) {
  return uint64_t{family.headerLength} + family.countBlockLength +
         uint64_t{count} * family.recordSize;
}

uint32_t InxImpliedRecordCount(const InxFamily& family, uint64_t fileLength) {
  uint64_t frame = uint64_t{family.headerLength} + family.countBlockLength;
  if (fileLength < frame || family.recordSize == 0) return 0;
  return static_cast<uint32_t>((fileLength - frame) / family.recordSize);
}

InxCheck InxDecodeFile(const InxFamily& family, MutableByteView file, InxFileView* out) {
  InxCheck check;
  *out = InxFileView{};
  ByteCursor cursor(file.view());
  ByteView header, countBlock;
  if (!cursor.ReadBytes(family.headerLength, &header) ||
      !cursor.ReadBytes(family.countBlockLength, &countBlock) || countBlock.size() < 4) {
    check.finding = InxFinding::kTruncated;
    return check;
  }
  std::memcpy(&out->header, header.data(), sizeof(InxHeader));
  out->countBlock = countBlock;
  out->count = LoadLeU32(countBlock.data());
  if (InxExpectedFileLength(family, out->count) != file.size()) {
    check.finding = InxFinding::kLengthMismatch;
    check.first = out->count;
    check.second = InxImpliedRecordCount(family, file.size());
    return check;
  }
  size_t offset = cursor.offset();
  out->records = MutableByteView(file.data() + offset, file.size() - offset);
  uint32_t sum =
      InxDecodeRecords(out->records.data(), out->count, family.recordSize, family.exempt);
  if (!InxHeaderMatches(out->header, family, sum)) {
    check.finding = InxFinding::kHeaderMismatch;
    check.first = out->header.checksum.get();
    check.second = sum;
  }
  return check;
}

uint32_t InxEncodeArea(const InxFamily& family, uint8_t* records, size_t count) {
  return InxEncodeRecords(records, count, family.recordSize, family.exempt);
}

bool InxDataListAppend(InxDataList* list, InxData* data) {
  if (!list || !data) return false;
  auto* node = static_cast<InxData*>(std::malloc(sizeof(InxData)));
  if (!node) return false;
  node->records = data->records;
  node->recordCount = data->recordCount;
  node->next = nullptr;
  data->records = nullptr;
  data->recordCount = 0;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  return true;
}

void InxDataListRelease(InxDataList* list) {
  if (!list) return;
  InxData* n = list->head;
  while (n) {
    InxData* next = n->next;
    std::free(n->records);
    std::free(n);
    n = next;
  }
  list->head = list->tail = nullptr;
}

void InxDataRelease(InxData* data) {
  if (!data) return;
  std::free(data->records);
  data->records = nullptr;
  data->recordCount = 0;
}

}  // namespace vorq
