#include "inx/inx_file.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "catalogue/update_index.h"
#include "common/consume.h"
#include "common/md5.h"
#include "common/md5_pipeline.h"
#include "common/os_util.h"
#include "common/owned_array.h"
#include "common/report.h"
#include "common/status.h"
#include "common/text.h"
#include "common/workers.h"
#include "common/write_behind.h"
#include "inx/inx_sum_behind.h"
#include "inx/inx_write_ahead.h"
#include "platform/file.h"
#include "platform/sync.h"

namespace vorq {
namespace {

// The bytes of a file's pieces in file order, as the writer writes them:
// `Next` gives them a stretch at a time, each filled piece made in the very
// chunks the writer makes it in.
class PieceBytes {
 public:
  PieceBytes(const InxWritePiece* pieces, size_t count) : pieces_(pieces), count_(count) {}
  // The next stretch, of at most a chunk; an empty view at the end, or when
  // a chunk cannot be made (`failed`).
  ByteView Next() {
    while (piece_ < count_ && at_ >= pieces_[piece_].size) {
      ++piece_;
      at_ = 0;
    }
    if (piece_ == count_) return ByteView();
    const InxWritePiece& p = pieces_[piece_];
    const size_t chunk = p.chunk ? p.chunk : p.size;
    const size_t n = p.size - at_ < chunk ? p.size - at_ : chunk;
    const uint8_t* bytes = static_cast<const uint8_t*>(p.data) + at_;
    if (p.fill) {
      if (made_.size() < chunk && !made_.Allocate(chunk)) {
        failed_ = true;
        piece_ = count_;
        return ByteView();
      }
      p.fill(p.context, at_, made_.data(), n);
      bytes = made_.data();
    }
    at_ += n;
    return ByteView(bytes, n);
  }
  bool failed() const { return failed_; }

 private:
  const InxWritePiece* pieces_;
  size_t count_;
  size_t piece_ = 0, at_ = 0;
  OwnedArray<uint8_t> made_;
  bool failed_ = false;
};

// The digest of a large file's bytes, taken from its pieces on a thread of
// its own while the file is written, flushed and proved: the proof then
// compares every byte it reads back with the pieces, so the digest is the
// digest of the bytes read back whenever they all agree. Without a thread the
// digest is taken here, before the write, to the same result.
class PieceDigest {
 public:
  PieceDigest(const InxWritePiece* pieces, size_t count) : pieces_(pieces), count_(count) {
    workers_.Run([this] { Digest(); });
  }
  ~PieceDigest() { Stop(); }
  PieceDigest(const PieceDigest&) = delete;
  PieceDigest& operator=(const PieceDigest&) = delete;
  // Waits for the digest: false when it could not be taken.
  bool Final(uint8_t digest[16]) {
    workers_.Join();
    if (!done_) return false;
    std::memcpy(digest, digest_, 16);
    return true;
  }
  // Gives the digest up; the thread ends at its next stretch.
  void Stop() {
    stop_.store(true);
    workers_.Join();
  }
  // Once the file at `path` holds the pieces' bytes, proved byte for byte:
  // the digest takes what it has not yet reached from the file instead, and
  // this returns once the pieces are read no more (their memory may go).
  void TakeRestFrom(const wchar_t* path) {
    std::unique_lock<platform::Mutex> lock(mutex_);
    if (!workers_.started()) return;  // digested here, before the write
    path_ = path;
    fromFile_.store(true);
    left_.wait(lock, [this] { return leftPieces_; });
  }

 private:
  // The pieces are made here and digested on the pipeline's own thread, so
  // that gathering a stretch overlaps digesting the one before.
  void Digest() {
    Md5Pipeline md5(true);
    bool whole = Pieces(md5);
    LeavePieces();
    if (whole) {
      md5.Final(digest_);
      done_ = true;
    }
  }
  // The pieces' bytes, until they end or the file is to give the rest.
  bool Pieces(Md5Pipeline& md5) {
    PieceBytes bytes(pieces_, count_);
    uint64_t at = 0;
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      if (fromFile_.load()) return File(md5, at);
      ByteView b = bytes.Next();
      if (b.empty()) return !bytes.failed();
      md5.Update(b.data(), b.size());
      at += b.size();
    }
  }
  // The file's bytes from `at` to its end. A file that cannot be read
  // leaves no digest: the fingerprint then reads the file itself.
  bool File(Md5Pipeline& md5, uint64_t at) {
    LeavePieces();
    platform::File file;
    OwnedArray<uint8_t> buffer;
    if (!file.Open(path_, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
        !file.Seek(static_cast<int64_t>(at), platform::SeekFrom::kBegin) ||
        !buffer.Allocate(Md5Pipeline::kSlotBytes))
      return false;
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      size_t got = 0;
      if (!file.Read(buffer.data(), buffer.size(), &got)) return false;
      if (got == 0) return true;
      md5.Update(buffer.data(), got);
    }
  }
  void LeavePieces() {
    std::lock_guard<platform::Mutex> lock(mutex_);
    if (leftPieces_) return;
    leftPieces_ = true;
    left_.notify_all();
  }

  const InxWritePiece* pieces_;
  size_t count_;
  uint8_t digest_[16] = {};
  bool done_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> fromFile_{false};
  const wchar_t* path_ = nullptr;  // set under the lock before fromFile_
  platform::Mutex mutex_;
  platform::CondVar left_;
  bool leftPieces_ = false;  // under the lock
  WorkerGroup workers_;
};

// Tells the pieces that have memory of their own to let go that they are
// read no more.
void ReleasePieces(const InxWritePiece* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (pieces[i].release) pieces[i].release(pieces[i].releaseContext);
}

// What a proof reads back, in file order, while one runs on this thread:
// digested on the way, or, for a file whose pieces are digested beside its
// write (`written`), compared with those pieces byte for byte.
struct ProofDigest {
  ProofDigest(const InxWritePiece* pieces, size_t count, bool compare)
      : md5(false), written(compare ? new (std::nothrow) PieceBytes(pieces, count) : nullptr) {}
  ~ProofDigest() { delete written; }
  ProofDigest(const ProofDigest&) = delete;
  ProofDigest& operator=(const ProofDigest&) = delete;
  Md5Pipeline md5;
  PieceBytes* written;
  ByteView expected;  // what is left of the pieces' last stretch
  bool same = true;
  uint64_t read = 0;

  void Compare(const uint8_t* data, size_t size) {
    while (same && size > 0) {
      if (expected.empty()) expected = written->Next();
      if (expected.empty()) {
        same = false;
        return;
      }
      const size_t n = size < expected.size() ? size : expected.size();
      same = std::memcmp(data, expected.data(), n) == 0;
      expected = ByteView(expected.data() + n, expected.size() - n);
      data += n;
      size -= n;
    }
  }
};
thread_local ProofDigest* tProof = nullptr;

using platform::File;
using platform::FileAccess;
using platform::FileCreate;

// The shell's part of reading a file of the common frame: it moves the bytes
// from the file to the frame reader, and a read that brings too little is a
// short read (1009), apart from anything the reader finds in the bytes.
bool TakeHeader(const InxFamily& family, File& file, InxFrameReader* reader, unsigned* status) {
  uint8_t head[64];
  if (family.headerLength > sizeof head || !file.ReadExact(head, family.headerLength)) {
    SetStatus(status, kStatusShortRead);
    return false;
  }
  InxProofRead(head, family.headerLength);
  if (!reader->TakeHeader(ByteView(head, family.headerLength))) {
    SetStatus(status, kStatusShortRead);
    return false;
  }
  return true;
}

bool TakeCountBlock(const InxFamily& family, File& file, InxFrameReader* reader, InxCheck* check,
                    unsigned* status) {
  uint8_t block[16];
  uint64_t length = 0;
  if (family.countBlockLength > sizeof block || !file.ReadExact(block, family.countBlockLength) ||
      !file.Size(&length)) {
    SetStatus(status, kStatusShortRead);
    return false;
  }
  InxProofRead(block, family.countBlockLength);
  if (!reader->TakeCountBlock(ByteView(block, family.countBlockLength), length, check)) {
    SetStatus(status, kStatusShortRead);
    return false;
  }
  return true;
}

// Moves the records into `dest` (which holds `capacity` records) for the
// reader to decode where they lie. Reads move at most the family's block of
// records; every read must bring whole records. With `capacity` below the
// count the same buffer is refilled for every block. Unless told to
// `decode`, the reader only sums them and they stay in their stored form;
// with `behind` a worker sums them as they arrive. With `room`, its `ready`
// is asked before each read into `dest`.
bool TakeRecords(const InxFamily& family, File& file, uint8_t* dest, size_t capacity,
                 InxFrameReader* reader, bool decode = true, InxSumBehind* behind = nullptr,
                 const InxRecordRoom* room = nullptr) {
  const size_t size = family.recordSize;
  const uint32_t count = reader->count();
  size_t block = family.blockRecords ? family.blockRecords : count;
  if (block > capacity) block = capacity;
  uint32_t taken = 0;
  while (taken < count) {
    size_t left = count - taken;
    size_t want = left < block ? left : block;
    uint8_t* at = capacity >= count ? dest + size_t{taken} * size : dest;
    size_t got = 0;
    if (room && room->ready) room->ready(room->context, at + want * size);
    if (!file.Read(at, want * size, &got) || got < size || got % size != 0) return false;
    InxProofRead(at, got);  // the stored bytes, before they are decoded
    if (behind) {
      behind->Arrived(taken += static_cast<uint32_t>(got / size));
      continue;
    }
    if (decode ? !reader->TakeRecords(MutableByteView(at, got))
               : !reader->TakeStored(ByteView(at, got)))
      return false;
    taken += static_cast<uint32_t>(got / size);
  }
  return !behind || reader->TakeSummed(count, behind->Finish());
}

// Writes one piece; `done` counts the bytes of the file written so far, for
// the flush behind the writer.
bool WritePiece(File& file, const InxWritePiece& piece, WriteBehind& behind, uint64_t* done) {
  const auto* p = static_cast<const uint8_t*>(piece.data);
  size_t chunk = piece.chunk ? piece.chunk : piece.size;
  OwnedArray<uint8_t> made;
  if (piece.fill && (piece.chunk == 0 || !made.Allocate(chunk))) return false;
  for (size_t at = 0; at < piece.size; at += chunk) {
    size_t n = piece.size - at < chunk ? piece.size - at : chunk;
    const uint8_t* bytes = p + at;
    if (piece.fill) {
      piece.fill(piece.context, at, made.data(), n);
      bytes = made.data();
    }
    if (!file.WriteExact(bytes, n)) return false;
    behind.Written(*done += n);
  }
  return true;
}

// The file being written, while its proofs examine it under its temporary
// name: their messages name the file as the host knows it (and InxShownAs
// names another file likewise).
thread_local const wchar_t* t_stagedTemporary = nullptr;
thread_local const wchar_t* t_stagedFinal = nullptr;

struct ShownAsFinal : InxShownAs {
  explicit ShownAsFinal(const platform::StagedFile& staged)
      : InxShownAs(staged.temporary(), staged.final()) {}
};

// The file is written under its temporary name and flushed; the caller
// proves it there and moves it onto its final name. A failure logs the
// system's error, removes the temporary file and leaves the final name as
// it was.
bool WritePieces(platform::StagedFile* staged, const wchar_t* path, const InxWritePiece* pieces,
                 size_t pieceCount, OperationLog* log, unsigned* status) {
  if (!staged->Create(path)) {
    if (log) {
      log->Print(L"CreateFile failed : %d", static_cast<int>(platform::LastError()));
      log->Print(L"File name : %ls", path);
    }
    staged->Discard();
    *status = kStatusOpenOrSeriesFailed;
    return false;
  }
  // A large file goes to the disk behind the writer, so that its flush
  // finds little left. The early flushes stop before the file is finished,
  // and after a failure once its error is logged, before it is removed.
  uint64_t total = 0, done = 0;
  for (size_t i = 0; i < pieceCount; ++i) total += pieces[i].size;
  WriteBehind behind(
      total, [](void* file) { static_cast<File*>(file)->WriteBack(); }, &staged->file());
  bool written = true;
  for (size_t i = 0; written && i < pieceCount; ++i)
    written = pieces[i].size == 0 || ((pieces[i].data || pieces[i].fill) &&
                                      WritePiece(staged->file(), pieces[i], behind, &done));
  if (written) {
    behind.Stop();
    written = staged->Finish();
  }
  if (!written) {
    if (log) {
      log->Print(L"WriteFile failed : %d", static_cast<int>(platform::LastError()));
      log->Print(L"File name : %ls", path);
    }
    behind.Stop();
    staged->Discard();
    *status = kStatusShortWrite;
    return false;
  }
  return true;
}

bool CommitStaged(platform::StagedFile* staged, OperationLog* log, unsigned* status) {
  if (staged->Commit()) return true;
  if (log) {
    log->Print(L"MoveFileEx failed : %d", static_cast<int>(platform::LastError()));
    log->Print(L"File name : %ls", staged->final());
  }
  staged->Discard();
  *status = kStatusShortWrite;
  return false;
}

bool Prove(const wchar_t* path, uint32_t writtenChecksum, const wchar_t* validatorName,
           InxValidator validator, bool second, OperationLog& log, unsigned* status) {
  bool valid = false;
  unsigned proofStatus = 0;
  if (!validator(path, kInxRoleWritten, writtenChecksum, &valid, &proofStatus)) {
    log.Print(second ? L"%ls 2 failed" : L"%ls failed", validatorName);
    log.Print(L"File name : %ls", InxShownName(path));
    SetStatus(status, proofStatus);
    return false;
  }
  if (!valid) {
    log.Print(second ? L"File is invalid 2 (corrupt)" : L"File is invalid (corrupt)");
    log.Print(L"File name : %ls", InxShownName(path));
    SetStatus(status, kStatusCorrupt);
    return false;
  }
  return true;
}

}  // namespace

InxShownAs::InxShownAs(const wchar_t* path, const wchar_t* shown)
    : path_(t_stagedTemporary), shown_(t_stagedFinal) {
  t_stagedTemporary = path;
  t_stagedFinal = shown;
}

InxShownAs::~InxShownAs() {
  t_stagedTemporary = path_;
  t_stagedFinal = shown_;
}

const wchar_t* InxShownName(const wchar_t* path) {
  if (t_stagedTemporary && path && std::wcscmp(path, t_stagedTemporary) == 0) return t_stagedFinal;
  return path;
}

void InxLogLengthMismatch(OperationLog& log, const wchar_t* path, uint32_t actual,
                          uint32_t expected) {
  log.Print(L"File is corrupt");
  log.Print(L"File name : %ls", InxShownName(path));
  log.Print(L"[ActualRecordCount : %lu] [ExpectedRecordCount : %lu]",
            static_cast<unsigned long>(actual), static_cast<unsigned long>(expected));
}

void InxLogChecksumMismatch(OperationLog& log, const wchar_t* path, uint32_t fileChecksum,
                            uint32_t calculated) {
  log.Print(L"File is corrupt");
  log.Print(L"File name : %ls", InxShownName(path));
  log.Print(L"[FileChecksum : %08X] [CalculatedChecksum : %08X]", fileChecksum, calculated);
}

void InxLogWrittenMismatch(OperationLog& log, const wchar_t* path, uint32_t written,
                           uint32_t fileChecksum) {
  log.Print(L"File is corrupt");
  log.Print(L"File name : %ls", InxShownName(path));
  log.Print(L"[WrittenChecksum : %08X] [FileChecksum : %08X]", written, fileChecksum);
}

void InxProofRead(const void* data, size_t size) {
  if (ProofDigest* d = tProof) {
    if (d->written)
      d->Compare(static_cast<const uint8_t*>(data), size);
    else
      d->md5.Update(data, size);
    d->read += size;
  }
}

void InxReport(uint32_t siteCode, int32_t role) {
  if (siteCode != 0 && !InxDeferReport(siteCode, role)) ReportInxCorrupt(siteCode, role);
}

namespace {

// The reader sequence, the records put into the caller's room. Its messages
// show `shownName`; without a log it writes no message and makes no report.
// `stored`, when given, receives the checksum of the records and asks for
// them in their stored form.
bool ReadInxFile(const InxFamily& family, const wchar_t* path, const wchar_t* shownName,
                 int32_t role, OperationLog* log, const InxRecordRoom& room, uint32_t* count,
                 unsigned* status, uint32_t* stored = nullptr) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !shownName || !count || !room.reserve) {
    *status = kStatusMissingArgument;
    return false;
  }
  *count = 0;
  File file;
  if (!InxOpenForRead(path, &file, status)) return false;
  InxFrameReader reader(family);
  InxCheck check;
  if (!TakeHeader(family, file, &reader, status) ||
      !TakeCountBlock(family, file, &reader, &check, status))
    return false;
  if (check.finding == InxFinding::kLengthMismatch) {
    if (log) {
      InxLogLengthMismatch(*log, shownName, check.first, check.second);
      InxReport(family.sites.readerSize, role);
    }
    *status = kStatusCorrupt;
    return false;
  }
  const uint32_t n = reader.count();
  if (n != 0) {
    // Not zero-filled: every byte is read over before the records are handed
    // on. The room stays the caller's, whatever the read finds.
    uint8_t* dest = room.reserve(room.context, n);
    if (!dest) {
      *status = kStatusOutOfMemory;
      return false;
    }
    // A large file in its stored form is summed behind the reads.
    InxSumBehind behind(family, dest, n);
    const bool aside =
        stored && size_t{n} * family.recordSize >= InxSumBehind::kMinBytes && behind.Start();
    if (!TakeRecords(family, file, dest, n, &reader, !stored, aside ? &behind : nullptr, &room)) {
      *status = kStatusShortRead;
      return false;
    }
  }
  file.Close();
  check = reader.Finish();
  if (check.finding != InxFinding::kOk) {
    if (log) {
      InxLogChecksumMismatch(*log, shownName, check.first, check.second);
      InxReport(family.sites.readerChecksum, role);
    }
    *status = kStatusCorrupt;
    return false;
  }
  *count = n;
  if (stored) *stored = reader.checksum();
  return true;
}

}  // namespace

bool InxReadFileInto(const InxFamily& family, const wchar_t* path, int32_t role, OperationLog& log,
                     const InxRecordRoom& room, uint32_t* count, unsigned* status) {
  return ReadInxFile(family, path, path, role, &log, room, count, status);
}

bool InxReadStoredInto(const InxFamily& family, const wchar_t* path, int32_t role,
                       OperationLog& log, const InxRecordRoom& room, uint32_t* count,
                       uint32_t* checksum, unsigned* status) {
  uint32_t sum = 0;
  if (!ReadInxFile(family, path, path, role, &log, room, count, status, &sum)) return false;
  if (checksum) *checksum = sum;
  return true;
}

bool InxReadFileIntoShown(const InxFamily& family, const wchar_t* path, const wchar_t* shownName,
                          int32_t role, OperationLog* log, const InxRecordRoom& room,
                          uint32_t* count, unsigned* status) {
  return ReadInxFile(family, path, shownName, role, log, room, count, status);
}

bool InxLoadFileInto(const InxFamily& family, uint32_t blockRecords, const wchar_t* path,
                     const InxRecordRoom& room, uint32_t* count, unsigned* status) {
  InxFamily loader = family;
  loader.blockRecords = blockRecords;
  return ReadInxFile(loader, path, path, kInxRoleWritten, nullptr, room, count, status);
}

bool InxOpenForRead(const wchar_t* path, File* file, unsigned* status) {
  if (file->Open(path, FileAccess::kRead, FileCreate::kOpenExisting)) return true;
  *status = kStatusOpenOrSeriesFailed;
  return false;
}

bool InxBeginValidation(const wchar_t* path, bool* valid, File* file, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !valid) {
    *status = kStatusMissingArgument;
    return false;
  }
  *valid = true;
  return InxOpenForRead(path, file, status);
}

bool InxValidateFile(const InxFamily& family, const wchar_t* path, int32_t role,
                     uint32_t writtenChecksum, OperationLog& log, bool* valid, unsigned* status) {
  File file;
  if (!InxBeginValidation(path, valid, &file, status)) return false;
  InxFrameReader reader(family);
  if (!TakeHeader(family, file, &reader, status)) return false;
  const uint32_t fileChecksum = reader.header().checksum.get();
  if (writtenChecksum != fileChecksum) {
    InxLogWrittenMismatch(log, path, writtenChecksum, fileChecksum);
    InxReport(family.sites.validatorWritten, role);
    *valid = false;
    return true;
  }
  InxCheck check;
  if (!TakeCountBlock(family, file, &reader, &check, status)) return false;
  if (check.finding == InxFinding::kLengthMismatch) {
    InxLogLengthMismatch(log, path, check.first, check.second);
    InxReport(family.sites.validatorSize, role);
    InxReport(family.sites.validatorSizeAfter, role);
    *status = kStatusCorrupt;
    return false;
  }
  const uint32_t count = reader.count();
  if (count != 0) {
    // One block of records, reused for every read: a validator keeps nothing.
    size_t capacity =
        family.blockRecords && family.blockRecords < count ? family.blockRecords : count;
    bool read = false;
    {
      OwnedArray<uint8_t> buffer;
      if (!buffer.Allocate(capacity * family.recordSize, status)) return false;
      read = TakeRecords(family, file, buffer.data(), capacity, &reader);
    }
    if (!read) {
      *status = kStatusShortRead;
      return false;
    }
  }
  file.Close();
  check = reader.Finish();
  if (check.finding != InxFinding::kOk) {
    InxLogChecksumMismatch(log, path, check.first, check.second);
    InxReport(family.sites.validatorChecksum, role);
    *status = family.validatorChecksumStatus;
    *valid = false;
  }
  return true;
}

bool InxWriteAndProve(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                      uint32_t writtenChecksum, const wchar_t* validatorName,
                      InxValidator validator, OperationLog& log, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !pieces || !validator) {
    *status = kStatusMissingArgument;
    return false;
  }
  bool handed = false;
  const bool staged = InxStageForWork(path, pieces, pieceCount, writtenChecksum, validatorName,
                                      validator, log, status, &handed);
  if (handed) return staged;
  if (InxWriteAhead* ahead = InxWriteAhead::Current())
    return ahead->Submit(path, pieces, pieceCount, writtenChecksum, validatorName, validator, log,
                         status);
  InxProvedFile file;
  return InxStageAndProve(path, pieces, pieceCount, writtenChecksum, validatorName, validator, log,
                          status, &file) &&
         InxCommitProved(&file, path, writtenChecksum, validatorName, validator, log, status);
}

bool InxStageAndProve(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                      uint32_t writtenChecksum, const wchar_t* validatorName,
                      InxValidator validator, OperationLog& log, unsigned* status,
                      InxProvedFile* out) {
  platform::StagedFile& staged = out->staged;
  uint64_t written = 0;
  for (size_t i = 0; i < pieceCount; ++i) written += pieces[i].size;
  out->written = written;
  // A large file is digested from its pieces while it is written and
  // proved; the proof compares what it reads back with the same pieces.
  const bool beside = written >= kInxProofDigestAheadFrom;
  std::unique_ptr<PieceDigest> besideDigest;
  if (beside) besideDigest.reset(new (std::nothrow) PieceDigest(pieces, pieceCount));
  if (!WritePieces(&staged, path, pieces, pieceCount, &log, status)) return false;
  {
    // The proofs examine the file under its temporary name; their messages
    // and the fingerprint name it as the host knows it.
    ShownAsFinal shown(staged);
    // Guarded from before the first proof until the move, shared for
    // reading alone: no one can write, truncate or delete the file in
    // between, so a second proof would read the bytes the first one read and
    // judge them the same way; it is not run again. Where the guard cannot be
    // had, it runs.
    platform::File& guard = out->guard;
    out->guarded = guard.Open(staged.temporary(), FileAccess::kRead, FileCreate::kOpenExisting,
                              platform::FileShare::kGuard);
    // The first proof reads the whole file back; what it read is digested on
    // the way (or, for a large file, found byte for byte the pieces digested
    // beside the write), so the fingerprint (and the component check after
    // the merge) need not read the file again. A validator that stops early,
    // or does not pass on what it reads, or a byte read back that is not the
    // pieces' byte, leaves the fingerprint to digest the file itself.
    ProofDigest digest(pieces, pieceCount, besideDigest != nullptr);
    tProof = &digest;
    bool proved =
        Prove(staged.temporary(), writtenChecksum, validatorName, validator, false, log, status);
    tProof = nullptr;
    if (!proved) {
      guard.Close();
      staged.Discard();
      return false;
    }
    if (digest.written) {
      // Every byte read back is the pieces' byte, so the pieces' digest is
      // the digest of what was read. Where the digest has not come to the
      // end yet and the guard keeps the file as the proof read it, it takes
      // the rest from the file, whose bytes are now known to be the
      // pieces'; the pieces' memory can go while it finishes.
      out->digested = digest.read == written && digest.same && digest.expected.empty() &&
                      digest.written->Next().empty() && !digest.written->failed();
      if (out->digested && out->guarded) {
        besideDigest->TakeRestFrom(staged.temporary());
        ReleasePieces(pieces, pieceCount);
      }
      out->digested = out->digested && besideDigest->Final(out->digest);
    } else {
      out->digested = digest.read == written;
      if (out->digested) digest.md5.Final(out->digest);
    }
  }
  return true;
}

bool InxCommitProved(InxProvedFile* file, const wchar_t* path, uint32_t writtenChecksum,
                     const wchar_t* validatorName, InxValidator validator, OperationLog& log,
                     unsigned* status) {
  platform::StagedFile& staged = file->staged;
  {
    ShownAsFinal shown(staged);
    if (file->digested)
      RecordFingerprintOf(path, file->written, file->digest);
    else
      RecordFingerprintAs(staged.temporary(), path);
    if (!file->guarded &&
        !Prove(staged.temporary(), writtenChecksum, validatorName, validator, true, log, status))
      return false;
  }
  file->guard.Close();
  return CommitStaged(&staged, &log, status);
}

bool InxWritePlain(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                   unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!path || (pieceCount != 0 && !pieces)) {
    *status = kStatusMissingArgument;
    return false;
  }
  // The component merges log nothing of their own; a failed write is told
  // by its status alone.
  platform::StagedFile staged;
  return WritePieces(&staged, path, pieces, pieceCount, nullptr, status) &&
         CommitStaged(&staged, nullptr, status);
}

bool InxCreateZeroFile(const InxFamily& family, const wchar_t* path, InxValidator validator,
                       OperationLog& log, unsigned* status) {
  uint8_t head[64] = {};
  uint8_t countBlock[64] = {};
  if (family.headerLength > sizeof head || family.countBlockLength > sizeof countBlock) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  InxHeader header = InxMakeHeader(family, 0);
  std::memcpy(head, &header, sizeof header);
  const InxWritePiece pieces[] = {{head, family.headerLength, 0},
                                  {countBlock, family.countBlockLength, 0}};
  return InxWriteAndProve(path, pieces, 2, 0, family.validatorName, validator, log, status);
}

uint32_t InxStepFilePath(const wchar_t* folder, const wchar_t* pattern, uint32_t major,
                         uint32_t minor, wchar_t* path) {
  wchar_t name[kPathCapacity];
  if (!pattern ||
      StrFormat(name, kPathCapacity, pattern, static_cast<int>(major), static_cast<int>(minor)) < 0)
    return kStatusNameOrEqualVersions;
  if (!PathJoin(folder, name, path, kPathCapacity)) return kStatusPathOrNewerInstalled;
  return kStatusOk;
}

uint32_t InxPartFilePath(const wchar_t* folder, const wchar_t* pattern, uint32_t partNumber,
                         wchar_t* path) {
  // The pattern's one conversion takes the first number; the second is not
  // read.
  return InxStepFilePath(folder, pattern, partNumber, 0, path);
}

bool InxForEachStepFile(const UpdateSeriesList* series, uint32_t baseMajor, uint32_t baseMinor,
                        const wchar_t* pattern, const wchar_t* folder, bool consume,
                        InxStepVisitor visit, void* context, unsigned* status) {
  for (const UpdateSeriesList* node = series; node; node = node->next) {
    if (node->kind != kKindApply || !VersionAtLeast(node->Major, node->Minor, baseMajor, baseMinor))
      continue;
    wchar_t path[kPathCapacity];
    uint32_t failed = InxStepFilePath(folder, pattern, node->Major, node->Minor, path);
    if (failed != kStatusOk) {
      *status = failed;
      return false;
    }
    if (!visit(path, context, status)) return false;
    if (!consume) continue;
    // A downloaded file is consumed once its records are in memory; it is
    // deleted when the whole call has succeeded.
    ConsumeInput(path);
  }
  return true;
}

}  // namespace vorq
