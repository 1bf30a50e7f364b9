/*
 * Thin wrappers over the platform layer for libraries, locks, flushing, timing and the
 * executable's folder. A stamp is a raw counter value, which TimerElapsed alone turns into
 * seconds.
 */
#include "common/os_util.h"

#include <cstring>

#include "platform/file.h"

namespace vorq {

void* LibLoad(const wchar_t* path) {
  return platform::LoadLibraryAltered(path);
}
void* LibLoadFromItsFolder(const wchar_t* path) {
  return platform::LoadLibraryFromItsFolder(path);
}
void* LibGetProc(void* handle, const char* name) {
  return platform::LibraryProc(handle, name);
}
void LibFree(void* handle) {
  platform::FreeLibraryHandle(handle);
}

Lock* LockInit(Lock* lock) {
  platform::CriticalSectionInit(lock);
  return lock;
}
bool LockEnter(Lock* lock) {
  platform::CriticalSectionEnter(lock);
  return true;
}
bool LockLeave(Lock* lock) {
  platform::CriticalSectionLeave(lock);
  return true;
}

int FileCommit(platform::File& file) {
  return file.Flush() ? 0 : -1;
}

void TimerStamp(int64_t* out) {
  if (!out) return;
  *out = 0;
  *out = platform::PerformanceCounter();
}

float TimerElapsed(const int64_t* later, const int64_t* earlier) {
  if (!later || !earlier) return 0.0f;
  int64_t freq = platform::PerformanceFrequency();
  if (freq == 0) return 0.0f;
  // The subtraction is done on integers, before any rounding, so large counter values keep their
  // small differences: 5000000 ticks at a frequency of 10000000 give 0.5.
  return static_cast<float>(static_cast<double>(*later - *earlier) / static_cast<double>(freq));
}

int ModuleFolder(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = platform::ExecutablePathA(buffer, size);
  if (n == 0 || n >= size) return 0;
  // Cutting after the last backslash keeps it, so callers can append a file name directly:
  // "C:\App\host.exe" becomes "C:\App\".
  char* slash = std::strrchr(buffer, '\\');
  if (slash) slash[1] = 0;
  return 1;
}

}  // namespace vorq
