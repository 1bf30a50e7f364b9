// One family of the common INX frame (chosen at build time), decoded whole
// and fed block by block to the frame reader as the file readers feed it: both
// must agree, and a file that decodes is encoded again and decodes to the
// same count block and records.

#include <cstring>

#include "fuzz_support.h"
#include "inx/apex_format.h"
#include "inx/apexcfc_format.h"
#include "inx/apxx_format.h"
#include "inx/component_file_format.h"
#include "inx/gn_format.h"
#include "inx/smlx_format.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InxFamily& family = VORQ_FUZZ_FAMILY;
  fuzz::Bytes file = fuzz::Copy(data, size);
  if (fuzz::kFixChecksum) fuzz::FixInxChecksum(family, file);
  fuzz::Bytes fed = file;

  InxFileView view;
  InxCheck whole = InxDecodeFile(family, fuzz::View(file), &view);

  // The same bytes in blocks of 1 to 7 records.
  const size_t headerLength = family.headerLength, blockLength = family.countBlockLength;
  InxFrameReader reader(family);
  InxCheck check;
  if (fed.size() >= headerLength + blockLength) {
    FUZZ_CHECK(reader.TakeHeader(ByteView(fed.data(), headerLength)));
    FUZZ_CHECK(reader.TakeCountBlock(ByteView(fed.data() + headerLength, blockLength), fed.size(),
                                     &check));
    if (check.finding == InxFinding::kOk) {
      const size_t records = 1 + size % 7;
      uint8_t* at = fed.data() + headerLength + blockLength;
      while (!reader.done()) {
        size_t n = reader.recordsLeft() < records ? reader.recordsLeft() : records;
        FUZZ_CHECK(reader.TakeRecords(MutableByteView(at, n * family.recordSize)));
        at += n * family.recordSize;
      }
      check = reader.Finish();
    }
    FUZZ_CHECK(check.finding == whole.finding);
    FUZZ_CHECK(check.first == whole.first && check.second == whole.second);
    FUZZ_CHECK(fed == file);
  } else {
    FUZZ_CHECK(whole.finding == InxFinding::kTruncated);
  }
  if (whole.finding != InxFinding::kOk) return 0;

  // Encode the plain records again behind the same header and count block.
  FUZZ_CHECK(view.count * uint64_t{family.recordSize} == view.records.size());
  fuzz::Bytes again(file.begin(), file.begin() + headerLength + blockLength);
  again.insert(again.end(), view.records.data(), view.records.data() + view.records.size());
  uint32_t sum = InxEncodeArea(family, again.data() + headerLength + blockLength, view.count);
  FUZZ_CHECK(sum == view.header.checksum.get());
  InxFileView second;
  FUZZ_CHECK(InxDecodeFile(family, fuzz::View(again), &second).finding == InxFinding::kOk);
  FUZZ_CHECK(second.count == view.count);
  FUZZ_CHECK(second.records.size() == view.records.size());
  FUZZ_CHECK(view.records.size() == 0 ||
             std::memcmp(second.records.data(), view.records.data(), view.records.size()) == 0);
  return 0;
}
