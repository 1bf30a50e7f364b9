/*
 * Reads, checks, creates and writes the index of fixed 40-byte records, and loads and saves the
 * index of variable records. The functions for fixed records pass kGnFamily to the shared file
 * routines, and both of their writers meet in WriteGn, which hands GnIsInxValid on as the proof of
 * the written file. The loader of variable records moves the bytes itself and lets a
 * GenFrameReader judge them. The matching saver writes the bytes it is given and names no
 * validator.
 */
#include "inx/gn_index.h"

#include <cstdlib>
#include <cstring>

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

// Largest single read of a variable record area, and the chunk size handed on when one is saved.
constexpr size_t kGenPiece = 1024;

}  // namespace

bool GnGetInxData(const wchar_t* path, int32_t role, InxData<GnRecord>* out, unsigned* status) {
  OperationLog log(L"GnGetInxData");
  return InxReadFile(kGnFamily, path, role, log, out, status);
}

bool GnGetInxStoredInto(const wchar_t* path, int32_t role, const InxRecordRoom& room,
                        uint32_t* count, uint32_t* checksum, unsigned* status) {
  // Logs under the same name as GnGetInxData, so the log does not tell the two readers apart.
  OperationLog log(L"GnGetInxData");
  return InxReadStoredInto(kGnFamily, path, role, log, room, count, checksum, status);
}

bool GnIsInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                  unsigned* status) {
  OperationLog log(L"GnIsInxValid");
  return InxValidateFile(kGnFamily, path, role, writtenChecksum, log, valid, status);
}

bool GnCreateZeroInx(const wchar_t* path, unsigned* status) {
  OperationLog log(L"GnCreateZeroInx");
  if (!status) return false;
  *status = kStatusOk;
  if (!path) {
    *status = kStatusMissingArgument;
    return false;
  }
  return InxCreateZeroFile(kGnFamily, path, GnIsInxValid, log, status);
}

namespace {

// What GatherInOrder works from. Only the low 32 bits of an order entry are used, as an index into
// `records`; the upper half is ignored here, so an entry may carry other data there.
struct InOrder {
  const GnRecord* records;
  const uint64_t* order;
};

// Gathers the next records of the order into one chunk of the write. The
// records lie anywhere in memory, so each is fetched well before it is copied.
void GatherInOrder(const void* context, size_t offset, uint8_t* out, size_t size) {
  const auto* c = static_cast<const InOrder*>(context);
  // Offset and size count bytes of the record piece and must be whole multiples of 40. The chunk
  // of 4096 * 40 = 163840 bytes set in WriteGn is one: at offset 163840 the copy goes on with
  // order entry 4096.
  const uint64_t* order = c->order + offset / sizeof(GnRecord);
  const size_t n = size / sizeof(GnRecord);
  constexpr size_t kAhead = 16;
  // The loop below asks only for the record 16 places ahead, so the first 16 are requested here.
  // With n = 20 it requests entries 16 to 19 while copying 0 to 3, and its guard then keeps it
  // from reading order entries beyond this chunk.
  for (size_t i = 0; i < n && i < kAhead; ++i)
    __builtin_prefetch(c->records + static_cast<uint32_t>(order[i]));
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(c->records + static_cast<uint32_t>(order[i + kAhead]));
    std::memcpy(out + i * sizeof(GnRecord), c->records + static_cast<uint32_t>(order[i]),
                sizeof(GnRecord));
  }
}

bool WriteGn(const wchar_t* path, const InxHeader* header, const GnCountBlock* countBlock,
             const GnRecord* records, const uint64_t* order, unsigned* status,
             void (*release)(void*) = nullptr, void* releaseContext = nullptr) {
  OperationLog log(L"GnWriteInx");
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !header || !countBlock) {
    *status = kStatusMissingArgument;
    return false;
  }
  // The count block alone says how many records there are, so `records`, and `order` when given,
  // must hold at least that many entries. Null records write none, whatever the count block says.
  size_t count = records ? countBlock->recordCount.get() : 0;
  InOrder inOrder{records, order};
  InxWritePiece recordPiece{records, count * sizeof(GnRecord),
                            size_t{kGnBlockRecords} * sizeof(GnRecord)};
  // Without an order the records go out as they lie in memory, and `release` is not passed on. The
  // context points at a local, which is enough because it is needed only during the write call
  // below.
  if (order) {
    recordPiece.fill = GatherInOrder;
    recordPiece.context = &inOrder;
    recordPiece.release = release;
    recordPiece.releaseContext = releaseContext;
  }
  const InxWritePiece pieces[] = {
      {header, sizeof *header, 0},
      {countBlock, sizeof *countBlock, 0},
      recordPiece,
  };
  // The header's checksum goes along with the validator, so the caller must have set it for the
  // records in their stored form.
  return InxWriteAndProve(path, pieces, 3, header->checksum.get(), kGnFamily.validatorName,
                          GnIsInxValid, log, status);
}

}  // namespace

bool GnWriteInx(const wchar_t* path, const InxHeader* header, const GnCountBlock* countBlock,
                const GnRecord* records, unsigned* status) {
  return WriteGn(path, header, countBlock, records, nullptr, status);
}

bool GnWriteInxInOrder(const wchar_t* path, const InxHeader* header, const GnCountBlock* countBlock,
                       const GnRecord* records, const uint64_t* order, unsigned* status,
                       void (*release)(void*), void* releaseContext) {
  return WriteGn(path, header, countBlock, records, order, status, release, releaseContext);
}

// Hands over two allocations, the decoded area and an array of pointers into it, so the pointers
// hold only as long as the area does. Once the arguments are accepted, the results are null and 0
// unless the whole load succeeds.
bool GenLoadInx(const wchar_t* path, uint8_t** area, uint8_t*** records, uint32_t* areaLength,
                uint32_t* recordCount, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !area || !records || !areaLength || !recordCount) {
    *status = kStatusMissingArgument;
    return false;
  }
  *area = nullptr;
  *records = nullptr;
  *areaLength = 0;
  *recordCount = 0;
  File file;
  if (!InxOpenForRead(path, &file, status)) return false;
  GenFrameReader reader;
  uint8_t frame[kGenFrame];
  uint64_t length = 0;
  // The file size is needed because the format stores no area length: a file of 154 bytes leaves
  // 154 - 72 = 82 for the area, room for two records at most.
  if (!file.ReadExact(frame, sizeof(InxHeader)) ||
      !file.ReadExact(frame + sizeof(InxHeader), sizeof(GenCountBlock)) || !file.Size(&length)) {
    *status = kStatusShortRead;
    return false;
  }
  switch (reader.TakeFrame(ByteView(frame, sizeof frame), length)) {
    case GenFrameReader::Finding::kOk:
      break;
    case GenFrameReader::Finding::kCorrupt:
      *status = kStatusCorrupt;
      return false;
    case GenFrameReader::Finding::kMisfed:
      *status = kStatusShortRead;
      return false;
  }
  const uint32_t n = reader.count(), areaBytes = reader.areaLength();
  OwnedArray<uint8_t> buffer;
  OwnedArray<uint8_t*> starts;
  // TakeFrame has made sure that a count of 0 comes with an empty area, so nothing is read then
  // and both arrays stay null.
  if (n != 0) {
    if (!buffer.Allocate(areaBytes) || !starts.Allocate(n)) {
      *status = kStatusOutOfMemory;
      return false;
    }
    // An area of 2500 bytes is read as 1024, 1024 and 452. The counter has 64 bits because the
    // area may come close to the 32-bit limit, where a last step of 1024 would wrap.
    for (uint64_t done = 0; done < areaBytes; done += kGenPiece) {
      size_t want =
          static_cast<size_t>(areaBytes - done < kGenPiece ? areaBytes - done : kGenPiece);
      if (!file.ReadExact(buffer.data() + done, want)) {
        *status = kStatusShortRead;
        return false;
      }
    }
  }
  file.Close();
  // Called for an empty index too, since only this step checks the header. The arrays still belong
  // to the local owners here, so a refused file leaves nothing for the caller to free.
  if (reader.TakeArea(MutableByteView(buffer.data(), areaBytes), starts.data()) !=
      GenFrameReader::Finding::kOk) {
    *status = kStatusCorrupt;
    return false;
  }
  *area = buffer.release();
  *records = starts.release();
  *areaLength = areaBytes;
  *recordCount = n;
  return true;
}

// Expects the area as GenEncodeArea leaves it, with the resulting checksum already in the header
// and the number of records in the count block.
bool GenSaveInx(const wchar_t* path, const InxHeader* header, const GenCountBlock* countBlock,
                const uint8_t* area, uint32_t areaLength, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !header || !countBlock) {
    *status = kStatusMissingArgument;
    return false;
  }
  // A null area gives a file of header and count block only, whatever `areaLength` says.
  const InxWritePiece pieces[] = {{header, sizeof *header, 0},
                                  {countBlock, sizeof *countBlock, 0},
                                  {area, area ? areaLength : 0u, kGenPiece}};
  return InxWritePlain(path, pieces, 3, status);
}

}  // namespace vorq
