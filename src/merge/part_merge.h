#pragma once

// The family step of a signature update for a family kept as part files,
// over files: every applicable incremental file read and deleted, its
// records sorted once as pointers, the new and the installed meta index read,
// and the walk of part_merge_core.h run with the family's part operations.
// A family gives a policy:
//   using Record;                                    its in-memory record
//   static uint32_t Key(const Record&), Id(const Record&);
//   static bool ReadStep(const wchar_t* path, void*, InxData<Record>* out, unsigned* status);
//       a downloaded incremental file (role 2) as an array of Records
//   Policy(productFolder, updateFolder, desc, status) and the part operations
//       that WalkPartMetas asks for.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "catalogue/update_version.h"
#include "common/owned_array.h"
#include "common/status.h"
#include "inx/apex_index.h"
#include "inx/family_desc.h"
#include "inx/inx_file.h"
#include "inx/inx_write_ahead.h"
#include "merge/part_merge_core.h"
#include "platform/file.h"

namespace vorq {

// What every family's part policy holds: the merge's folders, descriptor
// and status, and the part files named by the descriptor's pattern.
class PartFiles {
 public:
  PartFiles(const wchar_t* productFolder, const wchar_t* updateFolder,
            const InxFamilyPartDesc* desc, unsigned* status)
      : productFolder_(productFolder), updateFolder_(updateFolder), desc_(desc), status_(status) {}

 protected:
  // The part of `meta` in `folder`; false with 1004 or 1003.
  bool PartPath(const wchar_t* folder, const ApexMetaRecord& meta, wchar_t* path) {
    uint32_t failed = InxPartFilePath(folder, desc_->partFilePattern, meta.partNumber.get(), path);
    if (failed == kStatusOk) return true;
    *status_ = failed;
    return false;
  }
  // The part of `meta` created empty in updateFolder by the family's creator.
  bool CreateZeroPart(const ApexMetaRecord& meta, bool (*create)(const wchar_t*, unsigned*)) {
    wchar_t path[kPathCapacity];
    return PartPath(updateFolder_, meta, path) && create(path, status_);
  }

  const wchar_t* productFolder_;
  const wchar_t* updateFolder_;
  const InxFamilyPartDesc* desc_;
  unsigned* status_;
};

// What a failed part writer leaves as the status: its own, or 1007 whatever
// it set.
enum class PartWriteFailure { kWriterStatus, kOutOfMemory };

// One part's records as its file is written from them: the slots, how many
// are used, and the file's path. The arrays are kept from one part to the
// next, so that their memory is mapped once.
template <typename Slot>
struct GatheredPart {
  OwnedArray<Slot> slots;
  uint32_t count = 0;
  wchar_t path[kPathCapacity] = {};
};

// Gathers the part of `shares->meta` into `out`: the arguments checked
// (1000), the records of GatherPartRecords (slots made by `take`; 1007)
// sorted by `less` (GatherPartRecordsInOrder finds the same order without a
// sort where it is the only one), and the part's path in updateFolder named
// by the meta record's part number (1004, 1003). `items` is sorted by id in
// place.
template <typename Slot, typename Record, typename Take, typename IdOf, typename Less>
bool GatherPart(const wchar_t* productFolder, const wchar_t* updateFolder,
                const InxFamilyPartDesc* desc, const PartShares<Record>* shares, Take take,
                IdOf idOf, Less less, GatheredPart<Slot>* out, unsigned* status) {
  if (!productFolder || !updateFolder || !desc || !shares || !shares->meta || !status || !out ||
      (!shares->installed && shares->installedCount) || (!shares->fresh && shares->freshCount) ||
      (!shares->items && shares->itemCount)) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  const PartShares<Record>& s = *shares;
  const uint64_t most = uint64_t{s.installedCount} + s.freshCount;
  OwnedArray<Slot>& slots = out->slots;
  if (!slots.Reserve(static_cast<size_t>(most))) {
    *status = kStatusOutOfMemory;
    return false;
  }
  // Where the gathered records can be in one order only, it is found by
  // merging the two ordered runs; otherwise they are sorted.
  size_t count = 0;
  if (!GatherPartRecordsInOrder(s.installed, s.installedCount, s.fresh, s.freshCount, s.items,
                                s.itemCount, slots.data(), take, idOf, less, &count)) {
    count = GatherPartRecords(s.installed, s.installedCount, s.fresh, s.freshCount, s.items,
                              s.itemCount, slots.data(), take, idOf);
    ContractSort(slots.data(), count, less);
  }
  out->count = static_cast<uint32_t>(count);
  uint32_t failed =
      InxPartFilePath(updateFolder, desc->partFilePattern, s.meta->partNumber.get(), out->path);
  if (failed != kStatusOk) {
    *status = failed;
    return false;
  }
  return true;
}

// Runs a part's `write(status)`: a file written ahead that fails later
// fails with this writer's status, and a failed write leaves the status
// `onFailedWrite` says.
template <typename Write>
bool WriteGathered(PartWriteFailure onFailedWrite, Write write, unsigned* status) {
  bool ok;
  {
    InxWriteAhead::FailureStatus failure(
        onFailedWrite == PartWriteFailure::kOutOfMemory ? unsigned{kStatusOutOfMemory} : 0u);
    ok = write(status);
  }
  if (!ok && onFailedWrite == PartWriteFailure::kOutOfMemory) *status = kStatusOutOfMemory;
  return ok;
}

// A family writes a part in three steps, given by its policy:
//   struct Room;               a GatheredPart of its slots, and its encoding
//   static constexpr PartWriteFailure kOnFailedWrite;
//   bool Gather(const PartShares<Record>&, Room*, unsigned* status) const;
//       GatherPart, on any thread
//   static bool Encode(Room*, unsigned* status);      the file's bytes made
//       from the slots (which it may change), on any thread, touching
//       nothing but the room and the records the slots name
//   static bool Write(Room*, unsigned* status);       the encoded file written
// Writes one part now, in `room`.
template <typename Policy>
bool WritePartNow(Policy& family, const PartShares<typename Policy::Record>* shares,
                  typename Policy::Room* room, unsigned* status) {
  if (!shares) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  if (!family.Gather(*shares, room, status)) return false;
  return WriteGathered(
      Policy::kOnFailedWrite,
      [room](unsigned* st) { return Policy::Encode(room, st) && Policy::Write(room, st); }, status);
}

// The family's part operations for the walk, each installed part read on a
// worker a few parts before the walk takes it, and each new part encoded on
// a worker while the walk gathers the next ones.
//
// Which parts the walk reads, and in which order, is known before it
// starts: the same walk run over the metas alone, with nothing read or
// written. A read's messages and reports are told when the walk takes the
// part, where a walk reading in turn would have made them; a part read ahead
// that the walk never reaches (it stopped before) is dropped with everything
// it said.
//
// A new part is gathered and encoded on a worker, and its file handed on to
// be written in the order of the walk, before anything that a file written
// earlier must come before: a message or report of a read, a read that
// failed, a part created empty, the end of the walk. Gathering and encoding
// touch nothing outside memory, so that a walk writing each part as it comes
// would have done the same. A part whose gathering, encoding or hand-over
// fails ends the walk with its status; the parts after it are never written.
template <typename Policy>
class PartReadAhead {
 public:
  using Record = typename Policy::Record;
  static uint32_t Key(const Record& r) { return Policy::Key(r); }

  PartReadAhead(Policy& family, const wchar_t* productFolder, const wchar_t* updateFolder,
                const InxFamilyPartDesc* desc, unsigned* status, InxWorkerPool* pool)
      : family_(family),
        status_(status),
        readers_(false, std::min(kAhead, pool ? pool->threads() : 0)),
        encoders_(false, std::min(kBehind, pool ? pool->threads() : 0)),
        slots_{{productFolder, updateFolder, desc}, {productFolder, updateFolder, desc},
               {productFolder, updateFolder, desc}, {productFolder, updateFolder, desc},
               {productFolder, updateFolder, desc}, {productFolder, updateFolder, desc},
               {productFolder, updateFolder, desc}} {}
  ~PartReadAhead() {
    DropWrites();
    StopAhead();
    for (Slot& s : slots_) s.reader.ReleasePart();
  }
  PartReadAhead(const PartReadAhead&) = delete;
  PartReadAhead& operator=(const PartReadAhead&) = delete;

  // Finds the parts the walk will read and starts reading the first. Where
  // the installed parts lie in updateFolder itself, a part could be read
  // after a new part of its number replaced it: then nothing is read ahead.
  void Plan(const PartWalkInput<Record>& walk, const wchar_t* productFolder,
            const wchar_t* updateFolder) {
    wchar_t a[kPathCapacity], b[kPathCapacity];
    if (!walk.hasParts || !platform::FolderIdentity(productFolder, a, kPathCapacity) ||
        !platform::FolderIdentity(updateFolder, b, kPathCapacity) || std::wcscmp(a, b) == 0 ||
        !reads_.Allocate(walk.installedCount))
      return;
    Recorder recorder{reads_.data(), walk.installedCount};
    WalkPartMetas(walk, recorder);
    planned_ = recorder.count;
    StartNext();
  }

  bool CreateZero(const ApexMetaRecord& meta) { return FlushWrites() && family_.CreateZero(meta); }
  bool WritePart(const PartShares<Record>& shares) {
    if (writeCount_ == kBehind && !FlushOldest()) return false;
    WriteJob& job = writes_[(writeFirst_ + writeCount_) % kBehind];
    // The walk gives the next range's exclusions in the same room: the job
    // keeps its own.
    if (!job.items.Reserve(shares.itemCount)) {
      if (!FlushWrites()) return false;
      return WritePartNow(family_, &shares, &job.room, status_);
    }
    job.shares = shares;
    if (shares.itemCount != 0) {
      std::memcpy(job.items.data(), shares.items, size_t{shares.itemCount} * sizeof(ApxxItem));
      job.shares.items = job.items.data();
    }
    job.family = &family_;
    job.part = current_;
    job.queued = encoders_.Start(&job);
    if (!job.queued) job.run(&job);
    ++writeCount_;
    return true;
  }
  // Every part still pending written; false with the status of the one that
  // failed.
  bool FinishWrites() { return FlushWrites(); }

  bool ReadPart(const ApexMetaRecord& meta, const Record** records, uint32_t* count) {
    Slot* s = aheadCount_ != 0 && ahead_[0]->meta == &meta ? ahead_[0] : nullptr;
    if (s) {
      for (size_t i = 1; i < aheadCount_; ++i) ahead_[i - 1] = ahead_[i];
      --aheadCount_;
      if (s->queued) readers_.Wait(s);
      s->queued = false;
      current_ = s;
      StartNext();
      if ((!s->ok || !s->held.empty()) && !FlushWrites()) return false;
    } else {
      // Not the part planned next: nothing more is read ahead, and this one
      // is read here, as the walk asks, after the parts before it.
      if (!FlushWrites()) return false;
      StopAhead();
      s = Free();
      if (!s) return false;
      s->meta = &meta;
      s->status = kStatusOk;
      s->ok = s->reader.ReadPart(meta, &s->records, &s->count);
      s->held.Clear();
      current_ = s;
    }
    s->held.Tell();
    s->held.Clear();
    *status_ = s->status;
    if (!s->ok) return false;
    *records = s->records;
    *count = s->count;
    return true;
  }
  // A part whose records a pending write still names is kept until that
  // write is handed on.
  void ReleasePart() {
    if (current_ && !Named(current_)) current_->reader.ReleasePart();
    if (current_) current_->kept = Named(current_);
    current_ = nullptr;
  }

 private:
  // Parts read ahead of the one the walk works on, and parts encoded before
  // they are handed on.
  static constexpr size_t kAhead = 4;
  static constexpr size_t kBehind = 2;

  struct Slot : InxWorkerPool::Task {
    Slot(const wchar_t* productFolder, const wchar_t* updateFolder, const InxFamilyPartDesc* desc)
        : reader(productFolder, updateFolder, desc, &status) {
      run = [](InxWorkerPool::Task* task) {
        auto* slot = static_cast<Slot*>(task);
        slot->held.Capture(
            [](void* context) {
              auto* x = static_cast<Slot*>(context);
              x->ok = x->reader.ReadPart(*x->meta, &x->records, &x->count);
            },
            slot);
      };
    }
    unsigned status = kStatusOk;
    Policy reader;
    const ApexMetaRecord* meta = nullptr;
    const Record* records = nullptr;
    uint32_t count = 0;
    bool ok = false;
    bool queued = false;
    bool kept = false;  // released by the walk, named by a pending write
    InxHeldOutput held;
  };
  // One part gathered and encoded, not yet handed on.
  struct WriteJob : InxWorkerPool::Task {
    WriteJob() {
      run = [](InxWorkerPool::Task* task) {
        auto* job = static_cast<WriteJob*>(task);
        job->gathered = job->family->Gather(job->shares, &job->room, &job->gatherStatus);
        job->encodeStatus = kStatusOk;
        job->encoded = job->gathered && Policy::Encode(&job->room, &job->encodeStatus);
      };
    }
    const Policy* family = nullptr;
    PartShares<Record> shares;
    OwnedArray<ApxxItem> items;
    typename Policy::Room room;
    const Slot* part = nullptr;  // the installed part the shares name
    unsigned gatherStatus = kStatusOk, encodeStatus = kStatusOk;
    bool gathered = false, encoded = false;
    bool queued = false;
  };
  // The walk over the metas alone: the installed metas it reads, in order.
  struct Recorder {
    using Record = typename Policy::Record;
    static uint32_t Key(const Record& r) { return Policy::Key(r); }
    const ApexMetaRecord** reads;
    size_t room;
    size_t count = 0;
    bool CreateZero(const ApexMetaRecord&) { return true; }
    bool ReadPart(const ApexMetaRecord& meta, const Record** records, uint32_t* n) {
      if (count < room) reads[count++] = &meta;
      *records = nullptr;
      *n = 0;
      return true;
    }
    void ReleasePart() {}
    bool WritePart(const PartShares<Record>&) { return true; }
  };

  // An encoded part's file, written from the room's own bytes: handed to
  // the write-ahead scope with them, so that nothing is copied here.
  struct EncodedPart : InxAheadWork {
    typename Policy::Room room;
    bool Run(unsigned* status) override { return Policy::Write(&room, status); }
  };
  static bool HandOver(typename Policy::Room* room, unsigned* status) {
    InxWriteAhead* ahead = InxWriteAhead::Current();
    EncodedPart* work = ahead ? new (std::nothrow) EncodedPart : nullptr;
    if (!work) return Policy::Write(room, status);
    work->room = std::move(*room);
    OperationLog log(L"PartMergeInx");
    return ahead->SubmitWork(work, log, status);
  }

  bool Named(const Slot* s) const {
    for (size_t i = 0; i < writeCount_; ++i)
      if (writes_[(writeFirst_ + i) % kBehind].part == s) return true;
    return false;
  }
  // The oldest pending part, waited for and handed on.
  bool FlushOldest() {
    WriteJob& job = writes_[writeFirst_];
    if (job.queued) encoders_.Wait(&job);
    job.queued = false;
    writeFirst_ = (writeFirst_ + 1) % kBehind;
    --writeCount_;
    if (!job.gathered) *status_ = job.gatherStatus;
    const bool ok = job.gathered && WriteGathered(
                                        Policy::kOnFailedWrite,
                                        [&job](unsigned* st) {
                                          if (job.encoded) return HandOver(&job.room, st);
                                          *st = job.encodeStatus;
                                          return false;
                                        },
                                        status_);
    ReleaseKept();
    if (!ok) DropWrites();
    return ok;
  }
  bool FlushWrites() {
    while (writeCount_ != 0)
      if (!FlushOldest()) return false;
    return true;
  }
  // The pending parts forgotten, never handed on.
  void DropWrites() {
    for (; writeCount_ != 0; --writeCount_, writeFirst_ = (writeFirst_ + 1) % kBehind) {
      WriteJob& job = writes_[writeFirst_];
      if (job.queued && !encoders_.Cancel(&job)) encoders_.Wait(&job);
      job.queued = false;
    }
    ReleaseKept();
  }
  void ReleaseKept() {
    for (Slot& s : slots_) {
      if (!s.kept || Named(&s)) continue;
      s.kept = false;
      s.reader.ReleasePart();
    }
  }

  Slot* Free() {
    for (Slot& s : slots_) {
      bool taken = &s == current_ || s.kept;
      for (size_t i = 0; i < aheadCount_; ++i) taken = taken || &s == ahead_[i];
      if (!taken) return &s;
    }
    return nullptr;
  }
  // The next planned parts, each read on a worker (or here, where no worker
  // can be had, its messages kept all the same).
  void StartNext() {
    while (next_ < planned_ && aheadCount_ < kAhead) {
      Slot* s = Free();
      if (!s) return;
      s->reader.ReleasePart();
      s->held.Clear();
      s->meta = reads_[next_++];
      s->status = kStatusOk;
      s->queued = readers_.Start(s);
      if (!s->queued) s->run(s);
      ahead_[aheadCount_++] = s;
    }
  }
  // Every read ahead ended and dropped, and none started again.
  void StopAhead() {
    planned_ = next_;
    for (size_t i = 0; i < aheadCount_; ++i) {
      Slot* s = ahead_[i];
      if (s->queued && !readers_.Cancel(s)) readers_.Wait(s);
      s->queued = false;
      s->reader.ReleasePart();
    }
    aheadCount_ = 0;
  }

  Policy& family_;
  unsigned* status_;
  // The parts are read, gathered and encoded on threads of their own,
  // beside the workers that write the files (as many as those may have).
  InxWorkerPool readers_, encoders_;
  Slot slots_[kAhead + 1 + kBehind];
  OwnedArray<const ApexMetaRecord*> reads_;
  size_t planned_ = 0, next_ = 0;
  Slot* ahead_[kAhead] = {};
  size_t aheadCount_ = 0;
  Slot* current_ = nullptr;
  WriteJob writes_[kBehind];
  size_t writeFirst_ = 0, writeCount_ = 0;
};

template <typename Policy>
bool PartMergeInx(uint32_t updateId, const UpdateSeriesList* series, const wchar_t* productFolder,
                  const wchar_t* downloadFolder, const wchar_t* updateFolder,
                  const InxFamilyPartDesc* desc, const ApxxItem* items, uint32_t itemCount,
                  unsigned* status) {
  using Record = typename Policy::Record;
  if (!series || !productFolder || !downloadFolder || !updateFolder || !desc || !status ||
      (!items && itemCount != 0)) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  InxDataList<Record> list;
  OwnedArray<const Record*> fresh;
  OwnedArray<ApexMetaRecord> metas, installed;
  OwnedArray<ApxxItem> scratch;
  // A meta reader's records, which are ours whether it succeeds or not.
  auto readMetas = [&](const wchar_t* folder, int32_t role, uint32_t* count,
                       OwnedArray<ApexMetaRecord>* out) {
    ApexMetaRecord* records = nullptr;
    bool read = ApexGetMetaInxData(folder, desc->metaIndexName, role, desc->familySet, count,
                                   &records, status);
    out->Adopt(records, *count);
    return read;
  };
  auto fail = [status](uint32_t code) {
    *status = code;
    return false;
  };
  if (!InxReadStepFiles<Record>(series, desc->baseMajor, desc->baseMinor, desc->incrementalPattern,
                                updateFolder, Policy::ReadStep, nullptr, &list, status))
    return false;

  uint64_t freshCount = 0;
  for (const InxData<Record>* d = list.head.get(); d; d = d->next.get())
    freshCount += d->recordCount();
  if (freshCount > UINT32_MAX || !fresh.Allocate(static_cast<size_t>(freshCount)))
    return fail(kStatusOutOfMemory);
  if (freshCount) {
    size_t at = 0;
    for (const InxData<Record>* d = list.head.get(); d; d = d->next.get())
      for (const Record& r : d->records) fresh[at++] = &r;
    ContractSort(fresh.data(), fresh.size(), [](const Record* a, const Record* b) {
      uint32_t ka = Policy::Key(*a), kb = Policy::Key(*b);
      return ka != kb ? ka < kb : Policy::Id(*a) < Policy::Id(*b);
    });
  }

  uint32_t metaCount = 0;
  if (!readMetas(updateFolder, kInxRoleDownloaded, &metaCount, &metas)) return false;
  if (metaCount == 0) return false;
  uint32_t reached = 0;
  if (!IsInstalledVersionAtLeast(updateId, productFolder, updateFolder, desc->baseMajor,
                                 desc->baseMinor, &reached, status))
    return false;
  uint32_t installedCount = 1;
  ApexMetaRecord madeUp;
  const ApexMetaRecord* installedMetas = &madeUp;
  if (reached) {
    if (!readMetas(productFolder, kInxRoleInstalled, &installedCount, &installed)) return false;
    installedMetas = installed.data();
  } else {
    // Without installed parts the installation is one range over the whole
    // new run.
    madeUp = metas[0];
    madeUp.lastRangeKey = metas[metaCount - 1].lastRangeKey.get();
  }
  if (installedCount == 0) return false;
  if (!scratch.Allocate(itemCount)) return fail(kStatusOutOfMemory);

  Policy family(productFolder, updateFolder, desc, status);
  PartWalkInput<Record> walk;
  walk.installed = installedMetas;
  walk.installedCount = installedCount;
  walk.metas = metas.data();
  walk.metaCount = metaCount;
  walk.fresh = fresh.data();
  walk.freshCount = static_cast<uint32_t>(freshCount);
  walk.items = items;
  walk.itemCount = itemCount;
  walk.scratch = scratch.data();
  walk.hasParts = reached != 0;
  // The parts are written ahead: each one's write and proof overlap the
  // record work of the next ones, while fingerprints, moves and messages
  // keep the order of the walk. A part that failed ends the family with its
  // status, before anything the walk did after it.
  InxWriteAhead ahead;
  PartReadAhead<Policy> parts(family, productFolder, updateFolder, desc, status, ahead.pool());
  parts.Plan(walk, productFolder, updateFolder);
  PartWalkResult walked = WalkPartMetas(walk, parts);
  if (!parts.FinishWrites()) walked = PartWalkResult::kFailed;
  // A disagreement of the metas has no status of its own.
  if (walked == PartWalkResult::kMismatch) *status = kStatusOk;
  if (!ahead.Finish(status)) return false;
  return walked == PartWalkResult::kDone;
}

}  // namespace vorq
