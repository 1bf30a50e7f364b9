#pragma once

// Thin wrappers over Win32 code pages, dynamic libraries, critical sections,
// the performance counter and the process image path.

#include <cstddef>
#include <cstdint>

namespace vorq::platform {

enum class CodePage { kAnsi, kUtf8 };

// Characters (wide) that converting the whole zero-terminated `src` needs,
// terminator included; 0 on failure. `precomposed` applies to the ANSI page.
size_t NarrowToWideSize(CodePage page, const char* src, bool precomposed);
bool NarrowToWide(CodePage page, const char* src, bool precomposed, wchar_t* dest, size_t capacity);
// Bytes that converting the whole zero-terminated `src` needs, terminator
// included; 0 on failure.
size_t WideToNarrowSize(CodePage page, const wchar_t* src);
bool WideToNarrow(CodePage page, const wchar_t* src, char* dest, size_t capacity);

// A loaded dynamic library; unloaded by the destructor unless released.
class Library {
 public:
  Library() = default;
  explicit Library(void* handle) : handle_(handle) {}
  ~Library() { Reset(); }
  Library(Library&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  Library& operator=(Library&& o) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads with the altered search order: the library's own folder is
  // searched for its dependencies.
  bool Load(const wchar_t* path);
  void* Proc(const char* name) const;
  bool IsLoaded() const { return handle_ != nullptr; }
  void Reset();
  void* release() {
    void* h = handle_;
    handle_ = nullptr;
    return h;
  }

 private:
  void* handle_ = nullptr;
};

void* LoadLibraryAltered(const wchar_t* path);
// Loads a library by its full path with a search order of only the library's
// own folder and the system folder for its dependencies: never the current
// folder, the executable's folder or the PATH.
void* LoadLibraryFromItsFolder(const wchar_t* path);
void* LoadLibraryAlteredA(const char* path);
void* LibraryProc(void* handle, const char* name);
void FreeLibraryHandle(void* handle);

// Storage for a critical section, large enough on x64.
struct CriticalSectionStorage {
  alignas(8) unsigned char bytes[40];
};
void CriticalSectionInit(CriticalSectionStorage* cs);
void CriticalSectionEnter(CriticalSectionStorage* cs);
void CriticalSectionLeave(CriticalSectionStorage* cs);

int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Full narrow (ANSI) path of the process's executable; the count of
// characters written, or 0 on failure, or `size` when it was truncated.
size_t ExecutablePathA(char* buffer, size_t size);
// Wide twin of ExecutablePathA.
size_t ExecutablePathW(wchar_t* buffer, size_t size);
// Full wide path of the module that holds `address` (the DLL itself).
size_t ModulePathOf(const void* address, wchar_t* buffer, size_t size);

}  // namespace vorq::platform
