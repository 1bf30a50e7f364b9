/*
 * Converts whole index files in memory to plain records and back, using the library's decoders and
 * encoders. Decoding works in place, so each decoder first copies the file and leaves the caller's
 * bytes alone. Fixed-record families share DecodeFixed, the Apex client form is read in stages by
 * a reader, and SML keeps its decoded bytes next to the view of them.
 */
#include "part_codec.h"

#include <cstring>
#include <new>

#include "inx/inx_frame.h"
#include "merge/apexcfc_merge_core.h"

namespace vorq::pack {

namespace {

// The plain records of an index of fixed records of `family`, or false.
template <typename Record>
bool DecodeFixed(const InxFamily& family, const Bytes& file, std::vector<Record>* out) {
  // The view's records lie in this local copy, so they must be copied to out before returning.
  // Record has to be the struct that the family stores, since the copy size comes from
  // sizeof(Record).
  Bytes copy = file;
  InxFileView view;
  if (InxDecodeFile(family, MutableByteView(copy.data(), copy.size()), &view).finding !=
      InxFinding::kOk)
    return false;
  out->resize(view.count);
  if (view.count) std::memcpy(out->data(), view.records.data(), view.count * sizeof(Record));
  return true;
}

}  // namespace

bool DecodeApexcfc(const Bytes& file, std::vector<ApexcfcRecord>* out) {
  return DecodeFixed(kApexcfcFamily, file, out);
}

Bytes EncodeApexcfc(std::vector<ApexcfcRecord> records, ApexcfcCrcMode mode) {
  const auto count = static_cast<uint32_t>(records.size());
  // Sealing works on this function's own records and yields the header, so it must come before
  // either is written.
  InxHeader header = ApexcfcSealRecords(records.data(), count, mode);
  Bytes out;
  PutBytes(out, &header, sizeof header);
  PutU32(out, count);
  PutBytes(out, records.data(), records.size() * sizeof(ApexcfcRecord));
  return out;
}

bool DecodeApexClient(const Bytes& file, std::vector<ApexRecord>* out) {
  using F = ApexClientReader::Finding;
  Bytes copy = file;
  const uint64_t length = copy.size();
  if (length < kApexClientFrame) return false;
  ApexClientReader reader;
  // The reader takes the sections in file order, because the block supplies the lengths used to
  // locate the table and columns.
  if (reader.TakeHeader(ByteView(copy.data(), sizeof(InxHeader))) != F::kOk ||
      reader.TakeBlock(ByteView(copy.data() + sizeof(InxHeader), sizeof(ApexClientBlock)),
                       length) != F::kOk)
    return false;
  uint64_t at = kApexClientFrame;
  if (reader.TakeTable(MutableByteView(copy.data() + at, reader.tableLength())) != F::kOk)
    return false;
  at += reader.tableLength();
  if (reader.columnsLength() > length - at ||
      reader.TakeColumns(MutableByteView(copy.data() + at, reader.columnsLength())) != F::kOk ||
      reader.Finish() != F::kOk)
    return false;
  // Reached only after Finish accepts the file, so a failed decode leaves out untouched. Rebuild
  // needs room for recordCount records.
  out->resize(reader.recordCount());
  reader.Rebuild(out->data());
  return true;
}

Bytes EncodeApexClient(const std::vector<ApexRecord>& records) {
  ApexClientImage image;
  if (!ApexEncodeClientInx(records.data(), static_cast<uint32_t>(records.size()), &image))
    throw std::bad_alloc();
  const size_t n = image.recordCount;
  Bytes out;
  PutBytes(out, &image.header, sizeof image.header);
  PutBytes(out, &image.block, sizeof image.block);
  // The table and the three columns follow the block in the order DecodeApexClient reads them.
  // Sizes come from the image's counts: 100 records take 200 bytes in column1 and 100 in column2.
  PutBytes(out, image.groups.data(), image.groupCount * sizeof(ApexGroupEntry));
  PutBytes(out, image.column1.data(), 2 * n);
  PutBytes(out, image.column2.data(), n);
  PutBytes(out, image.column3.data(), sizeof(ApexClientTail) * n);
  return out;
}

bool DecodeApexServer(const Bytes& file, std::vector<ApexRecord>* out) {
  return DecodeFixed(kApexServerFamily, file, out);
}

Bytes SmlImage::Content(SmlEntryRef e) {
  SMLEntry head = e.entry();
  // The offset depends on where the entry lies, so clearing it in the copy lets equal entries from
  // different files compare equal.
  head.dataOffset.set(0);
  Bytes out;
  PutBytes(out, &head, sizeof head);
  if (e.dataSize()) PutBytes(out, e.data(), e.dataSize());
  return out;
}

bool DecodeSml(const Bytes& file, SmlImage* out) {
  // The view is made over out->bytes, so that buffer must stay in place while the view is used.
  // The bytes are replaced even when decoding fails.
  out->bytes = file;
  return SmlDecodeFile(MutableByteView(out->bytes.data(), out->bytes.size()), &out->view).finding ==
         SmlFinding::kOk;
}

bool EncodeSml(const SmlEntryRef* entries, uint32_t count, Bytes* out) {
  SmlEncoded encoded;
  if (!SmlEncodeEntries(entries, count, &encoded)) return false;
  // Cleared only after encoding succeeds, so a failure keeps the previous contents.
  out->clear();
  PutBytes(*out, &encoded.header, sizeof encoded.header);
  PutBytes(*out, encoded.countBlock, sizeof encoded.countBlock);
  PutBytes(*out, encoded.table.data(), size_t{encoded.count} * sizeof(SMLEntry));
  PutBytes(*out, encoded.data.data(), encoded.dataSize);
  return true;
}

}  // namespace vorq::pack
