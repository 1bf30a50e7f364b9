/*
 * Wraps Win32 text conversion, library loading, critical sections, the performance counter and
 * module paths behind plain types. Conversions come in pairs: the size call tells how large a
 * buffer the converting call needs, terminator included. Library owns one module handle and works
 * through the free library functions, which answer a null path, handle or name with null or by
 * doing nothing.
 */
#include "platform/system.h"

#include <windows.h>

namespace vorq::platform {
namespace {

UINT Page(CodePage page) {
  return page == CodePage::kAnsi ? CP_ACP : CP_UTF8;
}

}  // namespace

// CRITICAL_SECTION takes 40 bytes on x64, exactly the storage given, so a larger one must stop the
// build.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CriticalSectionStorage),
              "critical section storage");

size_t NarrowToWideSize(CodePage page, const char* src, bool precomposed) {
  if (!src) return 0;
  // MB_PRECOMPOSED is left out for UTF-8 because MultiByteToWideChar fails with that flag there.
  DWORD flags = (page == CodePage::kAnsi && precomposed) ? MB_PRECOMPOSED : 0;
  // The length -1 converts up to and including the terminator: "abc" gives 4 and an empty text 1,
  // which leaves 0 to mean failure.
  int n = MultiByteToWideChar(Page(page), flags, src, -1, nullptr, 0);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool NarrowToWide(CodePage page, const char* src, bool precomposed, wchar_t* dest,
                  size_t capacity) {
  // The upper bound keeps the cast to int from turning negative. A buffer that is too small makes
  // the conversion return 0, hence false, and its contents are then not to be used.
  if (!src || !dest || capacity == 0 || capacity > 0x7FFFFFFF) return false;
  DWORD flags = (page == CodePage::kAnsi && precomposed) ? MB_PRECOMPOSED : 0;
  return MultiByteToWideChar(Page(page), flags, src, -1, dest, static_cast<int>(capacity)) > 0;
}

size_t WideToNarrowSize(CodePage page, const wchar_t* src) {
  if (!src) return 0;
  int n = WideCharToMultiByte(Page(page), 0, src, -1, nullptr, 0, nullptr, nullptr);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool WideToNarrow(CodePage page, const wchar_t* src, char* dest, size_t capacity) {
  if (!src || !dest || capacity == 0 || capacity > 0x7FFFFFFF) return false;
  return WideCharToMultiByte(Page(page), 0, src, -1, dest, static_cast<int>(capacity), nullptr,
                             nullptr) > 0;
}

Library& Library::operator=(Library&& o) noexcept {
  // Without this test a self-assignment would unload the library and lose the handle.
  if (this != &o) {
    Reset();
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

bool Library::Load(const wchar_t* path) {
  // The old library goes first, so a failed load leaves the object empty, not holding the previous
  // one.
  Reset();
  handle_ = LoadLibraryAltered(path);
  return handle_ != nullptr;
}

void* Library::Proc(const char* name) const {
  return LibraryProc(handle_, name);
}

void Library::Reset() {
  FreeLibraryHandle(handle_);
  handle_ = nullptr;
}

void* LoadLibraryAltered(const wchar_t* path) {
  if (!path) return nullptr;
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* LoadLibraryFromItsFolder(const wchar_t* path) {
  if (!path) return nullptr;
  return LoadLibraryExW(path, nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* LoadLibraryAlteredA(const char* path) {
  if (!path) return nullptr;
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* LibraryProc(void* handle, const char* name) {
  if (!handle || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void FreeLibraryHandle(void* handle) {
  if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

// Must run before the first Enter on the same storage. A thread may enter again while inside, but
// then has to leave as many times.
void CriticalSectionInit(CriticalSectionStorage* cs) {
  InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(cs->bytes));
}
void CriticalSectionEnter(CriticalSectionStorage* cs) {
  EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(cs->bytes));
}
void CriticalSectionLeave(CriticalSectionStorage* cs) {
  LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(cs->bytes));
}

// A count of ticks, or 0 on failure. A difference divided by PerformanceFrequency gives seconds:
// 5,000,000 ticks at 10,000,000 per second are 0.5 s.
int64_t PerformanceCounter() {
  LARGE_INTEGER v;
  return QueryPerformanceCounter(&v) ? v.QuadPart : 0;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER v;
  return QueryPerformanceFrequency(&v) ? v.QuadPart : 0;
}

size_t ExecutablePathA(char* buffer, size_t size) {
  if (!buffer || size == 0 || size > 0x7FFFFFFF) return 0;
  return GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
}

size_t ExecutablePathW(wchar_t* buffer, size_t size) {
  if (!buffer || size == 0 || size > 0x7FFFFFFF) return 0;
  return GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(size));
}

size_t ModulePathOf(const void* address, wchar_t* buffer, size_t size) {
  if (!buffer || size == 0 || size > 0x7FFFFFFF) return 0;
  HMODULE module = nullptr;
  // The address may be that of any code or data inside the module. The reference count stays
  // unchanged, so no FreeLibrary is owed for this handle.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module))
    return 0;
  return GetModuleFileNameW(module, buffer, static_cast<DWORD>(size));
}

}  // namespace vorq::platform
