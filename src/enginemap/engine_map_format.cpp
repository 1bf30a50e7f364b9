#include "enginemap/engine_map_format.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "inx/inx_scramble.h"

namespace vorq {

const InxFamily kEngineMapFamily = {
    .magic = "ENGM",
    .owner = kOwnerPrivate,
    .headerLength = sizeof(InxHeader) + sizeof(LeU32),
    .countBlockLength = sizeof(LeU32),
    .recordSize = sizeof(EngineMapEntry),
    .exempt = {},
    .blockRecords = 0,
    .validatorName = nullptr,
    .sites = {},
    .validatorChecksumStatus = 0,
};
static_assert(offsetof(EngineMapHeader, count) == sizeof(InxHeader) + sizeof(LeU32));

uint64_t EngineMapFileLength(uint32_t count) {
  return InxExpectedFileLength(kEngineMapFamily, count);
}

const char* EngineMapDefectText(EngineMapDefect defect) {
  switch (defect) {
    case EngineMapDefect::kNone:
      return "valid";
    case EngineMapDefect::kShortHeader:
      return "shorter than its header";
    case EngineMapDefect::kLength:
      return "length does not match the entry count";
    case EngineMapDefect::kMagic:
      return "wrong magic";
    case EngineMapDefect::kVersion:
      return "wrong version bytes";
    case EngineMapDefect::kOwner:
      return "wrong owner text";
    case EngineMapDefect::kChecksum:
      return "checksum does not match the entries";
  }
  return "unknown defect";
}

EngineMapDefect CheckEngineMapLength(const EngineMapHeader& header, uint64_t fileLength) {
  return fileLength == EngineMapFileLength(header.count) ? EngineMapDefect::kNone
                                                         : EngineMapDefect::kLength;
}

EngineMapDefect OpenEngineMapEntries(const EngineMapHeader& header, EngineMapEntry* entries,
                                     size_t count) {
  uint32_t sum = count ? InxDecodeRecords(reinterpret_cast<uint8_t*>(entries), count,
                                          kEngineMapFamily.recordSize, kEngineMapFamily.exempt)
                       : 0;
  switch (InxCheckHeader(header.frame, kEngineMapFamily, sum)) {
    case InxHeaderFault::kNone:
      return EngineMapDefect::kNone;
    case InxHeaderFault::kMagic:
      return EngineMapDefect::kMagic;
    case InxHeaderFault::kVersion:
      return EngineMapDefect::kVersion;
    case InxHeaderFault::kOwner:
      return EngineMapDefect::kOwner;
    case InxHeaderFault::kChecksum:
      break;
  }
  return EngineMapDefect::kChecksum;
}

EngineMapDefect DecodeEngineMap(const uint8_t* data, size_t size, EngineMapHeader* header,
                                std::vector<EngineMapEntry>* entries) {
  entries->clear();
  if (!data || size < sizeof(EngineMapHeader)) return EngineMapDefect::kShortHeader;
  std::memcpy(header, data, sizeof(EngineMapHeader));
  if (EngineMapDefect d = CheckEngineMapLength(*header, size); d != EngineMapDefect::kNone)
    return d;
  entries->resize(header->count);
  if (header->count)
    std::memcpy(entries->data(), data + sizeof(EngineMapHeader),
                entries->size() * sizeof(EngineMapEntry));
  return OpenEngineMapEntries(*header, entries->data(), entries->size());
}

bool EncodeEngineMapInto(const EngineMapEntry* entries, size_t count, const EngineMapEntry* extra,
                         uint8_t* out, size_t outSize) {
  if (count && !entries) return false;
  uint64_t total = static_cast<uint64_t>(count) + (extra ? 1 : 0);
  if (count > std::numeric_limits<uint32_t>::max() || total > std::numeric_limits<uint32_t>::max())
    return false;
  if (!out || outSize < EngineMapFileLength(static_cast<uint32_t>(total))) return false;

  uint8_t* stored = out + sizeof(EngineMapHeader);
  size_t length = count * sizeof(EngineMapEntry);
  if (count) std::memcpy(stored, entries, length);
  if (extra) std::memcpy(stored + length, extra, sizeof(EngineMapEntry));
  uint32_t sum = InxEncodeArea(kEngineMapFamily, stored, static_cast<size_t>(total));

  EngineMapHeader header{};
  header.frame = InxMakeHeader(kEngineMapFamily, sum);
  header.count = static_cast<uint32_t>(total);
  std::memcpy(out, &header, sizeof(header));
  return true;
}

std::vector<uint8_t> EncodeEngineMap(const EngineMapEntry* entries, size_t count) {
  if (count > std::numeric_limits<uint32_t>::max()) return {};
  std::vector<uint8_t> out(EngineMapFileLength(static_cast<uint32_t>(count)));
  if (!EncodeEngineMapInto(entries, count, nullptr, out.data(), out.size())) out.clear();
  return out;
}

bool SetFieldText(char* field, size_t width, const char* text) {
  size_t n = std::strlen(text);
  if (n >= width) return false;
  std::memcpy(field, text, n);
  std::memset(field + n, 0, width - n);
  return true;
}

namespace {

void SetRecord(EngineFolderRecord* record, uint32_t selector, const char* name) {
  record->selector = selector;
  SetFieldText(record->name, sizeof(record->name), name);
}

}  // namespace

EngineMapEntry FreshEngineMapEntry() {
  EngineMapEntry e{};
  SetRecord(&e.engineSubfolder, kEngineBaseProduct, "engine");
  SetRecord(&e.slots[kEngineSlotPrevious], kEngineBaseRoot, "engine0");
  SetRecord(&e.slots[kEngineSlotCurrent], kEngineBaseLocation, "engine1");
  SetRecord(&e.slots[kEngineSlotNext], kEngineBaseRoot, "engine2");
  return e;
}

void MoveNextSlotUnderRoot(EngineMapEntry* entry) {
  EngineFolderRecord& next = entry->slots[kEngineSlotNext];
  if (next.selector == kEngineBaseLocation) next.selector = kEngineBaseRoot;
}

EngineMapEntry SwitchedEngineMapEntry(const EngineMapEntry& entry) {
  EngineMapEntry e{};
  e.key = entry.key;
  std::memcpy(e.locationFolder, entry.locationFolder, sizeof(e.locationFolder));
  std::memcpy(e.engineRootFolder, entry.engineRootFolder, sizeof(e.engineRootFolder));
  e.engineSubfolder = entry.engineSubfolder;
  e.slots[kEngineSlotPrevious] = entry.slots[kEngineSlotCurrent];
  e.slots[kEngineSlotCurrent] = entry.slots[kEngineSlotNext];
  e.slots[kEngineSlotNext] = entry.slots[kEngineSlotPrevious];
  return e;
}

}  // namespace vorq
