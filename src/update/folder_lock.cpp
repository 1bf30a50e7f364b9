#include "update/folder_lock.h"

#include <cwchar>

#include "common/log.h"
#include "common/md5.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/mutex.h"

namespace vorq {
namespace {

constexpr wchar_t kLockPrefix[] = L"Global\\vorqupdt-update-folder-";

// The mutex name: a digest of the folder's identity, since a path may be
// longer than a name may be and may hold backslashes, which a name may not.
bool LockName(const wchar_t* updateFolder, wchar_t* name, size_t capacity) {
  wchar_t identity[kPathCapacity + 8];
  if (!platform::FolderIdentity(updateFolder, identity, sizeof identity / sizeof identity[0]))
    return false;
  uint8_t digest[16];
  CMd5 md5;
  if (!md5.DigestBuffer(identity, std::wcslen(identity) * sizeof(wchar_t), digest)) return false;
  if (StrCopy(name, capacity, kLockPrefix) < 0) return false;
  for (uint8_t byte : digest) {
    wchar_t two[3];
    if (StrFormat(two, 3, L"%02x", byte) < 0 || StrAppend(name, capacity, two) < 0) return false;
  }
  return true;
}

}  // namespace

UpdateFolderLock::~UpdateFolderLock() {
  if (!mutex_) return;
  platform::MutexRelease(mutex_);
  platform::HandleClose(mutex_);
}

bool UpdateFolderLock::Acquire(const wchar_t* updateFolder) {
  if (mutex_ || !updateFolder) return false;
  wchar_t name[96];
  if (!LockName(updateFolder, name, 96)) return false;
  void* mutex = platform::SharedMutexOpen(name);
  if (!mutex) return false;
  // Not waited for: the other call may run for minutes. An abandoned mutex
  // was held by a call that died; its folder is restartable, so it is ours.
  platform::WaitResult got = platform::MutexWait(mutex, 0);
  if (got != platform::WaitResult::kAcquired && got != platform::WaitResult::kAbandoned) {
    platform::HandleClose(mutex);
    return false;
  }
  mutex_ = mutex;
  return true;
}

bool LockUpdateFolder(UpdateFolderLock* lock, const wchar_t* updateFolder, unsigned* status) {
  if (lock->Acquire(updateFolder)) return true;
  OperationLog log(L"UpdateFolderLock");
  log.Print(L"Another call is running on the update folder : %ls", updateFolder);
  SetStatus(status, kStatusUpdateFolderBusy);
  return false;
}

}  // namespace vorq
