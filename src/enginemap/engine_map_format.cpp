/*
 * Converts engine maps between stored bytes and entry structs, and builds the entries of a fresh
 * or a switched map. Reading has a fixed order: TakeHeader, TakeEntries until nothing is left,
 * then Finish, while the frame reader decodes the records and gathers the checksum that Finish
 * compares. DecodeEngineMap runs that order over one buffer. Encoding scrambles the entries first,
 * because the header carries their sum.
 */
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
// TakeHeader cuts the 68 bytes at headerLength and hands the frame reader the last 4 as the count
// block, so the count has to sit at byte 64.
static_assert(offsetof(EngineMapHeader, count) == sizeof(InxHeader) + sizeof(LeU32));

// A map of no entries takes 68 bytes, one of a single entry 68 + 3112 = 3180.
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
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new defect lacks its text.
  return "unknown defect";
}

// The bytes are read twice: whole into header_, then split for the frame reader. header_ is thus
// filled even when the length check fails, and DecodeEngineMap can still hand it out.
EngineMapDefect EngineMapReader::TakeHeader(ByteView bytes, uint64_t fileLength) {
  if (bytes.size() != sizeof(EngineMapHeader)) return EngineMapDefect::kShortHeader;
  ByteCursor whole(bytes);
  whole.ReadRecord(&header_);
  ByteCursor cursor(bytes);
  ByteView frame, countBlock;
  if (!cursor.ReadBytes(kEngineMapFamily.headerLength, &frame) || !frame_.TakeHeader(frame) ||
      !cursor.ReadBytes(kEngineMapFamily.countBlockLength, &countBlock))
    return EngineMapDefect::kShortHeader;
  InxCheck check;
  if (!frame_.TakeCountBlock(countBlock, fileLength, &check)) return EngineMapDefect::kShortHeader;
  // Whatever the finding on count and length is, it is told as kLength, before Finish looks at
  // magic, version and owner.
  return check.finding == InxFinding::kOk ? EngineMapDefect::kNone : EngineMapDefect::kLength;
}

// The size is checked before anything is written or counted: 6224 bytes are two entries and pass
// only if at least two are left. An empty block succeeds, even with a null `out`.
bool EngineMapReader::TakeEntries(ByteView stored, EngineMapEntry* out) {
  if (stored.size() % sizeof(EngineMapEntry) != 0 ||
      stored.size() / sizeof(EngineMapEntry) > entriesLeft() || (!out && !stored.empty()))
    return false;
  ByteCursor cursor(stored);
  const size_t n = stored.size() / sizeof(EngineMapEntry);
  for (size_t i = 0; i < n; ++i) {
    // Each entry is copied into its place and decoded there.
    if (!cursor.ReadRecord(&out[i]) ||
        !frame_.TakeRecords(MutableByteView(&out[i], sizeof(EngineMapEntry))))
      return false;
  }
  return cursor.done();
}

EngineMapDefect EngineMapReader::Finish() const {
  // The checksum covers all entries, so a sum taken over part of them must not be compared.
  if (!frame_.done()) return EngineMapDefect::kShortHeader;
  switch (InxCheckHeader(frame_.header(), kEngineMapFamily, frame_.checksum())) {
    case InxHeaderFault::kNone:
      return EngineMapDefect::kNone;
    case InxHeaderFault::kMagic:
      return EngineMapDefect::kMagic;
    case InxHeaderFault::kVersion:
      return EngineMapDefect::kVersion;
    case InxHeaderFault::kOwner:
      return EngineMapDefect::kOwner;
    // Leaves the switch, so this fault and a value outside the enum share the return below.
    case InxHeaderFault::kChecksum:
      break;
  }
  return EngineMapDefect::kChecksum;
}

// `entries` is sized only after the count has matched `size`, so the header cannot ask for more
// entries than the buffer holds. When Finish reports a defect, the decoded entries are still in
// the vector. Input that is null or too short leaves `*header` untouched.
EngineMapDefect DecodeEngineMap(const uint8_t* data, size_t size, EngineMapHeader* header,
                                std::vector<EngineMapEntry>* entries) {
  entries->clear();
  if (!data || size < sizeof(EngineMapHeader)) return EngineMapDefect::kShortHeader;
  const ByteView file(data, size);
  ByteView head, stored;
  file.Sub(0, sizeof(EngineMapHeader), &head);
  file.Tail(sizeof(EngineMapHeader), &stored);
  EngineMapReader reader;
  EngineMapDefect defect = reader.TakeHeader(head, size);
  *header = reader.header();
  if (defect != EngineMapDefect::kNone) return defect;
  entries->resize(reader.count());
  if (!reader.TakeEntries(stored, entries->data())) return EngineMapDefect::kLength;
  return reader.Finish();
}

bool EncodeEngineMapInto(const EngineMapEntry* entries, size_t count, const EngineMapEntry* extra,
                         uint8_t* out, size_t outSize) {
  if (count && !entries) return false;
  uint64_t total = static_cast<uint64_t>(count) + (extra ? 1 : 0);
  // `count` needs its own test where size_t has 64 bits: SIZE_MAX plus an extra entry wraps
  // `total` to 0.
  if (count > std::numeric_limits<uint32_t>::max() || total > std::numeric_limits<uint32_t>::max())
    return false;
  if (!out || outSize < EngineMapFileLength(static_cast<uint32_t>(total))) return false;

  uint8_t* stored = out + sizeof(EngineMapHeader);
  size_t length = count * sizeof(EngineMapEntry);
  if (count) std::memcpy(stored, entries, length);
  if (extra) std::memcpy(stored + length, extra, sizeof(EngineMapEntry));
  // Works on the copies in `out`, so the caller's entries stay readable. The sum it returns goes
  // into the header, which is therefore written last.
  uint32_t sum = InxEncodeArea(kEngineMapFamily, stored, static_cast<size_t>(total));

  EngineMapHeader header{};
  header.frame = InxMakeHeader(kEngineMapFamily, sum);
  header.count = static_cast<uint32_t>(total);
  std::memcpy(out, &header, sizeof(header));
  return true;
}

// An empty vector means failure, since even a map of no entries has its header.
std::vector<uint8_t> EncodeEngineMap(const EngineMapEntry* entries, size_t count) {
  if (count > std::numeric_limits<uint32_t>::max()) return {};
  std::vector<uint8_t> out(EngineMapFileLength(static_cast<uint32_t>(count)));
  if (!EncodeEngineMapInto(entries, count, nullptr, out.data(), out.size())) out.clear();
  return out;
}

bool SetFieldText(char* field, size_t width, const char* text) {
  size_t n = std::strlen(text);
  // One byte is kept for the terminator: a 260-byte name field takes at most 259 bytes of text.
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

// The key and both folder texts stay zero, so until texts are set every base is productFolder:
// with C:\app the current engine is in C:\app\engine\engine1.
EngineMapEntry FreshEngineMapEntry() {
  EngineMapEntry e{};
  SetRecord(&e.engineSubfolder, kEngineBaseProduct, "engine");
  SetRecord(&e.slots[kEngineSlotPrevious], kEngineBaseRoot, "engine0");
  SetRecord(&e.slots[kEngineSlotCurrent], kEngineBaseLocation, "engine1");
  SetRecord(&e.slots[kEngineSlotNext], kEngineBaseRoot, "engine2");
  return e;
}

// Takes effect from the third switch of a fresh entry: engine1 starts as current with selector 1,
// is previous after the first switch and next after the second, and only then gets selector 2.
// Other selectors are left alone.
void MoveNextSlotUnderRoot(EngineMapEntry* entry) {
  EngineFolderRecord& next = entry->slots[kEngineSlotNext];
  if (next.selector == kEngineBaseLocation) next.selector = kEngineBaseRoot;
}

// Records move whole, selector and name together, so an engine keeps its folder while its role
// changes. Previous, current and next go from engine0, engine1, engine2 to engine1, engine2,
// engine0. `reserved` is not carried over and becomes zero.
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
