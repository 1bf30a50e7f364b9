/*
 * Loads, validates and writes SML index files on top of the format code. Loading reads the whole
 * file into one buffer and decodes it there, while SMLIsClientInxValid reads part by part through
 * SmlStreamReader and keeps nothing. SMLWriteEntries encodes entries and passes them through
 * SMLWriteEncoded to SMLWriteClientInx, which hands the validator on with the pieces;
 * SMLSaveEntries encodes the same way but writes without the validator. Results come back as a
 * bool plus a status, and the two do not always agree, so callers need both.
 */
#include "inx/sml_index.h"

#include <cstring>
#include <utility>

#include "common/log.h"
#include "common/owned_array.h"
#include "common/status.h"
#include "inx/inx_file.h"
#include "platform/file.h"

namespace vorq {
namespace {

using platform::File;
using platform::FileAccess;
using platform::FileCreate;

// `length` is the size of the whole file but `total` only that of its data area, so in a sound
// file they differ by 68 + 26 per entry.
void LogSizeMismatch(OperationLog& log, const wchar_t* path, uint32_t length, uint32_t total) {
  log.Print(L"File is corrupt");
  log.Print(L"File name : %ls", InxShownName(path));
  log.Print(L"[ActualRecordsize : %lu] [ExpectedRecordsize : %lu]",
            static_cast<unsigned long>(length), static_cast<unsigned long>(total));
}

// The reader: the whole file in one allocation and one read, decoded where
// it lies. Without a log nothing is written or reported.
bool ReadSml(const wchar_t* path, int32_t role, OperationLog* log, SMLInxData* out,
             unsigned* status) {
  File file;
  if (!InxOpenForRead(path, &file, status)) return false;
  uint64_t length = 0;
  if (!file.Size(&length)) {
    *status = kStatusShortRead;
    return false;
  }
  // Checked before allocating: 68 bytes is the smallest index, and the upper bound keeps the cast
  // to size_t below from cutting the length.
  if (length < kSmlFrame || length > SIZE_MAX) {
    *status = kStatusCorrupt;
    return false;
  }
  OwnedArray<uint8_t> buffer;
  if (!buffer.Allocate(static_cast<size_t>(length), status)) return false;
  if (!file.ReadExact(buffer.data(), buffer.size())) {
    *status = kStatusShortRead;
    return false;
  }
  file.Close();
  SmlFileView view;
  SmlCheck check = SmlDecodeFile(MutableByteView(buffer.data(), buffer.size()), &view);
  if (check.finding != SmlFinding::kOk) {
    // A kTooShort finding gets no message and no report, only the corrupt status.
    if (log && check.finding == SmlFinding::kLengthMismatch) {
      LogSizeMismatch(*log, path, check.first, check.second);
      InxReport(kSmlFamily.sites.readerSize, role);
    } else if (log && check.finding == SmlFinding::kHeaderMismatch) {
      InxLogChecksumMismatch(*log, path, check.first, check.second);
      InxReport(kSmlFamily.sites.readerChecksum, role);
    }
    *status = kStatusCorrupt;
    return false;
  }
  // The entries and the data pointer refer into this allocation, so the buffer has to be handed
  // over with them and must live as long as they are used.
  out->buffer = std::move(buffer);
  out->count = view.count;
  out->entries = view.entries;
  out->data = view.data;
  out->dataSize = view.dataSize;
  return true;
}

// Moves `size` bytes of the file into a buffer of its own for the reader:
// 1007 when it cannot be had, 1009 when the file gives fewer.
bool ReadBlock(File& file, uint64_t size, OwnedArray<uint8_t>* out, unsigned* status) {
  out->reset();
  // An empty block is a success with an empty array; the stream reader accepts a length of 0 for
  // it.
  if (size == 0) return true;
  if (!out->Allocate(static_cast<size_t>(size), status)) return false;
  if (!file.ReadExact(out->data(), out->size())) {
    *status = kStatusShortRead;
    return false;
  }
  InxProofRead(out->data(), out->size());
  return true;
}

bool SaveEncoded(const wchar_t* path, const SmlEncoded& e, unsigned* status) {
  // Sizes come from count and dataSize, not from the arrays, which may be larger when they were
  // kept from an earlier encoding.
  const InxWritePiece pieces[] = {
      {&e.header, sizeof e.header, 0},
      {e.countBlock, sizeof e.countBlock, 0},
      {e.table.data(), e.table.data() ? size_t{e.count} * sizeof(SMLEntry) : 0, 0},
      {e.data.data(), e.data.data() ? size_t{e.dataSize} : 0, 0},
  };
  return InxWritePlain(path, pieces, 4, status);
}

}  // namespace

void SMLInxDataRelease(SMLInxData* data) {
  if (!data) return;
  // The link is saved across the reset, so releasing one node does not cut the list it belongs to.
  SMLInxData* next = data->next;
  *data = SMLInxData{};
  data->next = next;
}

bool SMLGetInxData(const wchar_t* path, int32_t role, SMLInxData* out, unsigned* status) {
  OperationLog log(L"SMLGetInxData");
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !out) {
    *status = kStatusMissingArgument;
    return false;
  }
  *out = SMLInxData{};
  return ReadSml(path, role, &log, out, status);
}

bool SMLLoadInx(const wchar_t* path, SMLInxData* out, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !out) return false;
  *out = SMLInxData{};
  // The reader's status is dropped: after a failed load *status still holds kStatusOk, and only
  // the return value tells. With no log passed, the role is not used either.
  unsigned ignored = 0;
  return ReadSml(path, kInxRoleWritten, nullptr, out, &ignored);
}

// The return value says whether the check ran to a verdict, *valid what the verdict was. A wrong
// written checksum or a failed final check returns true with *valid false; a short read or a
// length mismatch returns false with a status. This function only ever clears *valid, so its
// initial value must come from InxBeginValidation.
bool SMLIsClientInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                         unsigned* status) {
  using Finding = SmlStreamReader::Finding;
  OperationLog log(L"SMLIsClientInxValid");
  File file;
  if (!InxBeginValidation(path, valid, &file, status)) return false;
  SmlStreamReader reader;
  uint8_t header[sizeof(SmlHeader)];
  if (!file.ReadExact(header, sizeof header)) {
    *status = kStatusShortRead;
    return false;
  }
  InxProofRead(header, sizeof header);
  if (reader.TakeHeader(ByteView(header, sizeof header)) != Finding::kOk) {
    *status = kStatusShortRead;
    return false;
  }
  const uint32_t stored = reader.header().inx.checksum.get();
  // Compared right after the header, so a file other than the one just written is turned down
  // before its table and data are read.
  if (writtenChecksum != stored) {
    InxLogWrittenMismatch(log, path, writtenChecksum, stored);
    InxReport(kSmlFamily.sites.validatorWritten, role);
    *valid = false;
    return true;
  }
  uint8_t countBlock[4];
  uint64_t length = 0;
  // A block that the file cannot hold would be a short read: known from the
  // length before anything is allocated for it.
  if (!file.ReadExact(countBlock, sizeof countBlock) || !file.Size(&length)) {
    *status = kStatusShortRead;
    return false;
  }
  InxProofRead(countBlock, sizeof countBlock);
  // With a length of 100 and a count of 2 the table would end at 120, so this stops before
  // ReadBlock allocates for it.
  if (reader.TakeCountBlock(ByteView(countBlock, sizeof countBlock), length) != Finding::kOk) {
    *status = kStatusShortRead;
    return false;
  }
  OwnedArray<uint8_t> table, data;
  if (!ReadBlock(file, reader.tableLength(), &table, status)) return false;
  if (reader.TakeTable(MutableByteView(table.data(), static_cast<size_t>(reader.tableLength()))) !=
      Finding::kOk) {
    *status = kStatusShortRead;
    return false;
  }
  if (!ReadBlock(file, reader.dataLength(), &data, status)) return false;
  // Blocks too large for the file were refused by TakeTable, so what fails here is a file with
  // bytes left over after its data.
  if (reader.TakeData(MutableByteView(data.data(), static_cast<size_t>(reader.dataLength()))) !=
      Finding::kOk) {
    InxLogLengthMismatch(log, path, reader.count(), static_cast<uint32_t>(reader.readLength()));
    InxReport(kSmlFamily.sites.validatorSize, role);
    InxReport(kSmlFamily.sites.validatorSizeAfter, role);
    *status = kStatusCorrupt;
    return false;
  }
  file.Close();
  // Finish also covers the header's other fields, so the checksum message can appear with two
  // equal sums.
  if (reader.Finish() != Finding::kOk) {
    InxLogChecksumMismatch(log, path, stored, reader.checksum());
    InxReport(kSmlFamily.sites.validatorChecksum, role);
    *status = kSmlFamily.validatorChecksumStatus;
    *valid = false;
  }
  return true;
}

bool SMLCreateZeroClientInx(const wchar_t* path, unsigned* status) {
  OperationLog log(L"SMLCreateZeroClientInx");
  return InxCreateZeroFile(kSmlFamily, path, SMLIsClientInxValid, log, status);
}

// Writes the parts exactly as given: they must already be scrambled, carry absolute offsets and
// have their checksum in the header, as SmlEncodeEntries leaves them.
bool SMLWriteClientInx(const wchar_t* path, const SmlHeader* header, const uint8_t* countBlock,
                       const uint8_t* entryTable, uint32_t count, const uint8_t* data,
                       uint32_t dataSize, unsigned* status) {
  OperationLog log(L"SMLWriteClientInx");
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !header || !countBlock || (!entryTable && count != 0) || (!data && dataSize != 0)) {
    *status = kStatusMissingArgument;
    return false;
  }
  const InxWritePiece pieces[] = {
      {header, sizeof *header, 0},
      {countBlock, 4, 0},
      {entryTable, size_t{count} * sizeof(SMLEntry), 0},
      {data, dataSize, 0},
  };
  // The header's checksum goes along as the written one, which the validator compares with what it
  // reads back.
  return InxWriteAndProve(path, pieces, 4, header->inx.checksum.get(), kSmlFamily.validatorName,
                          SMLIsClientInxValid, log, status);
}

bool SMLWriteEntries(const wchar_t* path, const SmlEntryRef* entries, uint32_t count,
                     unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || (!entries && count != 0)) {
    *status = kStatusMissingArgument;
    return false;
  }
  SmlEncoded encoded;
  if (!SmlEncodeEntries(entries, count, &encoded)) return false;  // status stays 0
  return SMLWriteEncoded(path, encoded, status);
}

bool SMLWriteEncoded(const wchar_t* path, const SmlEncoded& encoded, unsigned* status) {
  // Arrays kept from an earlier encoding may be larger than this one's.
  return SMLWriteClientInx(
      path, &encoded.header, encoded.countBlock, encoded.count ? encoded.table.data() : nullptr,
      encoded.count, encoded.dataSize ? encoded.data.data() : nullptr, encoded.dataSize, status);
}

bool SMLSaveEntries(const wchar_t* path, const SmlEntryRef* entries, uint32_t count,
                    unsigned* status) {
  if (!path || !status || (!entries && count != 0)) return false;
  SmlEncoded encoded;
  if (!SmlEncodeEntries(entries, count, &encoded)) return false;
  // The write status is dropped and *status is left untouched, so the return value alone reports
  // failure.
  unsigned ignored = 0;
  return SaveEncoded(path, encoded, &ignored);
}

}  // namespace vorq
