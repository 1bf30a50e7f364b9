#pragma once

// One call at a time per update folder. Every export that works in an
// updateFolder first takes a system-wide named mutex whose name is derived
// from that folder's full path (upper case, so every spelling of the folder
// meets the same mutex). A second call on the same folder, from this or any
// other process, does not wait: it fails at once with
// kStatusUpdateFolderBusy and touches nothing. A process that dies holding
// the mutex leaves it abandoned, and the next call takes it over.

namespace vorq {

class UpdateFolderLock {
 public:
  UpdateFolderLock() = default;
  ~UpdateFolderLock();
  UpdateFolderLock(const UpdateFolderLock&) = delete;
  UpdateFolderLock& operator=(const UpdateFolderLock&) = delete;

  // False when another call holds the folder, or its mutex cannot be made.
  bool Acquire(const wchar_t* updateFolder);

 private:
  void* mutex_ = nullptr;
};

// Takes the folder's lock for the call, or logs why not and writes
// kStatusUpdateFolderBusy; the log paths must be set.
bool LockUpdateFolder(UpdateFolderLock* lock, const wchar_t* updateFolder, unsigned* status);

}  // namespace vorq
