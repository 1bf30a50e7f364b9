#include "merge/gn_merge.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "catalogue/update_version.h"
#include "common/log.h"
#include "common/owned_array.h"
#include "common/report.h"
#include "common/status.h"
#include "common/text.h"
#include "common/workers.h"
#include "inx/gn_index.h"
#include "inx/inx_file.h"
#include "inx/inx_write_ahead.h"
#include "merge/gn_merge_core.h"
#include "merge/merge_update.h"
#include "platform/file.h"

namespace vorq {
namespace {

// Site code of the corruption report when the installed index cannot be
// copied into updateFolder.
constexpr uint32_t kSiteGnCopyFailed = 116;

// The share of the checksum of one record in its stored form.
uint32_t StoredShare(const GnRecord& stored) {
  return InxSumRecords(reinterpret_cast<const uint8_t*>(&stored), 1, sizeof stored,
                       kGnFamily.exempt);
}

// The checksum share of the records that `dropped` names (n entries). They
// lie anywhere among the records, so each is fetched well before it is
// summed.
uint32_t SumDroppedShare(const GnRecord* records, const GnOrderEntry* dropped, size_t n) {
  constexpr size_t kAhead = 16;
  uint32_t share = 0;
  for (size_t i = 0; i < n && i < kAhead; ++i)
    __builtin_prefetch(records + GnOrderPosition(dropped[i]));
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(records + GnOrderPosition(dropped[i + kAhead]));
    share += StoredShare(records[GnOrderPosition(dropped[i])]);
  }
  return share;
}

// The same share; many dropped records are summed in pieces on up to
// kDroppedWorkers threads, the calling thread among them. The share is a
// sum, which the order of its parts does not change. More threads gain
// little here, and each holds memory of its own.
constexpr unsigned kDroppedWorkers = 4;
uint32_t DroppedShare(const GnRecord* records, const GnOrderEntry* dropped, size_t n) {
  if (n < kGnDroppedOnWorkersFrom) return SumDroppedShare(records, dropped, n);
  const size_t pieces = (n + kGnDroppedPiece - 1) / kGnDroppedPiece;
  std::atomic<size_t> next{0};
  std::atomic<uint32_t> share{0};
  RunBeside(
      WorkerLimit() < kDroppedWorkers ? WorkerLimit() : kDroppedWorkers,
      [&] {
        uint32_t mine = 0;
        for (size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
          const size_t from = p * kGnDroppedPiece;
          mine += SumDroppedShare(records, dropped + from,
                                  n - from < kGnDroppedPiece ? n - from : kGnDroppedPiece);
        }
        share.fetch_add(mine, std::memory_order_relaxed);
      },
      [&] { return next.load(std::memory_order_relaxed) < pieces; });
  return share.load(std::memory_order_relaxed);
}

// The sorted union of the records, without duplicate keys, written to the
// file. The records are plain, or with `storedChecksum` in their stored form
// (as the merge reads them) with that checksum. The records are not moved:
// the sort orders compact entries, and the writer gathers the stored records
// in that order. The checksum is a sum, which the order does not change: it
// is every record's, less the dropped ones' share. The order is made in
// `room` when it holds total + 1 entries (its pages mapped ahead), otherwise
// in memory of its own. With `owner`, the array that holds the records, the
// records and the order are let go as soon as the writer reads them no more
// (a large file's digest then ends from the file itself).
bool WriteSortedUnion(const wchar_t* path, GnRecord* records, uint32_t total,
                      const uint32_t* storedChecksum, unsigned* status,
                      OwnedArray<GnOrderEntry>* room = nullptr,
                      OwnedArray<GnRecord>* owner = nullptr) {
  auto* bytes = reinterpret_cast<uint8_t*>(records);
  OwnedArray<GnOrderEntry> own;
  OwnedArray<GnOrderEntry>& order = room && room->size() > total ? *room : own;
  if (total < 2 || (order.size() <= total && !order.Allocate(size_t{total} + 1))) {
    // Without room for the order the records are sorted where they lie:
    // slower, the same bytes.
    if (storedChecksum) InxDecodeRecords(bytes, total, sizeof(GnRecord), kGnFamily.exempt);
    auto kept = static_cast<uint32_t>(GnSortUnique(records, total));
    GnCountBlock block = GnMakeCountBlock(records, kept);
    uint32_t checksum = InxEncodeArea(kGnFamily, bytes, kept);
    InxHeader header = InxMakeHeader(kGnFamily, checksum);
    return GnWriteInx(path, &header, &block, kept ? records : nullptr, status);
  }
  uint32_t checksum = storedChecksum ? *storedChecksum : InxEncodeArea(kGnFamily, bytes, total);
  auto kept = static_cast<uint32_t>(GnMergeOrder(records, total, order.data(), true));
  checksum -= DroppedShare(records, order.data() + kept, total - kept);
  GnCountBlock block = GnMakeCountBlockFromOrder(order.data(), kept);
  InxHeader header = InxMakeHeader(kGnFamily, checksum);
  struct Arrays {
    OwnedArray<GnOrderEntry>* order;
    OwnedArray<GnRecord>* records;
  } arrays{&order, owner};
  auto release = [](void* context) {
    auto* a = static_cast<Arrays*>(context);
    a->order->reset();
    a->records->reset();
  };
  return GnWriteInxInOrder(path, &header, &block, records, order.data(), status,
                           owner ? +release : nullptr, &arrays);
}

// Threads that map the order's pages while the reads go on: enough to be
// done before the last file is read, few enough to leave the reads theirs.
constexpr unsigned kOrderMappers = 2;

// Every record of the merge in one array, in its stored form: each file is
// read straight to its tail, and its checksum added to theirs. It is sized up front from the files'
// lengths, and grows only when a file holds more than its length promised.
struct GnRecordArray {
  OwnedArray<GnRecord> records;  // its size is the room; `count` are filled
  uint32_t count = 0;
  uint32_t checksum = 0;
  int32_t role = kInxRoleDownloaded;
  // The room for the sort's order, one entry past the records' room (empty
  // when it could not be had: the sort then takes its own).
  OwnedArray<GnOrderEntry> order;
  // Map the pages of the new room ahead of the reads, and those of the
  // order beside them, so that neither waits on the system once filled;
  // they go before the arrays do.
  PageMapper mapper;
  PageMapper orderMapper;

  GnRecordArray() = default;
  // Takes the arrays over; the mapping of either room ends first, so that
  // no worker touches memory that may go.
  GnRecordArray& operator=(GnRecordArray&& other) noexcept {
    Stop();
    other.EndMapping();
    records = std::move(other.records);
    order = std::move(other.order);
    count = other.count;
    checksum = other.checksum;
    role = other.role;
    return *this;
  }
  void Stop() {
    mapper.Stop();
    orderMapper.Stop();
  }
  // Once every record is read: the order's pages are mapped to the end
  // (this thread helps), and no worker is left on either array.
  void EndMapping() {
    mapper.Stop();
    orderMapper.Ready(order.data() + order.size());
    orderMapper.Stop();
  }

  void Reserve(uint64_t want) {
    const size_t had = records.size();
    if (want <= had || want > UINT32_MAX) return;
    mapper.Stop();  // the growth may move the records
    // A failed growth keeps what was read; the reader then finds no room.
    if (!records.Resize(static_cast<size_t>(want))) return;
    // The reads fill the new room one block after the other; its pages are
    // mapped side by side ahead of them.
    mapper.Start(records.data() + had, (records.size() - had) * sizeof(GnRecord));
    // The order has no content yet: a new room replaces it.
    orderMapper.Stop();
    order.reset();
    if (order.Allocate(records.size() + 1))
      orderMapper.Start(order.data(), order.size() * sizeof(GnOrderEntry), kOrderMappers);
  }
  static uint8_t* Room(void* context, uint32_t n) {
    auto* a = static_cast<GnRecordArray*>(context);
    a->Reserve(uint64_t{a->count} + n);
    if (uint64_t{a->count} + n > a->records.size()) return nullptr;
    return reinterpret_cast<uint8_t*>(a->records.data() + a->count);
  }
  static void Ready(void* context, const uint8_t* end) {
    static_cast<GnRecordArray*>(context)->mapper.Ready(end);
  }
  bool Read(const wchar_t* path, unsigned* status) {
    uint32_t n = 0, sum = 0;
    if (!GnGetInxStoredInto(path, role, InxRecordRoom{this, Room, Ready}, &n, &sum, status))
      return false;
    count += n;
    checksum += sum;
    if (count == records.size()) mapper.Stop();  // the room is full: nothing left to map
    return true;
  }
};

// The sorted union of every record read, written on a worker while the next
// families go on; the records and the order go with it.
struct SortedUnionWork : InxAheadWork {
  GnRecordArray all;
  wchar_t path[kPathCapacity] = {};
  bool Run(unsigned* status) override {
    return WriteSortedUnion(path, all.records.data(), all.count, &all.checksum, status, &all.order,
                            &all.records);
  }
};

// From this many bytes of records the union is sorted and written on a
// worker while the next families go on. A smaller one is written here: its
// records and order would stay in memory beside the next families' parts
// for a gain of a few milliseconds.
constexpr uint64_t kUnionAheadFrom = uint64_t{16} << 20;

// Writes the union, handed over when a scope takes files ahead.
bool WriteUnionOf(GnRecordArray* all, const wchar_t* path, unsigned* status) {
  InxWriteAhead* ahead = InxWriteAhead::Current();
  auto* work = ahead ? new (std::nothrow) SortedUnionWork : nullptr;
  if (!work || StrCopy(work->path, kPathCapacity, path) < 0) {
    delete work;
    all->EndMapping();
    return WriteSortedUnion(path, all->records.data(), all->count, &all->checksum, status,
                            &all->order, &all->records);
  }
  work->all = std::move(*all);
  OperationLog log(L"GnWriteInx");
  const bool here = uint64_t{work->all.count} * sizeof(GnRecord) < kUnionAheadFrom;
  return ahead->SubmitWork(work, log, status, here);
}

bool ReadStepGn(const wchar_t* path, void* context, unsigned* status) {
  return static_cast<GnRecordArray*>(context)->Read(path, status);
}

// The records a well-formed Gn file of this length holds; 0 for anything
// else, which its reader will refuse.
uint64_t RecordsByLength(const wchar_t* path) {
  uint64_t size = 0;
  constexpr uint64_t kFrame = sizeof(InxHeader) + sizeof(GnCountBlock);
  if (!platform::FileSizeFromDirectory(path, &size) || size < kFrame) return 0;
  return (size - kFrame) / sizeof(GnRecord);
}

bool AddStepRoom(const wchar_t* path, void* context, unsigned*) {
  *static_cast<uint64_t*>(context) += RecordsByLength(path);
  return true;
}

// The installed index could not be copied (or read): a failure because
// another process holds the file says nothing about the file, so only other
// failures are reported as a damaged installation.
bool CopyFailed(uint32_t error, const wchar_t* source, const wchar_t* shownTarget,
                unsigned* status) {
  OperationLog log(L"GnCheckCopyRequiredFiles");
  log.Print(L"CopyFile failed : %d", static_cast<int>(error));
  log.Print(L"Source file : %ls", source);
  log.Print(L"Target file : %ls", shownTarget);
  if (!platform::IsSharingError(error)) ReportInxCorrupt(kSiteGnCopyFailed, kInxRoleInstalled);
  *status = kStatusCopyFailed;
  return false;
}

// Copies the installed index into updateFolder, through its temporary name.
bool CopyInstalledIndex(const wchar_t* source, const wchar_t* target, unsigned* status) {
  if (platform::CopyStaged(source, target)) return true;
  return CopyFailed(platform::LastError(), source, target, status);
}

// The start of GnCheckCopyRequiredFiles: whether the installation has the
// family, and the two paths of the installed index.
bool InstalledIndexPaths(uint32_t updateId, const wchar_t* productFolder,
                         const wchar_t* updateFolder, const InxFamilyRangeDesc* desc,
                         uint32_t* reached, wchar_t* source, wchar_t* target, unsigned* status) {
  if (!productFolder || !updateFolder || !desc || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  if (!IsInstalledVersionAtLeast(updateId, productFolder, updateFolder, desc->baseMajor,
                                 desc->baseMinor, reached, status))
    return false;
  if (!desc->indexFileName ||
      !PathJoin(productFolder, desc->indexFileName, source, kPathCapacity) ||
      !PathJoin(updateFolder, desc->indexFileName, target, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  return true;
}

// The name under which the merge's messages show the installed index: the
// working copy it was once read from, beside the merged file's final name.
constexpr wchar_t kWorkingSuffix[] = L".vqwork";

// The installed records, read where they lie: reading changes nothing in
// productFolder, and the final name in updateFolder keeps what an earlier
// call finished until the merged file replaces it, so no copy is made. What
// would have made the copy fail (a file that cannot be opened, or a read
// that fails) fails the merge as the copy did; what the reader finds in the
// bytes it reports as it did for the copy.
bool ReadInstalledIndex(GnRecordArray* all, const wchar_t* source, const wchar_t* working,
                        unsigned* status) {
  wchar_t shown[kPathCapacity];
  if (StrCopy(shown, kPathCapacity, working) < 0 ||
      StrAppend(shown, kPathCapacity, kWorkingSuffix) < 0) {
    *status = kStatusCopyFailed;
    return false;
  }
  const uint32_t failures = platform::FileFailures();
  all->role = kInxRoleInstalled;
  bool read;
  {
    InxShownAs as(source, shown);
    read = all->Read(source, status);
  }
  if (read) return true;
  const uint32_t error = platform::LastError();
  if (*status == kStatusOpenOrSeriesFailed ||
      (*status == kStatusShortRead && platform::FileFailures() != failures))
    return CopyFailed(error, source, working, status);
  return false;
}

}  // namespace

bool GnCheckCopyRequiredFiles(uint32_t updateId, const wchar_t* productFolder,
                              const wchar_t* updateFolder, const InxFamilyRangeDesc* desc,
                              unsigned* status) {
  uint32_t reached = 0;
  wchar_t source[kPathCapacity], target[kPathCapacity];
  if (!InstalledIndexPaths(updateId, productFolder, updateFolder, desc, &reached, source, target,
                           status))
    return false;
  if (!reached) return GnCreateZeroInx(target, status);
  return CopyInstalledIndex(source, target, status);
}

bool GnWriteInxFromInxDataList(const wchar_t* path, const InxDataList<GnRecord>* list,
                               unsigned* status) {
  if (!path || !list || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  if (!list->head) return true;
  uint64_t total = 0;
  for (const InxData<GnRecord>* n = list->head.get(); n; n = n->next.get())
    total += n->recordCount();
  OwnedArray<GnRecord> records;
  // The count block holds the count in 32 bits, and the array must be
  // addressable: beyond either it is memory we cannot have.
  if (total > UINT32_MAX || !records.Allocate(static_cast<size_t>(total))) {
    *status = kStatusOutOfMemory;
    return false;
  }
  size_t at = 0;
  for (const InxData<GnRecord>* n = list->head.get(); n; n = n->next.get()) {
    if (n->records.empty()) continue;
    std::memcpy(records.data() + at, n->records.data(), n->records.size() * sizeof(GnRecord));
    at += n->records.size();
  }
  return WriteSortedUnion(path, records.data(), static_cast<uint32_t>(records.size()), nullptr,
                          status);
}

bool GnMergeInx(uint32_t updateId, const UpdateSeriesList* series, const wchar_t* productFolder,
                const wchar_t* downloadFolder, const wchar_t* updateFolder,
                const InxFamilyRangeDesc* desc, unsigned* status) {
  if (!series || !productFolder || !downloadFolder || !updateFolder || !desc || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  // The installed records come from a working copy; an installation below
  // the family's base has none, as its zero index would hold.
  uint32_t reached = 0;
  wchar_t source[kPathCapacity], working[kPathCapacity];
  if (!InstalledIndexPaths(updateId, productFolder, updateFolder, desc, &reached, source, working,
                           status)) {
    *status = kStatusCopyFailed;
    return false;
  }
  // One array for the installed records and every step's records; the sort
  // and the writer work on it in place.
  GnRecordArray all;
  uint64_t room = reached ? RecordsByLength(source) : 0;
  unsigned ignored = 0;
  InxForEachStepFile(series, desc->baseMajor, desc->baseMinor, desc->incrementalPattern,
                     updateFolder, false, AddStepRoom, &room, &ignored);
  all.Reserve(room);
  if (reached && !ReadInstalledIndex(&all, source, working, status)) return false;
  all.role = kInxRoleDownloaded;
  if (!InxForEachStepFile(series, desc->baseMajor, desc->baseMinor, desc->incrementalPattern,
                          updateFolder, true, ReadStepGn, &all, status))
    return false;
  return WriteUnionOf(&all, working, status);
}

bool CGenInxMerge::Merge(const wchar_t* sourcePath, uint32_t /*sourceCapacity*/,
                         const wchar_t* targetPath, uint32_t /*targetCapacity*/,
                         const uint8_t* data, uint32_t dataLength, unsigned* status) {
  if (!sourcePath || !targetPath || !data || !status || dataLength == 0) return false;
  *status = kStatusOk;
  // Everything the head declares must be there before any of it is read.
  GenPatch patch;
  if (!GenReadPatch(ByteView(data, dataLength), &patch)) {
    *status = kStatusCorrupt;
    return false;
  }
  OwnedArray<const uint8_t*> added;
  if (!added.Allocate(patch.addCount, status)) return false;
  if (!GenWalkAdded(patch, added.data())) {
    *status = kStatusCorrupt;
    return false;
  }
  GenMergeOutput out;
  GenMergeFailure why;
  bool merged = false;
  {
    uint8_t* area = nullptr;
    uint8_t** installed = nullptr;
    uint32_t installedLength = 0, installedCount = 0;
    if (!GenLoadInx(sourcePath, &area, &installed, &installedLength, &installedCount, status))
      return false;
    OwnedArray<uint8_t> heldArea;
    OwnedArray<uint8_t*> heldInstalled;
    heldArea.Adopt(area, installedLength);
    heldInstalled.Adopt(installed, installedCount);
    merged = GenMergeRecords(patch, added.data(), installed, installedCount, installedLength, &out,
                             &why);
  }
  if (!merged) {
    // A patch that would delete what it does not name is corrupt; the old
    // file stays, since nothing is written.
    if (why == GenMergeFailure::kCountsDisagree) *status = kStatusCorrupt;
    return false;
  }
  uint32_t checksum = 0;
  if (out.count != 0 && !GenEncodeArea(out.area.data(), out.length, out.count, &checksum))
    return false;
  InxHeader header = InxMakeHeader(kGnFamily, checksum);
  GenCountBlock block;
  std::memset(&block, 0, sizeof block);
  block.recordCount.set(out.count);
  return GenSaveInx(targetPath, &header, &block, out.area.data(), out.length, status);
}

}  // namespace vorq
