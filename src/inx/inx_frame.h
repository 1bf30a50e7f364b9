#pragma once

// The frame shared by the INX families: a plain header, a plain count block
// whose first field is the count, and a scrambled record area whose length
// the count implies. A family is described by an InxFamily; the generic
// sequences (inx/inx_file.h) read, validate, create and write every family
// that keeps the common frame, and a family unit adds only what is its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "common/byte_view.h"
#include "common/owned_array.h"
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

// Reads one file of the common frame as its bytes arrive. The caller moves
// the bytes (from a file, a buffer, a stand-in) in the order the frame lays
// them and hands each part over; the reader checks it and tells what it
// found. It never reads or opens anything itself, so a part the caller could
// not get (a locked or vanished file, a short read) stays the caller's to
// tell from what the reader finds in the bytes it did get.
//
//   TakeHeader     the header, exactly headerLength bytes
//   TakeCountBlock the count block and the file's length: the length must be
//                  what the count implies (kLengthMismatch otherwise), before
//                  any record is wanted
//   TakeRecords    whole records, in any number of blocks, decoded in place
//                  where the caller put them: into its final array or into a
//                  block it reuses
//   Finish         once done(): magic, version, owner and checksum
class InxFrameReader {
 public:
  explicit InxFrameReader(const InxFamily& family) : family_(family) {}

  // False when `bytes` is not exactly one header.
  bool TakeHeader(ByteView bytes);
  const InxHeader& header() const { return header_; }

  // False (with no finding) when `bytes` is not exactly one count block or
  // comes before the header; otherwise the length check.
  bool TakeCountBlock(ByteView bytes, uint64_t fileLength, InxCheck* check);
  ByteView countBlock() const { return ByteView(countBlock_, family_.countBlockLength); }
  uint32_t count() const { return count_; }
  uint32_t recordsLeft() const { return count_ - received_; }

  // Decodes `block`, which must hold whole records and no more than are
  // left, in place and adds its stored bytes to the checksum.
  bool TakeRecords(MutableByteView block);
  // The same, the records left in their stored form.
  bool TakeStored(ByteView block);
  // The same for `records` stored records that the caller summed itself
  // (InxSumRecords, on another thread), `storedSum` their sum.
  bool TakeSummed(size_t records, uint32_t storedSum);
  uint32_t checksum() const { return sum_; }

  // Every part of the file has arrived.
  bool done() const { return stage_ == Stage::kRecords && received_ == count_; }
  // The header checks; kTruncated when the file is not done.
  InxCheck Finish() const;

 private:
  // Whether `bytes` are whole records, no more than are left.
  bool Fits(size_t bytes) const;
  enum class Stage { kHeader, kCountBlock, kRecords, kRefused };
  const InxFamily& family_;
  Stage stage_ = Stage::kHeader;
  InxHeader header_{};
  uint8_t countBlock_[16] = {};
  uint32_t count_ = 0;
  uint32_t received_ = 0;
  uint32_t sum_ = 0;
};

// A whole file in memory, checked and decoded in place through the frame
// reader: the record area is turned into plain records where it lies.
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

// The in-memory result of a reader: records in file order, unscrambled, in
// the family's in-memory layout. The result owns them, and a list owns the
// results it holds.
template <typename Record>
struct InxData {
  OwnedArray<Record> records;  // empty when the count is 0
  // The bytes the records refer into, when they are not the records
  // themselves (an SML file's entries are named where they lie in its
  // buffer); released with the records.
  OwnedArray<uint8_t> held;
  std::unique_ptr<InxData> next;  // link when the result is kept in a list

  uint32_t recordCount() const { return static_cast<uint32_t>(records.size()); }
};

// A list of reader results, appended at the tail in reading order.
// The list owns its nodes and their records, and releases them when it goes.
template <typename Record>
struct InxDataList {
  std::unique_ptr<InxData<Record>> head;
  InxData<Record>* tail = nullptr;

  InxDataList() = default;
  InxDataList(const InxDataList&) = delete;
  InxDataList& operator=(const InxDataList&) = delete;
  ~InxDataList() { InxDataListRelease(this); }
};
// Moves `data`'s records into a new node at the tail; false (and `data`
// untouched) when the node cannot be allocated.
template <typename Record>
bool InxDataListAppend(InxDataList<Record>* list, InxData<Record>* data) {
  if (!list || !data) return false;
  std::unique_ptr<InxData<Record>> node(new (std::nothrow) InxData<Record>);
  if (!node) return false;
  node->records = std::move(data->records);
  node->held = std::move(data->held);
  InxData<Record>* added = node.get();
  (list->tail ? list->tail->next : list->head) = std::move(node);
  list->tail = added;
  return true;
}
// Releases every node and its records, one node after the other.
template <typename Record>
void InxDataListRelease(InxDataList<Record>* list) {
  if (!list) return;
  std::unique_ptr<InxData<Record>> node = std::move(list->head);
  while (node) node = std::move(node->next);
  list->tail = nullptr;
}
// Releases the records of one result and empties it.
template <typename Record>
void InxDataRelease(InxData<Record>* data) {
  if (!data) return;
  data->records.reset();
  data->held.reset();
}

// The detail number that a reader or validator passes to the corruption
// report: who produced the file.
enum InxFileRole : int32_t {
  kInxRoleWritten = 0,    // just written here, or an installed part file
  kInxRoleInstalled = 1,  // working copy of the installed index, installed meta index
  kInxRoleDownloaded = 2,
};

}  // namespace vorq
