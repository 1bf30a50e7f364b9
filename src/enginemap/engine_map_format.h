#pragma once

// The engine map "engnmap.dat": a 68-byte header (the INX header, a zero
// word and the entry count) followed by the entries, stored scrambled and
// guarded by the byte-sum checksum of the index formats. Pure codec: no
// files, no system calls.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_view.h"
#include "common/le_field.h"
#include "inx/inx_frame.h"

namespace vorq {

// The map as an INX frame: magic "ENGM", the owner text of the index files,
// a header of the INX header and the zero word, a count block of the count
// alone, and records of one entry, all of whose bytes are scrambled.
extern const InxFamily kEngineMapFamily;

constexpr char kEngineMapFileName[] = "engnmap.dat";
constexpr wchar_t kEngineMapFileNameW[] = L"engnmap.dat";

constexpr uint32_t kEngineSlotCount = 3;
enum EngineSlot : uint32_t {
  kEngineSlotPrevious = 0,
  kEngineSlotCurrent = 1,
  kEngineSlotNext = 2,
};

// What a slot's folder lives under.
enum EngineBase : uint32_t {
  kEngineBaseProduct = 0,  // and every value other than 1 and 2
  kEngineBaseLocation = 1,
  kEngineBaseRoot = 2,
};

constexpr size_t kEngineFolderTextSize = 1024;
constexpr size_t kEngineFolderNameSize = 260;

#pragma pack(push, 1)

struct EngineFolderRecord {
  LeU32 selector;                    // an EngineBase
  char name[kEngineFolderNameSize];  // UTF-8, zero-terminated
};

struct EngineMapEntry {
  LeU32 key;                                     // only the entry with key 0 is used
  char locationFolder[kEngineFolderTextSize];    // UTF-8; empty means productFolder
  char engineRootFolder[kEngineFolderTextSize];  // UTF-8; empty means productFolder
  EngineFolderRecord engineSubfolder;            // its selector is not interpreted
  EngineFolderRecord slots[kEngineSlotCount];    // previous, current, next engine
  LeU32 reserved;
};

struct EngineMapHeader {
  InxHeader frame;  // its checksum is the byte sum of the stored (scrambled) entries
  LeU32 reserved;
  LeU32 count;
};

#pragma pack(pop)

static_assert(sizeof(EngineFolderRecord) == 264 && alignof(EngineFolderRecord) == 1);
static_assert(sizeof(EngineMapEntry) == 3112 && alignof(EngineMapEntry) == 1);
static_assert(sizeof(EngineMapHeader) == 68 && alignof(EngineMapHeader) == 1);

// The length a map of `count` entries has on disk.
uint64_t EngineMapFileLength(uint32_t count);

// Which check a stored map failed.
enum class EngineMapDefect {
  kNone,
  kShortHeader,  // fewer bytes than the header and its count
  kLength,       // the length is not the one the count implies
  kMagic,
  kVersion,
  kOwner,
  kChecksum,
};
const char* EngineMapDefectText(EngineMapDefect defect);

// Reads a stored map as its bytes arrive. The caller moves the bytes (from a
// file, a buffer) and hands each part over; the reader checks them:
//   TakeHeader   the header with its count, exactly 68 bytes, and the file's
//                length, which must be the one the count implies (kLength)
//                before any entry is wanted
//   TakeEntries  the stored entries, in any number of blocks of whole
//                entries, decoded into the caller's array
//   Finish       once done(): magic, version, owner and checksum
class EngineMapReader {
 public:
  EngineMapReader() : frame_(kEngineMapFamily) {}

  EngineMapDefect TakeHeader(ByteView bytes, uint64_t fileLength);
  const EngineMapHeader& header() const { return header_; }
  uint32_t count() const { return frame_.count(); }
  uint32_t entriesLeft() const { return frame_.recordsLeft(); }

  // Decodes the stored entries of `stored`, whole entries and no more than
  // are left, into `out`, which has room for stored.size() / 3112 of them.
  bool TakeEntries(ByteView stored, EngineMapEntry* out);

  bool done() const { return frame_.done(); }
  // The header checks; kShortHeader when the map is not done.
  EngineMapDefect Finish() const;

 private:
  InxFrameReader frame_;
  EngineMapHeader header_{};
};

// The whole check and decode of a stored map held in memory, through the
// reader.
EngineMapDefect DecodeEngineMap(const uint8_t* data, size_t size, EngineMapHeader* header,
                                std::vector<EngineMapEntry>* entries);

// Writes the stored form of `entries` followed by `extra` (when given) into
// `out`, which must hold EngineMapFileLength(count + (extra ? 1 : 0)) bytes.
// False when the count does not fit the format or `out` is too small.
bool EncodeEngineMapInto(const EngineMapEntry* entries, size_t count, const EngineMapEntry* extra,
                         uint8_t* out, size_t outSize);
std::vector<uint8_t> EncodeEngineMap(const EngineMapEntry* entries, size_t count);

// The entry a product gets before any engine switch: the current engine under
// the location folder, the other two under the engine root.
EngineMapEntry FreshEngineMapEntry();

// A slot that is rebuilt as the next engine always lives under the engine
// root, even when it used to be the current engine under the location folder.
void MoveNextSlotUnderRoot(EngineMapEntry* entry);

// The entry after an engine switch: the next engine becomes current, the
// current one previous, and the previous one the next to rebuild. Key,
// folder texts and the engine subfolder record are kept.
EngineMapEntry SwitchedEngineMapEntry(const EngineMapEntry& entry);

// True when a fixed text field holds its terminator, so that it can be read
// as a zero-terminated text.
template <size_t N>
constexpr bool IsTerminated(const char (&field)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (field[i] == 0) return true;
  return false;
}

// Copies a text into a fixed field, zero-filling the rest; false (the field
// untouched) when the text and its terminator do not fit.
bool SetFieldText(char* field, size_t width, const char* text);

}  // namespace vorq
