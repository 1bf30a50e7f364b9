/*
 * Builds client index images and reads them back, and finds runs among metadata records. A client
 * index stores records by column: the group table holds the upper 16 key bits once per run of
 * neighbouring records, and three columns hold the lower bits and the other fields.
 * ApexClientReader takes header, block, table and columns in that order, and its stage refuses a
 * part out of turn. Table and columns are decoded in the caller's buffers and kept as views, so
 * those buffers must live until Rebuild has run.
 */
#include "inx/apex_format.h"

#include <cstdlib>
#include <cstring>

namespace vorq {

const InxFamily kApexServerFamily = {
    .magic = "APEX",
    .owner = kOwnerLimited,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = 4,
    .recordSize = sizeof(ApexRecord),
    .exempt = {},
    .blockRecords = kApexBlockRecords,
    .validatorName = nullptr,  // no server index is ever written here
    .sites = {.readerSize = 147, .readerChecksum = 146},
    .validatorChecksumStatus = 0,
};

const InxFamily kApexMetaFamily = {
    .magic = "APEM",
    .owner = kOwnerLimited,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = 4,
    .recordSize = sizeof(ApexMetaRecord),
    .exempt = {},
    .blockRecords = kApexBlockRecords,
    .validatorName = nullptr,
    .sites = {.readerSize = 145, .readerChecksum = 144},
    .validatorChecksumStatus = 0,
};

// Magic and owner text equal those of kApexServerFamily, so they cannot tell the two kinds of file
// apart. The record size is what one record takes across the three columns, not the size of one
// stored struct.
const InxFamily kApexClientFamily = {
    .magic = "APEX",
    .owner = kOwnerLimited,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = sizeof(ApexClientBlock),
    .recordSize = kApexClientRecordBytes,
    .exempt = {},
    .blockRecords = 0,
    .validatorName = L"ApexIsClientInxValid",
    .sites = {.readerSize = 147,
              .readerChecksum = 146,
              .validatorWritten = 150,
              .validatorSize = 147,
              .validatorSizeAfter = 157,
              .validatorChecksum = 146},
    .validatorChecksumStatus = 1012,
};

// Frame, table and columns added up with a check at each step, since the counts may come from a
// file. After false, `length` must not be used.
bool ApexClientLength(uint64_t groups, uint64_t records, uint64_t* length) {
  uint64_t table = 0, columns = 0, sum = 0;
  return CheckedMul(groups, sizeof(ApexGroupEntry), &table) &&
         CheckedMul(records, kApexClientRecordBytes, &columns) &&
         CheckedAdd(table, columns, &sum) && CheckedAdd(sum, kApexClientFrame, length);
}

// The table is unscrambled in place first, because the member counts at byte 6 of each entry are
// readable only then. The 64-bit total cannot wrap: fewer than 2^32 groups have fewer than 2^32
// members each. The return value is the table's share of the checksum.
uint32_t ApexDecodeGroupTable(uint8_t* table, uint32_t groups, uint64_t* members) {
  uint32_t sum = InxUnscrambleSum(table, size_t{groups} * sizeof(ApexGroupEntry));
  uint64_t total = 0;
  for (uint32_t g = 0; g < groups; ++g)
    total += LoadLeU32(table + size_t{g} * sizeof(ApexGroupEntry) + 6);
  *members = total;
  return sum;
}

// The columns lie back to back, so their starts follow from `count`: with 10 records, data4 begins
// at byte 20 and the tails at byte 30. The table and columns must already be unscrambled.
void ApexRebuildRecords(ByteView table, uint32_t groupCount, const uint8_t* columns, uint32_t count,
                        ApexRecord* out) {
  const uint8_t* low = columns;
  const uint8_t* data4 = columns + size_t{count} * 2;
  const uint8_t* tails = data4 + count;
  size_t i = 0;
  ByteCursor groups(table);
  for (uint32_t g = 0; g < groupCount; ++g) {
    ApexGroupEntry group;
    if (!groups.ReadRecord(&group)) return;
    // The upper half of each member's key: range key 0x0012 and a stored low half of 0x3456 give
    // 0x00123456.
    uint32_t high = uint32_t{group.rangeKey.get()} << 16;
    // Bounded by `count` as well as by the group, so member counts that add up to more cannot
    // write past `out`.
    for (uint32_t m = group.memberCount.get(); m > 0 && i < count; --m, ++i) {
      ApexRecord& r = out[i];
      r.key.set(high | LoadLeU16(low + i * 2));
      r.data4 = data4[i];
      ApexClientTail tail;
      std::memcpy(&tail, tails + i * sizeof tail, sizeof tail);
      r.data1 = tail.data1;
      r.id = tail.id;
      r.data2 = tail.data2;
      r.data3 = tail.data3;
    }
  }
}

// The header is only kept here, as its checksum can be compared once the columns are in. A misfed
// part leaves the stage as it was.
ApexClientReader::Finding ApexClientReader::TakeHeader(ByteView header) {
  if (stage_ != Stage::kHeader || header.size() != sizeof header_) return Finding::kMisfed;
  std::memcpy(&header_, header.data(), sizeof header_);
  stage_ = Stage::kBlock;
  return Finding::kOk;
}

ApexClientReader::Finding ApexClientReader::TakeBlock(ByteView block, uint64_t fileLength) {
  if (stage_ != Stage::kBlock || block.size() != sizeof(ApexClientBlock)) return Finding::kMisfed;
  groups_ = LoadLeU32(block.data() + offsetof(ApexClientBlock, groupCount));
  length_ = fileLength;
  const uint64_t tableBytes = tableLength();
  // Tests that the table fits before the caller has to supply it. The comparison with the frame
  // comes first because the unsigned subtraction would wrap in a shorter file. With no groups the
  // test is skipped and TakeTable compares the length.
  if (tableBytes != 0 &&
      (fileLength < kApexClientFrame || tableBytes > fileLength - kApexClientFrame)) {
    stage_ = Stage::kRefused;
    return Finding::kTruncated;
  }
  stage_ = Stage::kTable;
  return Finding::kOk;
}

// Needed for an index of no groups too, with an empty view, since this step checks the file's
// length and opens the way to the columns.
ApexClientReader::Finding ApexClientReader::TakeTable(MutableByteView table) {
  if (stage_ != Stage::kTable || table.size() != tableLength()) return Finding::kMisfed;
  if (groups_ != 0) sum_ = ApexDecodeGroupTable(table.data(), groups_, &records_);
  table_ = table.view();
  uint64_t expected = 0;
  // The record count is the sum of the groups' member counts and must explain the length exactly:
  // groups of 3 and 4 members require the frame, two table entries and the columns of 7 records. A
  // refusal is final; later parts are misfed.
  if (records_ > UINT32_MAX || !ApexClientLength(groups_, records_, &expected) ||
      expected != length_) {
    stage_ = Stage::kRefused;
    return Finding::kLengthMismatch;
  }
  stage_ = Stage::kColumns;
  return Finding::kOk;
}

// Counts how many 14-byte tails would fit after the frame, with the table and the other columns
// included, so it can exceed recordCount(): the columns of 10 records take 170 bytes, which alone
// give 12.
uint32_t ApexClientReader::lengthShownCount() const {
  return length_ < kApexClientFrame
             ? 0
             : static_cast<uint32_t>((length_ - kApexClientFrame) / sizeof(ApexClientTail));
}

ApexClientReader::Finding ApexClientReader::TakeColumns(MutableByteView columns) {
  if (stage_ != Stage::kColumns || columns.size() != columnsLength()) return Finding::kMisfed;
  // The encoder scrambles each column by itself, while this is one pass over all three; that
  // relies on a byte's scrambling not depending on its position.
  if (!columns.view().empty()) sum_ += InxUnscrambleSum(columns.data(), columns.size());
  columns_ = columns.view();
  stage_ = Stage::kDone;
  return Finding::kOk;
}

// The stage does not change here, and Rebuild also runs after a mismatch, so a caller that wants
// checked records must look at this result first.
ApexClientReader::Finding ApexClientReader::Finish() const {
  if (stage_ != Stage::kDone) return Finding::kMisfed;
  return InxHeaderMatches(header_, kApexClientFamily, sum_) ? Finding::kOk
                                                            : Finding::kHeaderMismatch;
}

// `out` must have room for recordCount() records.
void ApexClientReader::Rebuild(ApexRecord* out) const {
  if (stage_ != Stage::kDone || records_ == 0) return;
  ApexRebuildRecords(table_, groups_, columns_.data(), recordCount(), out);
}

// Records with equal range keys must stand side by side: a group closes at each change of key, so
// a key that comes back later gets a second group. The block's first and last range keys are
// simply those of the first and last record.
bool ApexEncodeClientInx(const ApexRecord* records, uint32_t count, ApexClientImage* out) {
  // The arrays of an earlier image serve again where they are large enough:
  // every byte of them that this image uses is written below.
  out->header = InxHeader{};
  out->block = ApexClientBlock{};
  out->groupCount = 0;
  out->recordCount = 0;
  if (count != 0 && !records) return false;
  const size_t n = count;
  if (n != 0) {
    // The division guards the largest product, and with it n * 2, where size_t has 32 bits.
    if (n > SIZE_MAX / sizeof(ApexClientTail) || !out->column1.Reserve(n * 2) ||
        !out->column2.Reserve(n) || !out->column3.Reserve(n * sizeof(ApexClientTail))) {
      *out = ApexClientImage{};
      return false;
    }
  }
  // A group closes where the range key changes; counted first so that the
  // table is one allocation of its final size.
  uint32_t groups = 0;
  for (size_t i = 0; i < n; ++i)
    if (i == 0 || ApexRangeKey(records[i].key) != ApexRangeKey(records[i - 1].key)) ++groups;
  if (groups != 0) {
    if (!out->groups.Reserve(groups)) {
      *out = ApexClientImage{};
      return false;
    }
  }
  // memberOffset is a 32-bit field: it wraps as the field does.
  const uint32_t column3Start = kApexClientFrame + groups * uint32_t{sizeof(ApexGroupEntry)} +
                                3 * static_cast<uint32_t>(count);
  // `before` counts the records of closed groups and `members` those of the open one, so together
  // they equal `i` at the top of each turn. For range keys 1, 1, 1, 2 the second group begins with
  // `before` at 3 and gets the offset column3Start + 42.
  uint32_t g = 0, before = 0, members = 0;
  for (size_t i = 0; i < n; ++i) {
    const ApexRecord& r = records[i];
    if (i != 0 && ApexRangeKey(r.key) != ApexRangeKey(records[i - 1].key)) {
      out->groups[g].memberCount.set(members);
      before += members;
      members = 0;
      ++g;
    }
    if (members == 0) {
      out->groups[g].rangeKey.set(ApexRangeKey(r.key));
      out->groups[g].memberOffset.set(column3Start + 14 * before);
    }
    ++members;
    uint32_t key = r.key.get();
    // Low byte first, as LoadLeU16 reads it back; the upper 16 bits live in the group's range key.
    out->column1[i * 2] = static_cast<uint8_t>(key);
    out->column1[i * 2 + 1] = static_cast<uint8_t>(key >> 8);
    out->column2[i] = r.data4;
    ApexClientTail tail{r.data1, r.id, r.data2, r.data3};
    std::memcpy(out->column3.data() + i * sizeof tail, &tail, sizeof tail);
  }
  // The loop closes a group only when the next one begins, so the last is still open. Without this
  // a reused table could keep the count of an earlier image.
  if (groups != 0) out->groups[g].memberCount.set(members);
  out->groupCount = groups;
  out->recordCount = count;

  // From here on the arrays hold stored bytes, so no field may be set in them afterwards. The sum
  // spans the table and columns but not the block, just as the reader adds it up.
  uint32_t sum = InxScrambleSum(reinterpret_cast<uint8_t*>(out->groups.data()),
                                size_t{groups} * sizeof(ApexGroupEntry));
  sum += InxScrambleSum(out->column1.data(), n * 2);
  sum += InxScrambleSum(out->column2.data(), n);
  sum += InxScrambleSum(out->column3.data(), n * sizeof(ApexClientTail));
  out->header = InxMakeHeader(kApexClientFamily, sum);
  out->block.groupCount.set(groups);
  out->block.firstRangeKey.set(n ? ApexRangeKey(records[0].key) : 0);
  out->block.lastRangeKey.set(n ? ApexRangeKey(records[n - 1].key) : 0);
  return true;
}

// Takes the first unbroken run only; equal records after a gap are left out. Sets 1, 2, 2, 3
// searched for 2 give begin 1 and length 2, and searched for 5 give 0 and 0.
void ApexSelectMetaRun(const ApexMetaRecord* records, uint32_t count, uint8_t familySet,
                       uint32_t* begin, uint32_t* runLength) {
  uint32_t i = 0;
  while (i < count && records[i].familySet != familySet) ++i;
  uint32_t end = i;
  while (end < count && records[end].familySet == familySet) ++end;
  *begin = i < count ? i : 0;
  *runLength = end - i;
}

}  // namespace vorq
