// The SML index: decoded in place; a file that decodes is laid out again
// from its entries and decodes to the same entries and data.

#include <cstring>

#include "fuzz_support.h"
#include "inx/sml_format.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  // The chained checksum runs over every stored byte after the header.
  if (fuzz::kFixChecksum && file.size() >= kSmlFrame)
    StoreLeU32(file.data() + offsetof(InxHeader, checksum),
               SmlChecksum(0, file.data() + kSmlCountOffset, file.size() - kSmlCountOffset));
  // The validator's reader, part by part over a copy.
  using Finding = SmlStreamReader::Finding;
  fuzz::Bytes parts = file;
  SmlStreamReader reader;
  Finding streamed = Finding::kMisfed;
  ByteCursor cursor(fuzz::ConstView(parts));
  ByteView header, countBlock, table, blocks;
  if (cursor.ReadBytes(sizeof(SmlHeader), &header) && reader.TakeHeader(header) == Finding::kOk &&
      cursor.ReadBytes(4, &countBlock) &&
      (streamed = reader.TakeCountBlock(countBlock, parts.size())) == Finding::kOk) {
    FUZZ_CHECK(cursor.ReadBytes(reader.tableLength(), &table));
    streamed = reader.TakeTable(MutableByteView(const_cast<uint8_t*>(table.data()), table.size()));
    if (streamed == Finding::kOk) {
      FUZZ_CHECK(cursor.ReadBytes(reader.dataLength(), &blocks));
      streamed =
          reader.TakeData(MutableByteView(const_cast<uint8_t*>(blocks.data()), blocks.size()));
      if (streamed == Finding::kOk) streamed = reader.Finish();
    }
  }
  SmlFileView view;
  SmlCheck check = SmlDecodeFile(fuzz::View(file), &view);
  // Both look at the same checksum; only the whole-file decode also places
  // every data block.
  if (check.finding == SmlFinding::kOk || check.finding == SmlFinding::kHeaderMismatch)
    FUZZ_CHECK(streamed ==
               (check.finding == SmlFinding::kOk ? Finding::kOk : Finding::kHeaderMismatch));
  if (streamed == Finding::kHeaderMismatch) FUZZ_CHECK(check.finding != SmlFinding::kOk);
  if (check.finding != SmlFinding::kOk) return 0;
  FUZZ_CHECK(SmlEntryOffset(view.count) + view.dataSize == file.size());

  std::vector<SmlEntryRef> entries;
  for (uint32_t i = 0; i < view.count; ++i) {
    const SmlEntryRef e = view.entries[i];
    if (e.dataSize())
      FUZZ_CHECK(e.data() >= view.data && e.data() + e.dataSize() <= file.data() + file.size());
    entries.push_back(e);
  }
  SmlEncoded encoded;
  FUZZ_CHECK(SmlEncodeEntries(entries.data(), view.count, &encoded));
  fuzz::Bytes again = fuzz::SmlFileBytes(encoded);
  SmlFileView second;
  FUZZ_CHECK(SmlDecodeFile(fuzz::View(again), &second).finding == SmlFinding::kOk);
  FUZZ_CHECK(second.count == view.count && second.dataSize == view.dataSize);
  for (uint32_t i = 0; i < view.count; ++i) {
    const SMLEntry a = view.entries.At(i), b = second.entries.At(i);
    FUZZ_CHECK(a.id.get() == b.id.get() && a.key.get() == b.key.get());
    FUZZ_CHECK(a.dataSize.get() == b.dataSize.get());
    FUZZ_CHECK(std::memcmp(a.opaque1, b.opaque1, sizeof a.opaque1) == 0);
    FUZZ_CHECK(std::memcmp(a.opaque2, b.opaque2, sizeof a.opaque2) == 0);
    FUZZ_CHECK(a.dataSize.get() == 0 ||
               std::memcmp(view.entries.Data(i), second.entries.Data(i), a.dataSize.get()) == 0);
  }
  return 0;
}
