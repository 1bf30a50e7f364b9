/*
 * Decodes component lists and the component section of update indexes from bytes already in
 * memory. A list goes through DecodeComponentListArea first, which checks the header and
 * unscrambles the records in place, and then through DecodeComponentRecords. For an index,
 * LocateComponentRecord yields the section that LocatePatchBases walks; its results feed
 * PatchBaseSelected and LocateSignature. No state is kept between calls, and the views handed out
 * point into the caller's buffer.
 */
#include "component/component_list_format.h"

#include <cstring>

#include "catalogue/update_index.h"
#include "inx/component_file_format.h"

namespace vorq {

const InxFamily kComponentListFamily = {
    .magic = "INXF",
    .owner = kOwnerPrivate,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = sizeof(ComponentListHeader) - sizeof(InxHeader),
    .recordSize = 0,  // records carry their own lengths
    .exempt = {},
    .blockRecords = 0,
    .validatorName = nullptr,
    .sites = {},
    .validatorChecksumStatus = 0,
};

namespace {

// The list's reader compares the owner text on its 32 characters only: what
// follows them in the field is not examined.
constexpr size_t kOwnerCompared = sizeof(kOwnerPrivate) - 1;
static_assert(kOwnerCompared == 32);

bool HeaderMatches(const ComponentListHeader& header, uint32_t sum) {
  // The owner is cleared in a copy, so that the shorter comparison below decides on the owner text
  // and the shared constant stays as it is.
  InxFamily frame = kComponentListFamily;
  frame.owner = nullptr;
  return InxHeaderMatches(header.inx, frame, sum) &&
         std::memcmp(header.inx.owner, kOwnerPrivate, kOwnerCompared) == 0;
}

}  // namespace

ComponentListFinding DecodeComponentListArea(MutableByteView file, uint32_t* count,
                                             ByteView* area) {
  if (file.size() < sizeof(ComponentListHeader)) return ComponentListFinding::kTooShort;
  ComponentListHeader header;
  std::memcpy(&header, file.data(), sizeof header);
  uint8_t* stored = file.data() + sizeof header;
  size_t length = file.size() - sizeof header;
  // Every byte after the header counts, also those after the last record.
  uint32_t sum = InxUnscrambleSum(stored, length);
  // By now the area has been unscrambled even if the header is refused, so the same buffer cannot
  // be decoded a second time.
  if (!HeaderMatches(header, sum)) return ComponentListFinding::kBadHeader;
  *count = header.recordCount.get();
  *area = ByteView(stored, length);
  return ComponentListFinding::kOk;
}

// Counts only the 40-byte fixed parts, so names may still overrun: 100 bytes admit 2 records and
// refuse 3. The product is 64-bit because a large count times 40 does not fit 32 bits.
bool ComponentListCountFits(uint32_t count, size_t areaLength) {
  return uint64_t{count} * sizeof(ComponentListRecord) <= areaLength;
}

ComponentListFinding DecodeComponentRecords(ByteView area, uint32_t count,
                                            ComponentEntry* entries) {
  ByteCursor cursor(area);
  for (uint32_t i = 0; i < count; ++i) {
    ComponentListRecord record;
    ByteView name;
    if (!cursor.ReadRecord(&record) || !cursor.ReadBytes(record.nameLength.get(), &name))
      return ComponentListFinding::kRecordOverrun;
    // The name must end within its stated length, fit the entry and name a
    // file inside the folder it is looked for in.
    const char* text = reinterpret_cast<const char*>(name.data());
    // A stated length of 300 is accepted if the name ends within the first 260 bytes; the cursor
    // has still moved past all 300.
    size_t field = name.size() < kComponentEntryName ? name.size() : kComponentEntryName;
    if (!IsBareFileName(text, field)) return ComponentListFinding::kRecordOverrun;
    ComponentEntry& e = entries[i];
    e.action = record.action.get();
    e.fileSize = record.fileSize.get();
    std::memcpy(e.digest, record.digest, sizeof e.digest);
    e.reserved0 = record.reserved0.get();
    e.nameLength = record.nameLength.get();
    std::memcpy(e.reserved1, record.reserved1, sizeof e.reserved1);
    std::memcpy(e.name, text, std::strlen(text) + 1);
  }
  return ComponentListFinding::kOk;
}

bool LocateComponentRecord(ByteView file, ComponentSection* out) {
  ByteCursor cursor(file);
  UpdateIndexHead head;
  // Widened before multiplying, so that a huge entry count cannot wrap into a short skip. With 3
  // entries the record starts at 60 + 48 = 108.
  if (!cursor.ReadRecord(&head) || !cursor.Skip(uint64_t{16} * head.entryCount.get()) ||
      !cursor.Skip(sizeof(UpdateVersionBlock)))
    return false;
  out->recordOffset = cursor.offset();
  if (!cursor.ReadRecord(&out->record)) return false;
  out->rest = cursor.Rest();
  return true;
}

bool ComponentRecordChecksumMatches(ByteView file, const ComponentSection& section) {
  ByteView covered;
  // The checksum field cannot cover itself, so the range starts 4 bytes into the record: at 112
  // for a record at 108.
  if (!file.Tail(section.recordOffset + sizeof(LeU32), &covered)) return false;
  return TailBlockCrc32(covered) == section.record.checksum.get();
}

bool LocatePatchBases(const ComponentSection& section, ByteView* bases, uint32_t* baseCount,
                      ByteView* rest) {
  ByteCursor cursor(section.rest);
  for (uint32_t i = 0; i < section.record.descriptorCount.get(); ++i) {
    ComponentDescriptor descriptor;
    if (!cursor.ReadRecord(&descriptor)) return false;
    // Only the local copy is unscrambled, to make the variable length readable; the file's bytes
    // stay as stored.
    InxUnscramble(reinterpret_cast<uint8_t*>(&descriptor), sizeof descriptor);
    if (!cursor.Skip(descriptor.variableLength.get())) return false;
  }
  PatchBaseListHead head;
  if (!cursor.ReadRecord(&head) || !cursor.ReadBytes(uint64_t{4} * head.baseCount.get(), bases))
    return false;
  *baseCount = head.baseCount.get();
  *rest = cursor.Rest();
  return true;
}

bool LocateSignature(ByteView afterBases, ByteView* signature) {
  ByteCursor cursor(afterBases);
  SignatureHead head;
  return cursor.ReadRecord(&head) && cursor.ReadBytes(head.signatureLength.get(), signature);
}

bool PatchBaseSelected(ByteView storedBases, uint32_t baseCount, bool managed, uint32_t window,
                       uint32_t installedVersion) {
  // Each value is unscrambled by itself from its 4 stored bytes, so the bases can be read in any
  // order.
  auto base = [&](uint32_t i) {
    uint8_t plain[4];
    std::memcpy(plain, storedBases.data() + 4 * size_t{i}, sizeof plain);
    InxUnscramble(plain, sizeof plain);
    return LoadLeU32(plain);
  };
  // Keeps every index the search uses inside the view; dividing the size avoids an overflow in 4 *
  // baseCount.
  if (storedBases.size() / 4 < baseCount) return false;
  // A managed installation only patches from its most recent base versions.
  uint32_t first = managed && window < baseCount ? baseCount - window : 0;
  // i stays one above the index, so the unsigned counter cannot pass below zero. With 10 bases and
  // a window of 7, `first` is 3 and indices 9 down to 3 are compared.
  for (uint32_t i = baseCount; i > first; --i)
    if (base(i - 1) == installedVersion) return true;
  return false;
}

}  // namespace vorq
