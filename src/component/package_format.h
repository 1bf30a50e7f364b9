#pragma once

// The patch package "%08x_%08x_%08x.patch", decoded over bounded views. Pure:
// the shell (component/package.h) reads the file, applies the entries and
// checks the sizes of the files they concern.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"

namespace vorq {

#pragma pack(push, 1)
// Stored plain; every byte after it is stored scrambled.
struct PackageHeader {
  char magic[4];   // "ZTDU"
  LeU32 checksum;  // byte sum of every stored byte after the header
  LeU32 entryCount;
  uint8_t uninterpreted[12];
};
// The fixed part of an entry; the name (nameLength bytes, no terminator
// needed) and then the change data (dataLength bytes) follow it.
struct PackageEntryHead {
  LeU32 dataLength;
  LeU32 sourceSize;    // the size the source file must have
  LeU32 producedSize;  // the size the produced file must have
  LeU32 flags;
  LeU16 nameLength;
  LeU16 mergeKind;
};
#pragma pack(pop)
static_assert(sizeof(PackageHeader) == 24);
static_assert(sizeof(PackageEntryHead) == 20);

inline constexpr char kPackageMagic[4] = {'Z', 'T', 'D', 'U'};
// Flag bit 0: the engine keeps the file in its packed form.
constexpr uint32_t kPackageFlagPacked = 1;
// A name must be shorter than this, so that it fits a path buffer with its
// terminator.
constexpr size_t kPackageNameCapacity = 260;

// The merge strategy an entry names.
enum PackageMergeKind : uint32_t {
  kMergeKindBinaryPatch = 0,
  kMergeKindGen = 1,
  kMergeKindApex = 2,
  kMergeKindApexcfc = 3,
  kMergeKindSml = 4,
};

// One entry, its name copied out and its data a view into the payload.
struct PackageEntry {
  uint32_t sourceSize = 0;
  uint32_t producedSize = 0;
  uint32_t flags = 0;
  uint32_t mergeKind = 0;
  uint32_t storedLength = 0;             // 20 + name length + data length
  char name[kPackageNameCapacity] = {};  // zero-terminated bare file name
  ByteView data;
};

// What the decoder found wrong with a package.
enum class PackageFinding {
  kOk,
  kTooShort,         // shorter than its header, or too long to hold
  kNoPayload,        // entries announced, nothing after the header
  kUnexpectedBytes,  // no entry announced, yet bytes after the header
  kBadMagic,
  kBadChecksum,
  kEntryOverrun,  // an entry does not lie wholly inside the payload
  kBadName,       // a name that is empty, too long or not a bare file name
  kLeftOver,      // bytes after the last entry
};

// The package after its checks: the unscrambled payload and its entry count.
struct PackageLayout {
  ByteView payload;
  uint32_t entryCount = 0;
};

// Checks the header, the checksum and the whole walk of entries of a package
// in memory, unscrambling its payload in place. Every entry must lie inside
// the payload, carry a bare name, and together they must fill it exactly.
PackageFinding DecodePackage(MutableByteView file, PackageLayout* out);

// Walks the entries of a decoded payload in order.
class PackageEntryCursor {
 public:
  explicit PackageEntryCursor(ByteView payload) : cursor_(payload) {}
  // The next entry; false when none lies wholly inside the payload or its
  // name is not a bare file name (`*finding` tells which).
  bool Next(PackageEntry* out, PackageFinding* finding);
  bool done() const { return cursor_.done(); }

 private:
  ByteCursor cursor_;
};

}  // namespace vorq
