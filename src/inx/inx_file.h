#pragma once

// The file sequences shared by the INX families: the reader, the validator,
// the zero-index creator and the writer with its two proofs, with their
// messages, corruption reports and status codes. A family operation creates
// its OperationLog under its own name and calls these with its InxFamily.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "catalogue/update_series.h"
#include "common/log.h"
#include "common/owned_array.h"
#include "common/status.h"
#include "inx/inx_frame.h"
#include "platform/file.h"

namespace vorq {

// Room for a reader's records that the caller owns: `reserve` gives room for
// `count` records, or null when it cannot be had (1007). When there is
// `ready`, the reader calls it before it writes below `end` in the room, and
// it returns once that may be.
struct InxRecordRoom {
  void* context;
  uint8_t* (*reserve)(void* context, uint32_t count);
  void (*ready)(void* context, const uint8_t* end) = nullptr;
};
// Reads a fixed-record file: length against count before any record is
// read, records read straight into the caller's room and decoded where they
// lie, then header and checksum; `count` receives how many were read. After
// a failure the room holds nothing the caller should keep.
bool InxReadFileInto(const InxFamily& family, const wchar_t* path, int32_t role, OperationLog& log,
                     const InxRecordRoom& room, uint32_t* count, unsigned* status);
// The same read, the records left in their stored form (scrambled, the
// exempt bytes plain, as the file holds them): the reader sums them without
// decoding. `checksum` receives their checksum, the header's.
bool InxReadStoredInto(const InxFamily& family, const wchar_t* path, int32_t role,
                       OperationLog& log, const InxRecordRoom& room, uint32_t* count,
                       uint32_t* checksum, unsigned* status);
// The same, naming the file in its messages by `shownName` (the meta index
// shows its bare name); without a log no message and no report.
bool InxReadFileIntoShown(const InxFamily& family, const wchar_t* path, const wchar_t* shownName,
                          int32_t role, OperationLog* log, const InxRecordRoom& room,
                          uint32_t* count, unsigned* status);
// The same read for the component merges: no message and no report, the
// same statuses. Records move in blocks of `blockRecords` (0: one read).
bool InxLoadFileInto(const InxFamily& family, uint32_t blockRecords, const wchar_t* path,
                     const InxRecordRoom& room, uint32_t* count, unsigned* status);

// A room of typed records, the reader filling their bytes.
template <typename Record>
InxRecordRoom InxTypedRoom(OwnedArray<Record>* records) {
  return {records, [](void* context, uint32_t count) -> uint8_t* {
            auto* a = static_cast<OwnedArray<Record>*>(context);
            return a->Allocate(count) ? a->bytes() : nullptr;
          }};
}
// Runs `read` (one of the readers above, given a room and a count) into a
// result: `out` emptied first, and holding the records only when the read
// succeeds. 1000 without a result.
template <typename Record, typename Read>
bool InxReadInto(InxData<Record>* out, unsigned* status, Read read) {
  if (!out) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  InxDataRelease(out);
  OwnedArray<Record> records;
  uint32_t count = 0;
  if (!read(InxTypedRoom(&records), &count)) return false;
  out->records = std::move(records);
  return true;
}
// The reader of a family whose in-memory record is `Record`.
template <typename Record>
bool InxReadFile(const InxFamily& family, const wchar_t* path, int32_t role, OperationLog& log,
                 InxData<Record>* out, unsigned* status) {
  return InxReadInto(out, status, [&](const InxRecordRoom& room, uint32_t* count) {
    return InxReadFileInto(family, path, role, log, room, count, status);
  });
}
template <typename Record>
bool InxReadFileShown(const InxFamily& family, const wchar_t* path, const wchar_t* shownName,
                      int32_t role, OperationLog& log, InxData<Record>* out, unsigned* status) {
  return InxReadInto(out, status, [&](const InxRecordRoom& room, uint32_t* count) {
    return InxReadFileIntoShown(family, path, shownName, role, &log, room, count, status);
  });
}
template <typename Record>
bool InxLoadFile(const InxFamily& family, uint32_t blockRecords, const wchar_t* path,
                 InxData<Record>* out, unsigned* status) {
  return InxReadInto(out, status, [&](const InxRecordRoom& room, uint32_t* count) {
    return InxLoadFileInto(family, blockRecords, path, room, count, status);
  });
}

// Examines a written file: the written checksum against the header first,
// then the length, then records and header. True when the file could be
// examined; `valid` tells whether it verified.
// Opens an index file for reading; 1005 when it cannot be opened.
bool InxOpenForRead(const wchar_t* path, platform::File* file, unsigned* status);

// The start that every validator shares: status 0 (false without a status),
// 1000 for a missing path or flag, the flag preset to valid, and the file
// opened for reading (1005).
bool InxBeginValidation(const wchar_t* path, bool* valid, platform::File* file, unsigned* status);

bool InxValidateFile(const InxFamily& family, const wchar_t* path, int32_t role,
                     uint32_t writtenChecksum, OperationLog& log, bool* valid, unsigned* status);

// A family's validator, as the writer's proofs call it.
using InxValidator = bool (*)(const wchar_t* path, int32_t role, uint32_t writtenChecksum,
                              bool* valid, unsigned* status);

// One part of a file as the writer writes it: in one call, or in calls of at
// most `chunk` bytes.
struct InxWritePiece {
  const void* data;
  size_t size;
  size_t chunk;  // 0: one write
  // When given, the piece's bytes are made a chunk at a time instead of
  // being read from `data`: `fill` puts bytes [offset, offset + size) of the
  // piece into `out`. Needs a chunk. It gives the same bytes every time it
  // is asked, from any thread: a large file's digest is taken from the
  // pieces beside its write, and its proof compares the file with them.
  void (*fill)(const void* context, size_t offset, uint8_t* out, size_t size) = nullptr;
  const void* context = nullptr;
  // When given, called once, on the writing thread, when a large file's
  // write and proof have read the piece for the last time and its digest
  // goes on from the file: the memory behind the piece may go then, before
  // the digest ends. Not called when the file fails or is digested otherwise.
  void (*release)(void* context) = nullptr;
  void* releaseContext = nullptr;
};

// Writes the pieces under the file's temporary name, flushes them, proves
// the file twice with the validator (recording the fingerprint under the
// final name between the proofs), and only then moves it onto `path`. On any
// failure the temporary file is removed and `path` keeps what it held.
// Within an InxWriteAhead (inx/inx_write_ahead.h) on the calling thread
// the file is handed to it, and its write and proof may still be running
// when this returns.
bool InxWriteAndProve(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                      uint32_t writtenChecksum, const wchar_t* validatorName,
                      InxValidator validator, OperationLog& log, unsigned* status);

// InxWriteAndProve in its two halves. The first writes, flushes, guards and
// proves the file under its temporary name, and touches nothing that
// another file's write looks at; on a failure it has removed the temporary
// file. The second records the fingerprint (and proves again where the
// guard could not be had) and moves the file onto `path`.
struct InxProvedFile {
  platform::StagedFile staged;
  platform::File guard;  // closed before the staged file is discarded
  bool guarded = false;
  bool digested = false;  // the proof read the whole file: `digest` is its MD5
  uint64_t written = 0;
  uint8_t digest[16] = {};
};
bool InxStageAndProve(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                      uint32_t writtenChecksum, const wchar_t* validatorName,
                      InxValidator validator, OperationLog& log, unsigned* status,
                      InxProvedFile* out);
bool InxCommitProved(InxProvedFile* file, const wchar_t* path, uint32_t writtenChecksum,
                     const wchar_t* validatorName, InxValidator validator, OperationLog& log,
                     unsigned* status);

// Writes the pieces under the file's temporary name, flushes them and moves
// the file onto `path`: no proof, no fingerprint, no message (the silent
// savers of the component merges). 1005 when it cannot be created, 1010 on
// a short write or a failed move.
bool InxWritePlain(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                   unsigned* status);

// An empty file of the family: header with checksum 0, zero count block,
// written and proved as above.
bool InxCreateZeroFile(const InxFamily& family, const wchar_t* path, InxValidator validator,
                       OperationLog& log, unsigned* status);

// The name under which messages show a file: while a writer proves its
// temporary file, the final name.
const wchar_t* InxShownName(const wchar_t* path);
// While it lives, the messages of this thread's file operations show the
// file at `path` as `shown`.
class InxShownAs {
 public:
  InxShownAs(const wchar_t* path, const wchar_t* shown);
  ~InxShownAs();
  InxShownAs(const InxShownAs&) = delete;
  InxShownAs& operator=(const InxShownAs&) = delete;

 private:
  const wchar_t* path_;
  const wchar_t* shown_;
};

// The three-line corruption messages, shared with the families that read
// their files in a layout of their own.
void InxLogLengthMismatch(OperationLog& log, const wchar_t* path, uint32_t actual,
                          uint32_t expected);
void InxLogChecksumMismatch(OperationLog& log, const wchar_t* path, uint32_t fileChecksum,
                            uint32_t calculated);
void InxLogWrittenMismatch(OperationLog& log, const wchar_t* path, uint32_t written,
                           uint32_t fileChecksum);
// A validator passes on every byte it reads, in file order, as it reads it
// (before decoding anything in place): while a writer's first proof runs,
// they make the digest of the file's fingerprint. Elsewhere it does nothing.
void InxProofRead(const void* data, size_t size);
// From this length on, a file's proof digests it on a thread of its own:
// below it, starting the thread costs more than digesting the file.
constexpr uint64_t kInxProofDigestAheadFrom = uint64_t{8} << 20;

// Reports a corruption for a site code; 0 reports nothing.
void InxReport(uint32_t siteCode, int32_t role);

// A downloaded file of one version step: `pattern` formatted with (Major,
// Minor) and joined to `folder`. Returns 0, 1004 when the name cannot be
// formatted or 1003 when the path does not fit.
uint32_t InxStepFilePath(const wchar_t* folder, const wchar_t* pattern, uint32_t major,
                         uint32_t minor, wchar_t* path /* kPathCapacity */);
// A part file: `pattern` (one number, e.g. "apx%05d.inx") formatted with the
// part number and joined to `folder`; the statuses of InxStepFilePath.
uint32_t InxPartFilePath(const wchar_t* folder, const wchar_t* pattern, uint32_t partNumber,
                         wchar_t* path /* kPathCapacity */);

// Calls `visit` with the path of the file of every kind-0 node of the
// series at or above the base version, in list order; with `consume` the
// file is deleted once `visit` has taken it. Stops at the first failure with
// its status (the visitor's, 1003 or 1004).
using InxStepVisitor = bool (*)(const wchar_t* path, void* context, unsigned* status);
bool InxForEachStepFile(const UpdateSeriesList* series, uint32_t baseMajor, uint32_t baseMinor,
                        const wchar_t* pattern, const wchar_t* folder, bool consume,
                        InxStepVisitor visit, void* context, unsigned* status);

// A family's reader as a step reader calls it.
template <typename Record>
using InxStepReader = bool (*)(const wchar_t* path, void* context, InxData<Record>* out,
                               unsigned* status);

// Reads the file of every kind-0 node of the series at or above the base
// version, in list order, appends its records to `list` and consumes the file
// once its records are in memory. Stops at the first failure with its status
// (the reader's, 1003, 1004, or 1008 when a node cannot be added); the list
// keeps what was read before, for the caller to release.
template <typename Record>
bool InxReadStepFiles(const UpdateSeriesList* series, uint32_t baseMajor, uint32_t baseMinor,
                      const wchar_t* pattern, const wchar_t* folder, InxStepReader<Record> reader,
                      void* context, InxDataList<Record>* list, unsigned* status) {
  struct Step {
    InxStepReader<Record> reader;
    void* context;
    InxDataList<Record>* list;
  } step{reader, context, list};
  auto readOne = [](const wchar_t* path, void* c, unsigned* st) {
    auto* s = static_cast<Step*>(c);
    InxData<Record> data;
    if (!s->reader(path, s->context, &data, st)) return false;
    if (!InxDataListAppend(s->list, &data)) {
      *st = kStatusAddToListFailed;
      return false;
    }
    return true;
  };
  return InxForEachStepFile(series, baseMajor, baseMinor, pattern, folder, true, readOne, &step,
                            status);
}

}  // namespace vorq
