/*
 * Reads, validates and writes Apexcfc index files by giving kApexcfcFamily to the common frame
 * functions. The logging calls use blocks of 4096 records and prove what they write; the load and
 * save pair opens no log and uses blocks of 1024. Both writers send records and header as they
 * come, so ApexcfcEncodeRecords must have run first and its sum must be in the header.
 */
#include "inx/apexcfc_index.h"

#include "common/log.h"
#include "common/status.h"
#include "inx/inx_file.h"

namespace vorq {
namespace {

// Header, count and (when given) the stored records, in writes of at most
// `blockRecords` records.
struct Pieces {
  // `list` points into this object's own countBlock and at the caller's header and records. A
  // Pieces must therefore not be copied, and all three must outlive the write.
  Pieces(const InxHeader* header, uint32_t count, const ApexcfcRecord* records,
         uint32_t blockRecords) {
    StoreLeU32(countBlock, count);
    list[0] = {header, sizeof *header, 0};
    list[1] = {countBlock, sizeof countBlock, 0};
    // Null records give a piece of 0 bytes, so callers can pass 3 pieces in either case. A block
    // is 4096 * 39 = 159744 bytes for the proving writer and 1024 * 39 = 39936 for the plain one.
    list[2] = {records, records ? size_t{count} * sizeof(ApexcfcRecord) : 0,
               size_t{blockRecords} * sizeof(ApexcfcRecord)};
  }
  uint8_t countBlock[4];
  InxWritePiece list[3];
};

}  // namespace

bool ApexcfcGetInxData(const wchar_t* path, int32_t role, InxData<ApexcfcRecord>* out,
                       unsigned* status) {
  OperationLog log(L"ApexcfcGetInxData");
  return InxReadFile(kApexcfcFamily, path, role, log, out, status);
}

bool ApexcfcIsInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                       unsigned* status) {
  OperationLog log(L"ApexcfcIsInxValid");
  return InxValidateFile(kApexcfcFamily, path, role, writtenChecksum, log, valid, status);
}

bool ApexcfcCreateZeroInx(const wchar_t* path, unsigned* status) {
  OperationLog log(L"ApexcfcCreateZeroInx");
  return InxCreateZeroFile(kApexcfcFamily, path, ApexcfcIsInxValid, log, status);
}

bool ApexcfcWriteInx(const wchar_t* path, const InxHeader* header, uint32_t count,
                     const ApexcfcRecord* records, unsigned* status) {
  OperationLog log(L"ApexcfcWriteInx");
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !header) {
    *status = kStatusMissingArgument;
    return false;
  }
  Pieces pieces(header, count, records, kApexcfcBlockRecords);
  // The proof compares against the checksum in the caller's header; nothing here recomputes it
  // from the records.
  return InxWriteAndProve(path, pieces.list, 3, header->checksum.get(),
                          kApexcfcFamily.validatorName, ApexcfcIsInxValid, log, status);
}

bool ApexcfcLoadInx(const wchar_t* path, ApexcfcRecord** records, uint32_t* count,
                    unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  // The outputs stay untouched on this path, since either pointer may be the null one.
  if (!path || !records || !count) {
    *status = kStatusMissingArgument;
    return false;
  }
  InxData<ApexcfcRecord> data;
  // A failed load clears both outputs, so the caller has nothing to free.
  if (!InxLoadFile(kApexcfcFamily, kApexcfcLoadBlockRecords, path, &data, status)) {
    *records = nullptr;
    *count = 0;
    return false;
  }
  *count = data.recordCount();
  *records = data.records.release();
  return true;
}

bool ApexcfcSaveInx(const wchar_t* path, const InxHeader* header, uint32_t count,
                    const ApexcfcRecord* records, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !header) {
    *status = kStatusMissingArgument;
    return false;
  }
  // Only the size of the writes differs from ApexcfcWriteInx; the bytes and their order are the
  // same.
  Pieces pieces(header, count, records, kApexcfcLoadBlockRecords);
  return InxWritePlain(path, pieces.list, 3, status);
}

}  // namespace vorq
