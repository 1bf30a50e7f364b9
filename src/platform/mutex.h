#pragma once

// A system-wide named mutex shared between the product's processes, whoever
// runs them.

#include <cstdint>

namespace vorq::platform {

enum class WaitResult { kAcquired, kTimeout, kAbandoned, kFailed };

// Creates or opens the named mutex, not owned, with an inheritable handle and
// a security descriptor that lets every authenticated local account wait on
// it and release it and grants nothing else. Null on failure.
void* SharedMutexOpen(const wchar_t* name);
WaitResult MutexWait(void* mutex, uint32_t timeoutMs);
bool MutexRelease(void* mutex);
void HandleClose(void* handle);

}  // namespace vorq::platform
