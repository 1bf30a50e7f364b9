#include "platform/mutex.h"

#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

namespace vorq::platform {

void* SharedMutexOpen(const wchar_t* name) {
  if (!name) return nullptr;
  // Wait (SYNCHRONIZE) and release (MUTEX_MODIFY_STATE) for authenticated
  // users, nothing more: no one can change the descriptor or take the object
  // for other purposes.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;AU)",
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = TRUE;
  // Ask for exactly the granted rights: a request for full access would be
  // refused to every process but the creator.
  HANDLE mutex = CreateMutexExW(&attributes, name, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  LocalFree(descriptor);
  return mutex;
}

WaitResult MutexWait(void* mutex, uint32_t timeoutMs) {
  if (!mutex) return WaitResult::kFailed;
  switch (WaitForSingleObject(static_cast<HANDLE>(mutex), timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitResult::kAcquired;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    case WAIT_ABANDONED:
      return WaitResult::kAbandoned;
    default:
      return WaitResult::kFailed;
  }
}

bool MutexRelease(void* mutex) {
  return mutex && ReleaseMutex(static_cast<HANDLE>(mutex));
}

void HandleClose(void* handle) {
  if (handle) CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace vorq::platform
