/*
 * Reads, validates and writes client index files, and passes server and meta index reads to the
 * common frame functions. ReadClient moves the bytes and drives an ApexClientReader through its
 * stages; GetClient and the validator both start from it, then call Finish for the verdict and
 * differ in what they log, report and return. The writers go the other way: ClientPieces lists the
 * encoded parts in file order, and that list goes either to a write with proof or to a plain one.
 * Outputs that own memory are handed over last, so a failed call leaves the caller nothing to
 * free.
 */
#include "inx/apex_index.h"

#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/owned_array.h"
#include "common/status.h"
#include "common/text.h"
#include "inx/inx_file.h"
#include "platform/file.h"

namespace vorq {
namespace {

using platform::File;
using platform::FileAccess;
using platform::FileCreate;

// What the client sequences hold of a file while they read it: the core's
// reader and the buffers the shell moved the bytes into.
struct ClientFile {
  // The reader keeps views into the two buffers below instead of copies, so they must stay in
  // place and alive until Rebuild has run.
  ApexClientReader reader;
  OwnedArray<uint8_t> table;
  OwnedArray<uint8_t> columns;
};

// ReadClient stores a status of its own only for kFailed. For the two kinds of difference the
// caller chooses status, message and report, because the reader and the validator answer them
// differently.
enum class ClientStage {
  kFailed,          // the status tells why
  kWrittenDiffers,  // the validator's written checksum is not the header's
  kLengthDiffers,   // the length disagrees with the group table
  kRead,            // group table and columns summed and unscrambled
};

// Reads exactly `size` bytes and passes them on to a running proof.
bool ReadExactShown(File& file, void* buffer, size_t size) {
  // A failed read passes nothing on, so the running proof sees only bytes that arrived in full.
  if (!file.ReadExact(buffer, size)) return false;
  InxProofRead(buffer, size);
  return true;
}

// Moves `length` bytes of the file into a new buffer: 1007 when it cannot be
// had, 1009 when the file gives fewer.
bool ReadPart(File& file, uint64_t length, OwnedArray<uint8_t>* out, unsigned* status) {
  // Allocate sets the status itself when it fails; only the short read needs one set here.
  if (!out->Allocate(static_cast<size_t>(length), status)) return false;
  if (!ReadExactShown(file, out->data(), out->size())) {
    *status = kStatusShortRead;
    return false;
  }
  return true;
}

// The client sequence up to the header check: header, (the validator's
// written-checksum comparison), block, group table, length, columns. The
// shell moves the bytes; the reader judges them.
ClientStage ReadClient(const wchar_t* path, const uint32_t* writtenChecksum, ClientFile* f,
                       unsigned* status) {
  using Finding = ApexClientReader::Finding;
  File file;
  if (!file.Open(path, FileAccess::kRead, FileCreate::kOpenExisting)) {
    *status = kStatusOpenOrSeriesFailed;
    return ClientStage::kFailed;
  }
  uint8_t header[sizeof(InxHeader)], block[sizeof(ApexClientBlock)];
  // A short read and a header refused by the reader end in the same status.
  if (!ReadExactShown(file, header, sizeof header) ||
      f->reader.TakeHeader(ByteView(header, sizeof header)) != Finding::kOk) {
    *status = kStatusShortRead;
    return ClientStage::kFailed;
  }
  // Compared before anything past the header is read, so a file with another checksum costs just
  // 60 bytes of reading. GetClient passes null and skips this.
  if (writtenChecksum && *writtenChecksum != f->reader.header().checksum.get())
    return ClientStage::kWrittenDiffers;
  uint64_t length = 0;
  // The length is needed before the table is read: it bounds the group count, which comes from the
  // file. With G = 3 the table takes 30 bytes, so a file shorter than 60 + 8 + 30 = 98 bytes is
  // refused here, before ReadPart allocates for it.
  if (!ReadExactShown(file, block, sizeof block) || !file.Size(&length) ||
      f->reader.TakeBlock(ByteView(block, sizeof block), length) != Finding::kOk) {
    *status = kStatusShortRead;
    return ClientStage::kFailed;
  }
  const uint64_t tableBytes = f->reader.tableLength();
  // Without groups there is nothing to read, but TakeTable below still has to run with an empty
  // view, since the reader accepts its parts only in order.
  if (tableBytes != 0 && !ReadPart(file, tableBytes, &f->table, status))
    return ClientStage::kFailed;
  // Member counts can be added up only once the table is unscrambled, so this is the first point
  // where the whole length can be checked. Two groups with 5 records in all need 68 + 2 * 10 + 5 *
  // 17 = 173 bytes.
  if (f->reader.TakeTable(MutableByteView(f->table.data(), static_cast<size_t>(tableBytes))) !=
      Finding::kOk)
    return ClientStage::kLengthDiffers;
  // The length check above has tied the record count to the file's real size, so this allocation
  // is smaller than the file.
  const uint64_t columnBytes = f->reader.columnsLength();
  if (columnBytes != 0 && !ReadPart(file, columnBytes, &f->columns, status))
    return ClientStage::kFailed;
  // Runs for empty columns too. It completes the sum, which Finish later compares with the
  // header's.
  f->reader.TakeColumns(MutableByteView(f->columns.data(), static_cast<size_t>(columnBytes)));
  return ClientStage::kRead;
}

void LogClientLength(OperationLog& log, const wchar_t* path, const ClientFile& f) {
  InxLogLengthMismatch(log, path, f.reader.groups(), f.reader.lengthShownCount());
}

// The reader and the silent loader: `log` is null for the loader, which
// neither logs nor reports.
bool GetClient(const wchar_t* path, int32_t role, OperationLog* log, ApexRecord** records,
               uint32_t* count, unsigned* status) {
  // Without a status there is no way to tell the reason, so the outputs are not touched either.
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !records || !count) {
    *status = kStatusMissingArgument;
    return false;
  }
  *records = nullptr;
  *count = 0;
  ClientFile f;
  switch (ReadClient(path, nullptr, &f, status)) {
    case ClientStage::kRead:
      break;
    case ClientStage::kLengthDiffers:
      if (log) {
        LogClientLength(*log, path, f);
        InxReport(kApexClientFamily.sites.readerSize, role);
      }
      *status = kStatusCorrupt;
      return false;
    // Only kFailed arrives here, with its status set: no written checksum was passed, so
    // kWrittenDiffers cannot occur.
    default:
      return false;
  }
  const uint32_t n = f.reader.recordCount();
  OwnedArray<ApexRecord> out;
  // The array is taken before the checksum is judged, so a file that is both damaged and too large
  // for memory fails with the allocation's status.
  if (!out.Allocate(n, status)) return false;
  if (n != 0) f.reader.Rebuild(out.data());
  // Finish also checks magic, version and owner. A header that fails on one of those is logged
  // through the same message, which can then show two equal checksums. The rebuilt records are
  // freed with `out`, and the caller keeps null and 0.
  if (f.reader.Finish() != ApexClientReader::Finding::kOk) {
    if (log) {
      InxLogChecksumMismatch(*log, path, f.reader.header().checksum.get(), f.reader.checksum());
      InxReport(kApexClientFamily.sites.readerChecksum, role);
    }
    *status = kStatusCorrupt;
    return false;
  }
  *records = out.release();
  *count = n;
  return true;
}

// The encoded parts of a client index in their order of writing.
size_t ClientPieces(const InxHeader* header, const ApexClientBlock* block,
                    const ApexGroupEntry* groups, uint32_t groupCount, const uint8_t* column1,
                    const uint8_t* column2, const uint8_t* column3, uint32_t recordCount,
                    InxWritePiece* pieces) {
  // The order of the pieces is the order of the bytes in the file and must match the order in
  // which ReadClient takes them. The pieces point at the caller's data, which has to outlive the
  // write.
  size_t n = 0;
  pieces[n++] = {header, sizeof *header, 0};
  pieces[n++] = {block, sizeof *block, 0};
  if (groupCount != 0 && groups)
    pieces[n++] = {groups, size_t{groupCount} * sizeof(ApexGroupEntry), 0};
  // For 5 records the columns take 10, 5 and 70 bytes, together the 85 that columnsLength()
  // expects at 17 bytes each.
  if (recordCount != 0 && column1 && column2 && column3) {
    pieces[n++] = {column1, size_t{recordCount} * 2, 0};
    pieces[n++] = {column2, size_t{recordCount}, 0};
    pieces[n++] = {column3, size_t{recordCount} * sizeof(ApexClientTail), 0};
  }
  return n;
}

size_t ImagePieces(const ApexClientImage& image, InxWritePiece* pieces) {
  return ClientPieces(&image.header, &image.block, image.groups.data(), image.groupCount,
                      image.column1.data(), image.column2.data(), image.column3.data(),
                      image.recordCount, pieces);
}

// Header, block, group table and three columns. ClientPieces does not check the room in its array,
// so another piece there needs a larger number here.
constexpr size_t kClientPieces = 6;

// The start of both record writers: arguments checked, records encoded. An
// encoding that cannot have its arrays is 1007.
bool EncodeRecords(const wchar_t* path, const ApexRecord* records, uint32_t count,
                   ApexClientImage* image, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  // Null records are accepted with a count of 0, which encodes to an index of header and block
  // alone, 68 bytes.
  if (!path || (count != 0 && !records)) {
    *status = kStatusMissingArgument;
    return false;
  }
  // The records must already be in ascending (key, id) order; nothing on the way here sorts them.
  if (!ApexEncodeClientInx(records, count, image)) {
    *status = kStatusOutOfMemory;
    return false;
  }
  return true;
}

}  // namespace

bool ApexGetServerInxData(const wchar_t* path, int32_t role, InxData<ApexRecord>* out,
                          unsigned* status) {
  OperationLog log(L"ApexGetServerInxData");
  // The server index keeps the common frame exactly, so the family description is enough for the
  // shared reader.
  return InxReadFile(kApexServerFamily, path, role, log, out, status);
}

bool ApexGetClientInxData(const wchar_t* path, int32_t role, ApexRecord** records, uint32_t* count,
                          unsigned* status) {
  OperationLog log(L"ApexGetClientInxData");
  return GetClient(path, role, &log, records, count, status);
}

bool ApexLoadClientInx(const wchar_t* path, ApexRecord** records, uint32_t* count,
                       unsigned* status) {
  // The role is used only for reports, and a null log turns those off, so its value has no effect
  // here.
  return GetClient(path, kInxRoleWritten, nullptr, records, count, status);
}

// A true return means a verdict was reached and stands in `*valid`. On a false return the file
// could not be judged or has the wrong length, and `*valid` may still be true, so callers must
// look at the return value first.
bool ApexIsClientInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                          unsigned* status) {
  OperationLog log(L"ApexIsClientInxValid");
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !valid) {
    *status = kStatusMissingArgument;
    return false;
  }
  *valid = true;
  const InxSiteCodes& sites = kApexClientFamily.sites;
  ClientFile f;
  switch (ReadClient(path, &writtenChecksum, &f, status)) {
    case ClientStage::kFailed:
      return false;
    // The status stays kStatusOk here: the file was read well enough, it is just not the one the
    // caller wrote.
    case ClientStage::kWrittenDiffers:
      InxLogWrittenMismatch(log, path, writtenChecksum, f.reader.header().checksum.get());
      InxReport(sites.validatorWritten, role);
      *valid = false;
      return true;
    case ClientStage::kLengthDiffers:
      LogClientLength(log, path, f);
      // This one finding is reported under two site codes, in this order.
      InxReport(sites.validatorSize, role);
      InxReport(sites.validatorSizeAfter, role);
      *status = kStatusCorrupt;
      return false;
    case ClientStage::kRead:
      break;
  }
  // Unlike the length mismatch, this returns true with `*valid` false, and takes its status from
  // the family description.
  if (f.reader.Finish() != ApexClientReader::Finding::kOk) {
    InxLogChecksumMismatch(log, path, f.reader.header().checksum.get(), f.reader.checksum());
    InxReport(sites.validatorChecksum, role);
    *status = kApexClientFamily.validatorChecksumStatus;
    *valid = false;
  }
  return true;
}

bool ApexCreateZeroClientInx(const wchar_t* path, unsigned* status) {
  OperationLog log(L"ApexCreateZeroClientInx");
  if (!status) return false;
  *status = kStatusOk;
  if (!path) {
    *status = kStatusMissingArgument;
    return false;
  }
  // The client index shares the common frame's zero file, so the shared function creates it, given
  // the validator that knows the client layout.
  return InxCreateZeroFile(kApexClientFamily, path, ApexIsClientInxValid, log, status);
}

bool ApexWriteClientInx(const wchar_t* path, const InxHeader* header, const ApexClientBlock* block,
                        const ApexGroupEntry* groups, uint32_t groupCount, const uint8_t* column1,
                        const uint8_t* column2, const uint8_t* column3, uint32_t recordCount,
                        unsigned* status) {
  OperationLog log(L"ApexWriteClientInx");
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !header || !block) {
    *status = kStatusMissingArgument;
    return false;
  }
  InxWritePiece pieces[kClientPieces];
  // `groupCount` and `recordCount` must agree with the block and the table: a reader sizes the
  // table by the block's count and the columns by the table's member counts, not by these
  // arguments.
  size_t n = ClientPieces(header, block, groups, groupCount, column1, column2, column3, recordCount,
                          pieces);
  // The expected checksum comes from the caller's header and is not computed here, so it must
  // already cover the encoded parts.
  return InxWriteAndProve(path, pieces, n, header->checksum.get(), kApexClientFamily.validatorName,
                          ApexIsClientInxValid, log, status);
}

bool ApexWriteClientRecords(const wchar_t* path, const ApexRecord* records, uint32_t count,
                            unsigned* status) {
  ApexClientImage image;
  if (!EncodeRecords(path, records, count, &image, status)) return false;
  // Messages from here carry the name ApexWriteClientInx, where the log is opened.
  return ApexWriteClientImage(path, image, status);
}

bool ApexWriteClientImage(const wchar_t* path, const ApexClientImage& image, unsigned* status) {
  return ApexWriteClientInx(path, &image.header, &image.block, image.groups.data(),
                            image.groupCount, image.column1.data(), image.column2.data(),
                            image.column3.data(), image.recordCount, status);
}

bool ApexSaveClientRecords(const wchar_t* path, const ApexRecord* records, uint32_t count,
                           unsigned* status) {
  ApexClientImage image;
  if (!EncodeRecords(path, records, count, &image, status)) return false;
  InxWritePiece pieces[kClientPieces];
  // Same pieces as the proving writer, so both lay out the same bytes for the same records.
  size_t n = ImagePieces(image, pieces);
  return InxWritePlain(path, pieces, n, status);
}

bool ApexGetMetaInxData(const wchar_t* folder, const wchar_t* name, int32_t role, uint8_t familySet,
                        uint32_t* count, ApexMetaRecord** records, unsigned* status) {
  OperationLog log(L"ApexGetMetaInxData");
  if (!status) return false;
  *status = kStatusOk;
  if (!folder || !name || !count || !records) {
    *status = kStatusMissingArgument;
    return false;
  }
  *count = 0;
  *records = nullptr;
  wchar_t path[kPathCapacity];
  if (!PathJoin(folder, name, path, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  // The messages name the meta index as the caller named it, without its folder.
  InxData<ApexMetaRecord> data;
  if (!InxReadFileShown(kApexMetaFamily, path, name, role, log, &data, status)) return false;
  const ApexMetaRecord* all = data.records.data();
  uint32_t begin = 0, run = 0;
  // With records of sets 1, 1, 2, 2, 1, asking for set 1 gives begin 0 and run 2; the last record
  // is left out because set 2 ended the run. A set that is absent gives run 0, which is a success
  // with count 0.
  ApexSelectMetaRun(all, data.recordCount(), familySet, &begin, &run);
  OwnedArray<ApexMetaRecord> out;
  // `data` holds the records of every set and is freed on return, so the run is copied into an
  // array of its own.
  if (!out.Allocate(run, status)) return false;
  // The guard keeps null pointers away from memcpy, which does not allow them even for 0 bytes.
  if (run != 0) std::memcpy(out.data(), all + begin, size_t{run} * sizeof(ApexMetaRecord));
  *records = out.release();
  *count = run;
  return true;
}

}  // namespace vorq
