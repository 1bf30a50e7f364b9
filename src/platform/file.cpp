#include "platform/file.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace vorq::platform {
namespace {

HANDLE H(void* h) {
  return static_cast<HANDLE>(h);
}

}  // namespace

static_assert(sizeof(WIN32_FIND_DATAW) <= 600, "find data buffer too small");

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool File::Open(const wchar_t* path, FileAccess access, FileCreate create, FileShare mode) {
  Close();
  if (!path) return false;
  DWORD desired = access == FileAccess::kRead    ? GENERIC_READ
                  : access == FileAccess::kWrite ? GENERIC_WRITE
                                                 : GENERIC_READ | GENERIC_WRITE;
  DWORD share = access == FileAccess::kRead ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                            : FILE_SHARE_READ;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (mode == FileShare::kAll) share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (mode == FileShare::kReadSequential) {
    share = FILE_SHARE_READ;
    flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  }
  if (mode == FileShare::kHold) {
    share = FILE_SHARE_READ;
    desired |= DELETE;
  }
  DWORD disposition = create == FileCreate::kOpenExisting   ? OPEN_EXISTING
                      : create == FileCreate::kCreateAlways ? CREATE_ALWAYS
                      : create == FileCreate::kOpenAlways   ? OPEN_ALWAYS
                                                            : CREATE_NEW;
  HANDLE h = CreateFileW(path, desired, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

void File::Close() {
  if (handle_) {
    CloseHandle(H(handle_));
    handle_ = nullptr;
  }
}

bool File::Read(void* buffer, size_t size, size_t* got) {
  if (got) *got = 0;
  if (!handle_) return false;
  auto* p = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    DWORD chunk = static_cast<DWORD>(size - total > 0x40000000 ? 0x40000000 : size - total);
    DWORD n = 0;
    if (!ReadFile(H(handle_), p + total, chunk, &n, nullptr)) {
      if (got) *got = total;
      return false;
    }
    if (n == 0) break;
    total += n;
  }
  if (got) *got = total;
  return true;
}

bool File::ReadExact(void* buffer, size_t size) {
  size_t got = 0;
  return Read(buffer, size, &got) && got == size;
}

bool File::Write(const void* buffer, size_t size, size_t* put) {
  if (put) *put = 0;
  if (!handle_) return false;
  const auto* p = static_cast<const unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    DWORD chunk = static_cast<DWORD>(size - total > 0x40000000 ? 0x40000000 : size - total);
    DWORD n = 0;
    if (!WriteFile(H(handle_), p + total, chunk, &n, nullptr) || n == 0) {
      if (put) *put = total;
      return false;
    }
    total += n;
  }
  if (put) *put = total;
  return true;
}

bool File::WriteExact(const void* buffer, size_t size) {
  size_t put = 0;
  return Write(buffer, size, &put) && put == size;
}

bool File::Seek(int64_t offset, SeekFrom from, uint64_t* position) {
  if (!handle_) return false;
  LARGE_INTEGER dist;
  dist.QuadPart = offset;
  LARGE_INTEGER now;
  DWORD method = from == SeekFrom::kBegin     ? FILE_BEGIN
                 : from == SeekFrom::kCurrent ? FILE_CURRENT
                                              : FILE_END;
  if (!SetFilePointerEx(H(handle_), dist, &now, method)) return false;
  if (position) *position = static_cast<uint64_t>(now.QuadPart);
  return true;
}

bool File::Tell(uint64_t* position) {
  return Seek(0, SeekFrom::kCurrent, position);
}

bool File::Size(uint64_t* size) {
  if (!handle_ || !size) return false;
  LARGE_INTEGER s;
  if (!GetFileSizeEx(H(handle_), &s)) return false;
  *size = static_cast<uint64_t>(s.QuadPart);
  return true;
}

bool File::Flush() {
  return handle_ && FlushFileBuffers(H(handle_));
}

bool File::Truncate() {
  return handle_ && SetEndOfFile(H(handle_));
}

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* out, uint64_t limit) {
  if (!out) return false;
  out->clear();
  File f;
  if (!f.Open(path, FileAccess::kRead, FileCreate::kOpenExisting)) return false;
  uint64_t size = 0;
  if (!f.Size(&size) || size > limit) return false;
  try {
    out->resize(static_cast<size_t>(size));
  } catch (...) {
    return false;
  }
  return size == 0 || f.ReadExact(out->data(), out->size());
}

bool WriteWholeFile(const wchar_t* path, const void* data, size_t size) {
  File f;
  if (!f.Open(path, FileAccess::kWrite, FileCreate::kCreateAlways)) return false;
  return (size == 0 || f.WriteExact(data, size)) && f.Flush();
}

bool PathExists(const wchar_t* path) {
  return path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool FileExists(const wchar_t* path) {
  if (!path) return false;
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int CompareFileNames(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) - CSTR_EQUAL;
}

bool FolderExists(const wchar_t* path) {
  if (!path) return false;
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSizeFromDirectory(const wchar_t* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !size || !GetFileAttributesExW(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool RemoveFile(const wchar_t* path) {
  return path && DeleteFileW(path);
}
bool RemoveFolder(const wchar_t* path) {
  return path && RemoveDirectoryW(path);
}

bool CopyFileTo(const wchar_t* from, const wchar_t* to, bool fail_if_exists) {
  return from && to && CopyFileW(from, to, fail_if_exists ? TRUE : FALSE);
}

bool MoveFileTo(const wchar_t* from, const wchar_t* to) {
  return from && to && MoveFileW(from, to);
}

bool CreateFolder(const wchar_t* path) {
  return path && CreateDirectoryW(path, nullptr);
}

uint32_t GetAttributes(const wchar_t* path) {
  return path ? GetFileAttributesW(path) : kInvalidAttributes;
}

bool SetAttributes(const wchar_t* path, uint32_t attributes) {
  return path && SetFileAttributesW(path, attributes);
}

bool LongPathName(const wchar_t* path, wchar_t* out, size_t capacity) {
  if (!path || !out || capacity == 0) return false;
  DWORD n = GetLongPathNameW(path, out, static_cast<DWORD>(capacity));
  return n != 0 && n < capacity;
}

bool LongPathNameA(const char* path, char* out, size_t capacity) {
  if (!path || !out || capacity == 0 || capacity > 0x7FFFFFFF) return false;
  DWORD n = GetLongPathNameA(path, out, static_cast<DWORD>(capacity));
  return n != 0 && n < capacity;
}

uint32_t LastError() {
  return GetLastError();
}

DirectoryListing::DirectoryListing(const wchar_t* pattern) {
  if (!pattern) return;
  auto* fd = reinterpret_cast<WIN32_FIND_DATAW*>(data_);
  HANDLE h = FindFirstFileW(pattern, fd);
  if (h != INVALID_HANDLE_VALUE) {
    handle_ = h;
    first_pending_ = true;
  }
}

DirectoryListing::~DirectoryListing() {
  if (handle_) FindClose(H(handle_));
}

bool DirectoryListing::Next() {
  if (!handle_) return false;
  auto* fd = reinterpret_cast<WIN32_FIND_DATAW*>(data_);
  for (;;) {
    if (first_pending_) {
      first_pending_ = false;
    } else if (!FindNextFileW(H(handle_), fd)) {
      return false;
    }
    if (std::wcscmp(fd->cFileName, L".") != 0 && std::wcscmp(fd->cFileName, L"..") != 0)
      return true;
  }
}

const wchar_t* DirectoryListing::name() const {
  return reinterpret_cast<const WIN32_FIND_DATAW*>(data_)->cFileName;
}

bool DirectoryListing::is_folder() const {
  return reinterpret_cast<const WIN32_FIND_DATAW*>(data_)->dwFileAttributes &
         FILE_ATTRIBUTE_DIRECTORY;
}

uint64_t DirectoryListing::size() const {
  const auto* fd = reinterpret_cast<const WIN32_FIND_DATAW*>(data_);
  return (static_cast<uint64_t>(fd->nFileSizeHigh) << 32) | fd->nFileSizeLow;
}

}  // namespace vorq::platform
