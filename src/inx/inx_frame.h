#pragma once

// The frame shared by the INX families: a plain header, a plain count block
// whose first field is the count, and a scrambled record area whose length
// the count implies. A family is described by an InxFamily; the generic
// sequences (inx/inx_file.h) read, validate, create and write every family
// that keeps the common frame, and a family unit adds only what is its own.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "inx/inx_scramble.h"

namespace vorq {

constexpr size_t kInxMagicLength = 4;
constexpr size_t kInxOwnerField = 50;

#pragma pack(push, 1)
struct InxHeader {
  char magic[kInxMagicLength];  // no terminator
  uint8_t versionMajor;         // 1
  uint8_t versionMinor;         // 1
  char owner[kInxOwnerField];   // zero-terminated, zero-filled when written
  LeU32 checksum;               // byte sum of the stored record area
};
#pragma pack(pop)
static_assert(sizeof(InxHeader) == 60);

constexpr char kOwnerPrivate[] = "Orvanelkin Technologies (P) Ltd.";
constexpr char kOwnerLimited[] = "Orvanelkin Technologies Ltd.";

// Site codes for the corruption report of each finding; 0 reports nothing.
struct InxSiteCodes {
  uint32_t readerSize = 0;          // reader: length disagrees with the count
  uint32_t readerChecksum = 0;      // reader: header or checksum mismatch
  uint32_t validatorWritten = 0;    // validator: written checksum differs
  uint32_t validatorSize = 0;       // validator: length disagrees with the count
  uint32_t validatorSizeAfter = 0;  // validator: reported right after validatorSize
  uint32_t validatorChecksum = 0;   // validator: header or checksum mismatch
};

// What tells one family's files from another's and how its records move.
struct InxFamily {
  const char* magic;             // four letters
  const char* owner;             // null: the owner field is not examined
  uint32_t headerLength;         // 60; the SML family adds 4 reserved bytes
  uint32_t countBlockLength;     // 4, 8, 12 or 16; the count comes first
  uint32_t recordSize;           // bytes of one stored record
  InxExempt exempt;              // bytes of each record stored plain
  uint32_t blockRecords;         // records per read or write call; 0: one call
  const wchar_t* validatorName;  // the validator named in the writer's messages
  InxSiteCodes sites;
  // Status of a validator that finds the header or checksum wrong: 0 for
  // families whose flag alone reports it.
  uint32_t validatorChecksumStatus;
};

// A header as writers build it: zero-filled, magic, version 1.1, the owner
// text (none when the family examines none) and the checksum.
InxHeader InxMakeHeader(const InxFamily& family, uint32_t checksum);
// Which part of a header disagrees with its family, the first one found in
// the order magic, version bytes, owner text, checksum.
enum class InxHeaderFault { kNone, kMagic, kVersion, kOwner, kChecksum };
// Magic, both version bytes, the owner text up to its terminator (bytes after
// it are not examined) and the checksum.
InxHeaderFault InxCheckHeader(const InxHeader& header, const InxFamily& family,
                              uint32_t computedChecksum);
bool InxHeaderMatches(const InxHeader& header, const InxFamily& family, uint32_t computedChecksum);

// The length a file of `count` records must have, in 64 bits.
uint64_t InxExpectedFileLength(const InxFamily& family, uint32_t count);
// The record count that a file's length implies, as the length message shows
// it: (length - header - count block) / record size, 0 for a shorter file.
uint32_t InxImpliedRecordCount(const InxFamily& family, uint64_t fileLength);

// What a decoder found wrong, with the numbers that its message shows.
enum class InxFinding {
  kOk,
  kTruncated,       // shorter than the header and count block
  kLengthMismatch,  // first = count, second = implied count
  kHeaderMismatch,  // first = header checksum, second = computed checksum
};
struct InxCheck {
  InxFinding finding = InxFinding::kOk;
  uint32_t first = 0;
  uint32_t second = 0;
};

// A whole file in memory, checked and decoded in place: the record area is
// turned into plain records where it lies.
struct InxFileView {
  InxHeader header;
  ByteView countBlock;
  uint32_t count = 0;
  MutableByteView records;  // plain after a successful decode
};
InxCheck InxDecodeFile(const InxFamily& family, MutableByteView file, InxFileView* out);
// Frames `count` plain records (in place in `records`) behind a header and a
// count block; returns the checksum stored in the header.
uint32_t InxEncodeArea(const InxFamily& family, uint8_t* records, size_t count);

// The in-memory result of a reader: records in file order, unscrambled,
// owned by the caller (released with std::free, or with the list).
struct InxData {
  void* records = nullptr;  // null when the count is 0
  uint32_t recordCount = 0;
  InxData* next = nullptr;
};

// A list of reader results, appended at the tail in reading order.
struct InxDataList {
  InxData* head = nullptr;
  InxData* tail = nullptr;
};
// Moves `data`'s records into a new node at the tail; false (and `data`
// untouched) when the node cannot be allocated.
bool InxDataListAppend(InxDataList* list, InxData* data);
// Releases every node and its records.
void InxDataListRelease(InxDataList* list);
// Releases the records of one result and empties it.
void InxDataRelease(InxData* data);

// The detail number that a reader or validator passes to the corruption
// report: who produced the file.
enum InxFileRole : int32_t {
  kInxRoleWritten = 0,    // just written here, or an installed part file
  kInxRoleInstalled = 1,  // working copy of the installed index, installed meta index
  kInxRoleDownloaded = 2,
};

}  // namespace vorq
