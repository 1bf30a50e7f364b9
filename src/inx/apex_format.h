#pragma once

// The Apex layouts: 19-byte records kept flat in the server index, grouped
// by range key and split into columns in the client index (the installed
// part files), and the meta index that lists the part files of every family
// kept in parts.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "common/owned_array.h"
#include "inx/inx_frame.h"

namespace vorq {

#pragma pack(push, 1)
// One record, in memory and in the server index.
struct ApexRecord {
  LeU32 key;  // upper 16 bits: the range key that selects the part; first sort key
  LeU32 data1;
  LeU32 id;  // identity: deletions, exclusions and duplicates compare it; second sort key
  LeU32 data2;
  LeU16 data3;
  uint8_t data4;
};
// The client index's block after the header: stored plain, not summed.
struct ApexClientBlock {
  LeU32 groupCount;     // G
  LeU16 firstRangeKey;  // of the first record, 0 without records
  LeU16 lastRangeKey;   // of the last record, 0 without records
};
// One run of records sharing a range key, in record order.
struct ApexGroupEntry {
  LeU16 rangeKey;
  LeU32 memberOffset;  // file offset of the group's first column-3 entry; readers ignore it
  LeU32 memberCount;
};
// Column 3 of the client index: what a record holds besides its key and data4.
struct ApexClientTail {
  LeU32 data1;
  LeU32 id;
  LeU32 data2;
  LeU16 data3;
};
// One part file of a family kept in parts.
struct ApexMetaRecord {
  uint8_t familySet;  // 1 Apex, 2 Apexcfc, 4, 5 and 6 the SML sets
  LeU16 firstRangeKey;
  LeU16 lastRangeKey;
  LeU16 partNumber;  // the number in the part file's name
  LeU32 metaValue;   // carried along, not interpreted
};
#pragma pack(pop)
static_assert(sizeof(ApexRecord) == 19);
static_assert(sizeof(ApexClientBlock) == 8);
static_assert(sizeof(ApexGroupEntry) == 10);
static_assert(sizeof(ApexClientTail) == 14);
static_assert(sizeof(ApexMetaRecord) == 11);

constexpr uint32_t kApexBlockRecords = 4096;
// Header and block of a client index: the length of an empty one.
constexpr uint32_t kApexClientFrame = sizeof(InxHeader) + sizeof(ApexClientBlock);  // 68
// Stored bytes of one record in the client columns: 2 + 1 + 14.
constexpr uint32_t kApexClientRecordBytes = 17;

constexpr uint16_t ApexRangeKey(uint32_t key) {
  return static_cast<uint16_t>(key >> 16);
}

// The server index and the meta index keep the common frame exactly.
extern const InxFamily kApexServerFamily;
extern const InxFamily kApexMetaFamily;
// The client index shares the header, the owner text and the zero file of
// the common frame; its record area (group table and columns) has a layout of
// its own, read by the functions below.
extern const InxFamily kApexClientFamily;

// The length a client index of G groups and N records must have; false when
// it cannot be counted in 64 bits (no file is that long).
bool ApexClientLength(uint64_t groups, uint64_t records, uint64_t* length);

// Sums and unscrambles a stored group table in place and adds up its member
// counts (in 64 bits: a damaged table may claim more than 2^32 records).
uint32_t ApexDecodeGroupTable(uint8_t* table, uint32_t groups, uint64_t* members);

// Rebuilds `count` records from a plain group table (`groupCount` stored
// entries) and plain columns (column 1, column 2, column 3 one after the
// other, `count` entries each). The groups' member counts must add up to
// `count`.
void ApexRebuildRecords(ByteView table, uint32_t groupCount, const uint8_t* columns, uint32_t count,
                        ApexRecord* out);

// Reads a client index as its bytes arrive: the caller moves them, the
// reader checks each part in the order the client sequences look at them.
//   TakeHeader   the 60-byte header (a validator compares its written checksum
//                right after it)
//   TakeBlock    the block and the file's length; a file too short for the
//                group table it declares is kTruncated, as the read of that
//                table would be, before any room is taken for it
//   TakeTable    tableLength() bytes, summed and unscrambled in place; then
//                the length against the members the table counts
//   TakeColumns  columnsLength() bytes, summed and unscrambled in place
//   Finish       magic, version, owner and checksum
//   Rebuild      the records, from the table and columns where they lie
class ApexClientReader {
 public:
  enum class Finding {
    kOk,
    kMisfed,          // bytes of the wrong length or out of order
    kTruncated,       // the file cannot hold the table it declares
    kLengthMismatch,  // the length is not the one the table implies
    kHeaderMismatch,
  };
  Finding TakeHeader(ByteView header);
  const InxHeader& header() const { return header_; }
  Finding TakeBlock(ByteView block, uint64_t fileLength);
  uint32_t groups() const { return groups_; }
  uint64_t tableLength() const { return uint64_t{groups_} * sizeof(ApexGroupEntry); }
  Finding TakeTable(MutableByteView table);
  // The numbers of the length message: the group count, and the records the
  // length would hold at 14 bytes each.
  uint32_t lengthShownCount() const;
  uint32_t recordCount() const { return static_cast<uint32_t>(records_); }
  uint64_t columnsLength() const { return records_ * kApexClientRecordBytes; }
  Finding TakeColumns(MutableByteView columns);
  uint32_t checksum() const { return sum_; }
  Finding Finish() const;
  // `out` has room for recordCount() records.
  void Rebuild(ApexRecord* out) const;

 private:
  enum class Stage { kHeader, kBlock, kTable, kColumns, kDone, kRefused };
  Stage stage_ = Stage::kHeader;
  InxHeader header_{};
  uint32_t groups_ = 0;
  uint64_t length_ = 0;
  uint64_t records_ = 0;
  uint32_t sum_ = 0;
  ByteView table_;
  ByteView columns_;
};

// A client index in its stored form, as ApexEncodeClientInx builds it: every
// array std::malloc'd, scrambled, and summed into the header's checksum.
struct ApexClientImage {
  InxHeader header;
  ApexClientBlock block;
  OwnedArray<ApexGroupEntry> groups;  // G entries; empty when G = 0
  uint32_t groupCount = 0;
  OwnedArray<uint8_t> column1;  // 2N bytes: the lower 16 bits of each key
  OwnedArray<uint8_t> column2;  // N bytes: data4
  OwnedArray<uint8_t> column3;  // 14N bytes: ApexClientTail
  uint32_t recordCount = 0;
};
// Turns `count` records, already in ascending (key, id) order, into the
// stored client form, in the arrays `out` holds from an earlier image where
// they are large enough. False, with nothing held, when an array cannot be
// allocated.
bool ApexEncodeClientInx(const ApexRecord* records, uint32_t count, ApexClientImage* out);

// The first run of meta records of `familySet`, in file order: the records
// from the first one of the set up to the first one of another set after it.
// `*begin` is its index (0 with no run).
void ApexSelectMetaRun(const ApexMetaRecord* records, uint32_t count, uint8_t familySet,
                       uint32_t* begin, uint32_t* runLength);

// Ascending by (key, id), both unsigned: the order of every Apex record array.
inline bool ApexKeyIdLess(const ApexRecord& a, const ApexRecord& b) {
  uint32_t ka = a.key.get(), kb = b.key.get();
  return ka != kb ? ka < kb : a.id.get() < b.id.get();
}

}  // namespace vorq
