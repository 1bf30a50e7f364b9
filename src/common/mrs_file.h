#pragma once

// The MRS information file "mrsinfo.dat" in the scanner folder: a ring of 100
// report records shared by the product's processes.

#include <cstdint>

namespace vorq {

constexpr wchar_t kMrsMutexName[] = L"Global\\MRS_FILE_MUTEX";
constexpr uint32_t kMrsLockTimeoutMs = 100;

// True when the record was stored or an identical one was already there.
bool MrsAppendRecord(const char* line, const char* extra);
bool MrsLock(const wchar_t* mutexName, uint32_t timeoutMs, void** handle);
void MrsUnlock(void* handle);

}  // namespace vorq
