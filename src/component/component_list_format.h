#pragma once

// The component list "%08x_compns.lst" and the component section of a
// component's update index file, decoded over bounded views. Pure: the shell
// (component/component_list.h, component/signature_check.h) reads the files
// and turns a finding into its status code.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "inx/inx_frame.h"

namespace vorq {

// ---- Component list ------------------------------------------------------

#pragma pack(push, 1)
struct ComponentListHeader {
  InxHeader inx;  // magic "INXF"; the checksum sums every stored byte after the header
  uint8_t zero[16];
  LeU32 recordCount;
};
// The fixed part of a record; the name (nameLength bytes) follows it.
struct ComponentListRecord {
  LeU32 action;  // kComponentPresent or kComponentRemoved
  LeU32 fileSize;
  uint8_t digest[16];  // MD5 of the file's contents
  LeU32 reserved0;
  LeU32 nameLength;  // bytes, terminating zero included
  uint8_t reserved1[8];
};
#pragma pack(pop)
static_assert(sizeof(ComponentListHeader) == 80);
static_assert(sizeof(ComponentListRecord) == 40);

constexpr uint32_t kComponentRemoved = 0;
constexpr uint32_t kComponentPresent = 1;
constexpr size_t kComponentEntryName = 260;

// One record in memory: the fixed part in its order, then the name.
struct ComponentEntry {
  uint32_t action;
  uint32_t fileSize;
  uint8_t digest[16];
  uint32_t reserved0;
  uint32_t nameLength;
  uint8_t reserved1[8];
  char name[kComponentEntryName];  // bare file name, ANSI, zero-terminated
};
static_assert(sizeof(ComponentEntry) == 300);

extern const InxFamily kComponentListFamily;

// What the decoder found; the values are the status codes the list's reader
// writes.
enum class ComponentListFinding : uint32_t {
  kOk = 0,
  kTooShort = 10,       // shorter than its 80-byte header
  kBadHeader = 17,      // magic, version bytes, owner text or checksum
  kRecordOverrun = 18,  // a record or its name does not lie inside the file,
                        // or a name is not a bare file name of its field
};

// Checks the header and the checksum of a whole list in memory and
// unscrambles its record area in place; `count` and `area` describe the
// records. A one-byte change anywhere after the header fails, even when the
// list holds no record.
ComponentListFinding DecodeComponentListArea(MutableByteView file, uint32_t* count, ByteView* area);

// Whether an area of `areaLength` bytes can hold `count` records at all; a
// count that cannot fit is refused before anything is allocated for it.
bool ComponentListCountFits(uint32_t count, size_t areaLength);

// Decodes `count` plain records of `area` into `entries` (zeroed by the
// caller). Bytes after the last record are ignored.
ComponentListFinding DecodeComponentRecords(ByteView area, uint32_t count, ComponentEntry* entries);

// ---- Component section of an update index ----------------------------------

#pragma pack(push, 1)
struct ComponentVersionRecord {
  LeU32 checksum;  // TailBlockCrc32 of the file from this field's end
  uint8_t uninterpreted1[8];
  LeU32 componentVersion;
  LeU32 descriptorCount;  // M
  uint8_t uninterpreted2[16];
};
// Stored scrambled; the variable part that follows it is not interpreted.
struct ComponentDescriptor {
  uint8_t uninterpreted1[19];
  LeU32 variableLength;
  uint8_t uninterpreted2[12];
};
struct PatchBaseListHead {
  LeU32 baseCount;  // K scrambled u32 values follow
  uint8_t uninterpreted[8];
};
struct SignatureHead {
  LeU32 signatureLength;  // S plain bytes follow
  uint8_t uninterpreted[8];
};
#pragma pack(pop)
static_assert(sizeof(ComponentVersionRecord) == 36);
static_assert(sizeof(ComponentDescriptor) == 35);
static_assert(sizeof(PatchBaseListHead) == 12);
static_assert(sizeof(SignatureHead) == 12);

// The version record of a whole index file in memory and what follows it.
struct ComponentSection {
  ComponentVersionRecord record;
  uint64_t recordOffset = 0;  // 60 + 16 x N
  ByteView rest;              // the bytes after the record
};
// False when the file ends before the end of the record.
bool LocateComponentRecord(ByteView file, ComponentSection* out);
// The record's checksum against the file from recordOffset + 4 to its end.
bool ComponentRecordChecksumMatches(ByteView file, const ComponentSection& section);

// Walks the M descriptors and the patch base list head. `bases` receives the
// K stored (scrambled) values, `rest` what follows them. False when any of it
// does not lie inside the file.
bool LocatePatchBases(const ComponentSection& section, ByteView* bases, uint32_t* baseCount,
                      ByteView* rest);
// The S bytes of the signature at the start of `afterBases`.
bool LocateSignature(ByteView afterBases, ByteView* signature);

// Whether a patch from `installedVersion` applies: the plain base values are
// searched whole for an ordinary installation, and only the last min(K,
// window) of them, newest first, for a managed one.
bool PatchBaseSelected(ByteView storedBases, uint32_t baseCount, bool managed, uint32_t window,
                       uint32_t installedVersion);

}  // namespace vorq
