/*
 * Adds one report record to a ring file that several processes share. MrsAppendRecord checks the
 * settings switch, builds the record, then takes the named mutex and lets Append do the file work.
 * Append creates the file if needed, reads the header and the counted records to look for a
 * duplicate, and only then writes the next slot and the header's counters. A file that fails a
 * check, a read or a write is discarded.
 */
#include "common/mrs_file.h"

#include <cstring>

#include "common/mrs_record.h"
#include "common/report.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "platform/file.h"
#include "platform/mutex.h"
#include "platform/profile.h"

namespace vorq {
namespace {

using platform::File;

// A damaged file is discarded; the next append starts a fresh one.
bool Discard(File& file, const wchar_t* path) {
  // Closed before removal, since Windows may refuse to delete an open file. The false return means
  // the record in hand is not stored.
  file.Close();
  platform::RemoveFile(path);
  return false;
}

bool CreateFresh(const wchar_t* path) {
  File file;
  if (!file.Open(path, platform::FileAccess::kReadWrite, platform::FileCreate::kCreateNew))
    return platform::FileExists(path);  // another writer created it first
  MrsFileHeader header = MrsNewHeader();
  if (!file.WriteExact(&header, sizeof(header))) return Discard(file, path);
  return true;
}

bool Append(const wchar_t* path, const MrsRecord& record) {
  // Clears attributes such as read-only, which would make the open for writing fail.
  platform::SetAttributes(path, platform::kAttributeNormal);
  if (!platform::FileExists(path) && !CreateFresh(path)) return false;
  File file;
  if (!file.Open(path, platform::FileAccess::kReadWrite, platform::FileCreate::kOpenExisting))
    return false;
  MrsFileReader reader;
  uint8_t head[sizeof(MrsFileHeader)];
  if (!file.ReadExact(head, sizeof head) || !reader.TakeHeader(ByteView(head, sizeof head)))
    return Discard(file, path);
  while (!reader.done()) {
    uint8_t stored[sizeof(MrsRecord)];
    bool same = false;
    if (!file.ReadExact(stored, sizeof stored) ||
        !reader.TakeRecord(ByteView(stored, sizeof stored), record, &same))
      return Discard(file, path);
    if (same) return true;
  }
  MrsFileHeader header = reader.header();
  if (!file.Seek(static_cast<int64_t>(MrsSlotOffset(header.nextSlot.get())),
                 platform::SeekFrom::kBegin) ||
      !file.WriteExact(&record, sizeof(record)))
    return Discard(file, path);
  // The counters follow the record. A writer that stops between the two leaves the old header, so
  // a new slot beyond the count is not taken for a record.
  MrsAdvance(&header);
  if (!file.Seek(kMrsCountOffset, platform::SeekFrom::kBegin) ||
      !file.WriteExact(reinterpret_cast<const uint8_t*>(&header) + kMrsCountOffset,
                       kMrsCountBlockSize))
    return Discard(file, path);
  return true;
}

}  // namespace

// On true the caller holds both the mutex and its handle and must pass the handle to MrsUnlock; on
// false there is nothing to release.
bool MrsLock(const wchar_t* mutexName, uint32_t timeoutMs, void** handle) {
  if (!mutexName || !handle) return false;
  *handle = nullptr;
  void* mutex = platform::SharedMutexOpen(mutexName);
  if (!mutex) return false;
  // An abandoned mutex was held by a writer that died: it is now ours, and
  // the append's checks of the file find whatever that writer left.
  platform::WaitResult got = platform::MutexWait(mutex, timeoutMs);
  if (got != platform::WaitResult::kAcquired && got != platform::WaitResult::kAbandoned) {
    platform::HandleClose(mutex);
    return false;
  }
  *handle = mutex;
  return true;
}

void MrsUnlock(void* handle) {
  if (!handle) return;
  platform::MutexRelease(handle);
  platform::HandleClose(handle);
}

bool MrsAppendRecord(const char* line, const char* extra) {
  if (!line || !extra) return false;
  char folder[kPathCapacity];
  if (!ScannerFolder(folder)) return false;
  char settings[kPathCapacity];
  // The folder must end in its separator, as the file name is appended directly.
  if (StrFormatA(settings, sizeof(settings), "%s%s", folder, "section.ini") < 0) return false;
  if (platform::ProfileGetIntA("SCAN_OPTIONS", "MRS", 0, settings) == 0) return false;
  MrsRecord record;
  if (!MrsBuildRecord(line, extra, &record)) return false;
  char narrowPath[kPathCapacity];
  wchar_t path[kPathCapacity];
  if (StrFormatA(narrowPath, sizeof(narrowPath), "%s%s", folder, "mrsinfo.dat") < 0 ||
      !AnsiToWide(narrowPath, path, kPathCapacity))
    return false;
  void* lock = nullptr;
  // Taken only after the record and path are ready, so the mutex is held for the file work alone.
  if (!MrsLock(kMrsMutexName, kMrsLockTimeoutMs, &lock)) return false;
  bool stored = Append(path, record);
  MrsUnlock(lock);
  return stored;
}

}  // namespace vorq
