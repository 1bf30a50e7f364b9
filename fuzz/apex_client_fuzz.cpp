// The Apex client index as its reader reads it: header, block, group table,
// length and columns through the core's reader. A file that reads is encoded
// again from its records and reads to the same records.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "inx/apex_format.h"

using namespace vorq;

namespace {

using Finding = ApexClientReader::Finding;

// Runs the reader's stages in stored order, since the table and columns lengths come from the
// reader itself once it has taken the block. False means an ordinary rejection, while a failed
// check stops the run. The mutable views alias `file`, so its bytes may differ after the call.
bool Read(fuzz::Bytes& file, std::vector<ApexRecord>* records) {
  ApexClientReader reader;
  ByteCursor cursor(fuzz::ConstView(file));
  ByteView header, block, table, columns;
  if (!cursor.ReadBytes(sizeof(InxHeader), &header) || reader.TakeHeader(header) != Finding::kOk ||
      !cursor.ReadBytes(sizeof(ApexClientBlock), &block) ||
      reader.TakeBlock(block, file.size()) != Finding::kOk)
    return false;
  // TakeBlock has already accepted the file size, so a table that runs past the end is a broken
  // promise and not a bad input.
  FUZZ_CHECK(cursor.ReadBytes(reader.tableLength(), &table));
  if (reader.TakeTable(MutableByteView(const_cast<uint8_t*>(table.data()), table.size())) !=
      Finding::kOk)
    return false;
  // The four pieces must also fill the file exactly, with no bytes left over.
  FUZZ_CHECK(cursor.ReadBytes(reader.columnsLength(), &columns) && cursor.done());
  FUZZ_CHECK(reader.TakeColumns(MutableByteView(const_cast<uint8_t*>(columns.data()),
                                                columns.size())) == Finding::kOk);
  if (reader.Finish() != Finding::kOk) return false;
  records->assign(reader.recordCount(), ApexRecord{});
  reader.Rebuild(records->data());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  // Without the size guard, the subtraction would wrap for a file shorter than the frame.
  if (fuzz::kFixChecksum && file.size() >= kApexClientFrame)
    StoreLeU32(file.data() + offsetof(InxHeader, checksum),
               InxByteSum(file.data() + kApexClientFrame, file.size() - kApexClientFrame));
  std::vector<ApexRecord> records;
  if (!Read(file, &records)) return 0;

  ApexClientImage image;
  FUZZ_CHECK(ApexEncodeClientInx(records.data(), static_cast<uint32_t>(records.size()), &image));
  fuzz::Bytes again = fuzz::ApexClientFileBytes(image);
  std::vector<ApexRecord> back;
  // Records are compared, not file bytes, so the encoder may lay the file out differently.
  FUZZ_CHECK(Read(again, &back));
  FUZZ_CHECK(back.size() == records.size());
  FUZZ_CHECK(records.empty() ||
             std::memcmp(back.data(), records.data(), records.size() * sizeof(ApexRecord)) == 0);
  return 0;
}
