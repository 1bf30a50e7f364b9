#include "enginemap/engine_map_format.h"

#include <cstring>
#include <limits>

#include "inx/inx_scramble.h"

namespace vorq {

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
  auto* bytes = reinterpret_cast<uint8_t*>(entries);
  size_t length = count * sizeof(EngineMapEntry);
  uint32_t sum = count ? InxByteSum(bytes, length) : 0;
  if (count) InxUnscramble(bytes, length);
  if (std::memcmp(header.magic, kEngineMapMagic, sizeof(kEngineMapMagic)) != 0)
    return EngineMapDefect::kMagic;
  if (header.versionMajor != 1 || header.versionMinor != 1) return EngineMapDefect::kVersion;
  // The owner text up to its terminator; what follows the terminator in the
  // field is not examined.
  if (std::memcmp(header.owner, kEngineMapOwner, sizeof(kEngineMapOwner)) != 0)
    return EngineMapDefect::kOwner;
  if (header.checksum != sum) return EngineMapDefect::kChecksum;
  return EngineMapDefect::kNone;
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
  if (!out || outSize < EngineMapFileLength(total)) return false;

  uint8_t* stored = out + sizeof(EngineMapHeader);
  size_t length = count * sizeof(EngineMapEntry);
  if (count) std::memcpy(stored, entries, length);
  if (extra) std::memcpy(stored + length, extra, sizeof(EngineMapEntry));
  size_t storedLength = static_cast<size_t>(total) * sizeof(EngineMapEntry);
  InxScramble(stored, storedLength);

  EngineMapHeader header{};
  std::memcpy(header.magic, kEngineMapMagic, sizeof(kEngineMapMagic));
  header.versionMajor = 1;
  header.versionMinor = 1;
  std::memcpy(header.owner, kEngineMapOwner, sizeof(kEngineMapOwner));
  header.checksum = InxByteSum(stored, storedLength);
  header.count = static_cast<uint32_t>(total);
  std::memcpy(out, &header, sizeof(header));
  return true;
}

std::vector<uint8_t> EncodeEngineMap(const EngineMapEntry* entries, size_t count) {
  std::vector<uint8_t> out(EngineMapFileLength(count));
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
