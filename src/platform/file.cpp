/*
 * Wraps the Win32 file calls for reading, staged writing, moving and listing. Operations that
 * change the disk by path ask the calling thread's change hook before the system is called, and
 * failures are counted per thread while the system error stays readable. StagedFile and CopyStaged
 * put new content under a staging name beside the target, flush and close it, and then rename it
 * over the target, so the final name leads to the old content or the complete new one. For
 * StagedFile that order is Create, write, Finish, Commit; Discard drops the staged file before
 * Commit.
 */
#include "platform/file.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/fault.h"

namespace vorq::platform {
namespace {

HANDLE H(void* h) {
  return static_cast<HANDLE>(h);
}

// Nothing here resets the count, so it tells about a piece of work only as the difference between
// two readings on the same thread.
thread_local uint32_t t_failures = 0;

// Counts a failed file operation, unless the file or its folder was simply
// not there, which callers ask about on purpose. Keeps the system error.
bool Failed() {
  DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ++t_failures;
  SetLastError(error);
  return false;
}

// Makes every page of `n` bytes at `p` present and writable, each with one
// write that leaves its byte as it was. Under Wine, reads into fresh memory
// are slow when several threads read at once, and so is any first touch of
// a page that only looks at it before writing: four threads reading half a
// MiB each into fresh memory took 5 ms a read, and 0.45 ms when each page
// had been written to once before the read. Where pages are already there
// it costs one write a page.
void MakeWritable(unsigned char* p, size_t n) {
  constexpr uintptr_t kPage = 4096;
  if (n == 0) return;
  const uintptr_t end = reinterpret_cast<uintptr_t>(p) + n;
  // Each step goes to the first byte of the next page. For p = 0x1FF0 and n = 0x20 the end is
  // 0x2010: the loop touches 0x1FF0 and 0x2000, then stops at 0x3000.
  for (uintptr_t at = reinterpret_cast<uintptr_t>(p); at < end; at = (at | (kPage - 1)) + 1)
    __atomic_fetch_or(reinterpret_cast<unsigned char*>(at), 0, __ATOMIC_RELAXED);
}

// One file operation through the fault seam: true when it is to fail (the
// system error is then set); a crash does not come back.
bool Faulted(DWORD error, const wchar_t* path = nullptr) {
  FaultKind kind = FaultPoint(error, path);
  if (kind == FaultKind::kCrash) FaultCrash();
  if (kind != FaultKind::kFail) return false;
  // An injected failure is counted like a real one, with the error that FaultPoint has just set.
  Failed();
  return true;
}

// Per thread: a hook set on one thread is not asked about changes made on another.
thread_local ChangeHook t_change;

}  // namespace

// Returns the hook that was in place, so that a caller can put it back when its own work ends.
ChangeHook SetChangeHook(ChangeHook hook) {
  ChangeHook was = t_change;
  t_change = hook;
  return was;
}

// Without a hook every change may go ahead. A refusal shows up as ERROR_CANCELLED and adds to the
// failure count, since Failed leaves out only the two not-found errors.
bool BeforeChange() {
  if (!t_change.before || t_change.before(t_change.context)) return true;
  SetLastError(ERROR_CANCELLED);
  return Failed();
}

// DirectoryListing casts its raw data_ to this structure, so the size is checked when compiling.
static_assert(sizeof(WIN32_FIND_DATAW) <= 600, "find data buffer too small");

// The file held so far is closed first, and the source gives up its handle so that only one object
// closes it. Moving an object to itself must skip this, or it would close the handle it is to
// keep.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    counted_ = other.counted_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool File::Open(const wchar_t* path, FileAccess access, FileCreate create, FileShare mode) {
  Close();
  if (!path) return false;
  // The logs, shared with other processes, are not the files of an update.
  counted_ = mode != FileShare::kAll;
  // Opening for reading also counts as a change when the call may create or empty the file.
  const bool changes = access != FileAccess::kRead || create != FileCreate::kOpenExisting;
  if (counted_ && changes && !BeforeChange()) return false;
  if (counted_ && Faulted(ERROR_SHARING_VIOLATION, path)) return false;
  DWORD desired = access == FileAccess::kRead    ? GENERIC_READ
                  : access == FileAccess::kWrite ? GENERIC_WRITE
                                                 : GENERIC_READ | GENERIC_WRITE;
  // The default sharing follows the access: a reader lets others write and delete, a writer lets
  // others only read. The modes tested below replace this choice.
  DWORD share = access == FileAccess::kRead ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                            : FILE_SHARE_READ;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (mode == FileShare::kAll) share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (mode == FileShare::kReadSequential) {
    share = FILE_SHARE_READ;
    flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  }
  if (mode == FileShare::kGuard) share = FILE_SHARE_READ;
  if (mode == FileShare::kHold) {
    share = FILE_SHARE_READ;
    // With DELETE access held, another open succeeds only if it shares deletion, and this handle
    // itself can rename or delete the file.
    desired |= DELETE;
  }
  DWORD disposition = create == FileCreate::kOpenExisting   ? OPEN_EXISTING
                      : create == FileCreate::kCreateAlways ? CREATE_ALWAYS
                      : create == FileCreate::kOpenAlways   ? OPEN_ALWAYS
                                                            : CREATE_NEW;
  HANDLE h = CreateFileW(path, desired, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return counted_ ? Failed() : false;
  handle_ = h;
  return true;
}

// Clearing the handle makes a second Close do nothing, which Open and the move assignment rely on
// when they close first.
void File::Close() {
  if (handle_) {
    CloseHandle(H(handle_));
    handle_ = nullptr;
  }
}

// Reads until the buffer is full or the file ends. Reaching the end early is still a success, with
// the smaller number in got; ReadExact is the form that treats a short read as a failure.
bool File::Read(void* buffer, size_t size, size_t* got) {
  if (got) *got = 0;
  if (!handle_ || (counted_ && Faulted(ERROR_READ_FAULT))) return false;
  auto* p = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    // ReadFile takes a 32-bit length, so a large request goes in pieces of at most 1 GiB: 2.5 GiB
    // becomes 1, 1 and 0.5 GiB.
    DWORD chunk = static_cast<DWORD>(size - total > 0x40000000 ? 0x40000000 : size - total);
    DWORD n = 0;
    MakeWritable(p + total, chunk);
    if (!ReadFile(H(handle_), p + total, chunk, &n, nullptr)) {
      if (got) *got = total;
      return Failed();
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
  if (counted_) {
    // A fault lands mid-write, as a full disk or a crash would: half the
    // bytes reach the file.
    FaultKind kind = FaultPoint(ERROR_DISK_FULL);
    if (kind != FaultKind::kNone) {
      DWORD n = 0;
      // A 10-byte write that is to fault puts 5 bytes into the file. This comes before the crash
      // test, so that a crash leaves the half write behind as well.
      WriteFile(H(handle_), p, static_cast<DWORD>(size / 2 > 0x40000000 ? 0x40000000 : size / 2),
                &n, nullptr);
      if (kind == FaultKind::kCrash) FaultCrash();
      if (put) *put = n;
      // The half write may have changed the last error, so the disk-full error is set again before
      // Failed reads it.
      SetLastError(ERROR_DISK_FULL);
      return Failed();
    }
  }
  size_t total = 0;
  while (total < size) {
    DWORD chunk = static_cast<DWORD>(size - total > 0x40000000 ? 0x40000000 : size - total);
    DWORD n = 0;
    // A write that succeeds with zero bytes is taken as a failure; otherwise total would not grow
    // and the loop would never end.
    if (!WriteFile(H(handle_), p + total, chunk, &n, nullptr) || n == 0) {
      if (put) *put = total;
      return Failed();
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
  // A move by zero from the current place changes nothing and reports the position.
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
  return handle_ && !(counted_ && Faulted(ERROR_WRITE_FAULT)) &&
         (FlushFileBuffers(H(handle_)) || Failed());
}

// A flush whose outcome nobody is told: it passes no fault point and its failure is not counted,
// unlike Flush.
void File::WriteBack() {
  if (handle_) FlushFileBuffers(H(handle_));
}

// The file ends at the current position, so the caller has to Seek to the wanted length first.
bool File::Truncate() {
  return handle_ && !(counted_ && Faulted(ERROR_DISK_FULL)) &&
         (SetEndOfFile(H(handle_)) || Failed());
}

// The limit is tested before any memory is taken, and a failed allocation turns into false. The
// content of out counts only after true: a read that fails midway leaves it at full size. An empty
// file succeeds without a read.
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

bool StagedFile::Create(const wchar_t* finalPath) {
  // Reusing the object drops a staged file that was never committed.
  Discard();
  // The length test counts the terminator and has to come before the wcscpy below, which checks
  // nothing.
  if (!finalPath || std::wcslen(finalPath) + 1 > sizeof final_ / sizeof final_[0] ||
      !StagingPath(finalPath, temporary_, sizeof temporary_ / sizeof temporary_[0])) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wcscpy(final_, finalPath);
  // The hook is asked before the attributes are touched, so a refusal leaves an old temporary file
  // as it was.
  if (!BeforeChange()) return false;
  // A temporary file left by a crashed write may carry attributes that
  // would refuse the truncation.
  DWORD a = GetFileAttributesW(temporary_);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(temporary_, FILE_ATTRIBUTE_NORMAL);
  if (!file_.Open(temporary_, FileAccess::kReadWrite, FileCreate::kCreateAlways)) return false;
  // Set only once the temporary file is open, so Discard never deletes a file that this object did
  // not create.
  pending_ = true;
  return true;
}

// Flushes before the rename, so that the final name does not come to point at data still waiting
// to reach the disk. The file is closed even when the flush fails, and the flush's error is
// carried past the close. The staged file stays pending for Commit or Discard.
bool StagedFile::Finish() {
  if (!pending_ || !file_.IsOpen()) return false;
  bool flushed = file_.Flush();
  DWORD error = GetLastError();
  file_.Close();
  SetLastError(error);
  return flushed;
}

bool StagedFile::Commit() {
  // The file must be closed by now: an open handle that does not share deletion would make the
  // system refuse the rename.
  if (!pending_ || file_.IsOpen()) return false;
  // When the replacement fails the file stays pending, so the caller can try Commit again or
  // Discard it.
  if (!ReplaceWith(temporary_, final_)) return false;
  pending_ = false;
  return true;
}

void StagedFile::Discard() {
  if (!pending_) return;
  // Discard often runs after a failure, so the error that led here is kept across the close and
  // the delete.
  DWORD error = GetLastError();
  file_.Close();
  DeleteFileW(temporary_);
  pending_ = false;
  SetLastError(error);
}

bool CopyStaged(const wchar_t* from, const wchar_t* to) {
  wchar_t temporary[262];
  if (!from || !to || !StagingPath(to, temporary, 262)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (!BeforeChange()) return false;
  // Clears a read-only attribute left on an old temporary file, which would refuse the copy. The
  // result is ignored because usually there is no such file.
  SetFileAttributesW(temporary, FILE_ATTRIBUTE_NORMAL);
  bool ok = CopyFileTo(from, temporary, false);
  if (ok) {
    // The copy is ours to write: an installed read-only file must not make
    // its working copy read-only.
    ok = SetAttributes(temporary, kAttributeNormal);
    File written;
    // Reopened with write access because FlushFileBuffers needs it; CopyFileW gives back no handle
    // to flush.
    ok = ok && written.Open(temporary, FileAccess::kReadWrite, FileCreate::kOpenExisting) &&
         written.Flush();
    DWORD error = GetLastError();
    written.Close();
    SetLastError(error);
  }
  if (ok && ReplaceWith(temporary, to)) return true;
  DWORD error = GetLastError();
  // Whichever step failed, the temporary file goes and the target keeps its content, and the error
  // of that step is what the caller sees.
  DeleteFileW(temporary);
  SetLastError(error);
  return false;
}

bool WriteWholeFile(const wchar_t* path, const void* data, size_t size) {
  StagedFile staged;
  // Each step runs only if the one before it succeeded, so a partly written file is never
  // committed. Size 0 skips the write and gives an empty file.
  return staged.Create(path) && (size == 0 || staged.file().WriteExact(data, size)) &&
         staged.Finish() && staged.Commit();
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
  // CompareStringOrdinal answers 1, 2 or 3 for less, equal or greater; taking away CSTR_EQUAL,
  // which is 2, gives -1, 0 or 1. The TRUE makes it ignore case.
  return CompareStringOrdinal(a, -1, b, -1, TRUE) - CSTR_EQUAL;
}

bool FolderExists(const wchar_t* path) {
  if (!path) return false;
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

bool FolderIdentity(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* info) {
  // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS. Asking just for attributes and
  // sharing everything keeps this from disturbing others who use the folder.
  HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool IsSameFolder(const wchar_t* a, const wchar_t* b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!a || !b || !FolderIdentity(a, &x) || !FolderIdentity(b, &y)) return false;
  // The volume serial number and the file index together name the folder itself, so two spellings
  // of one path, such as a short and a long name, compare equal.
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Takes the size from the file's attribute data without opening it for reading. The two halves are
// joined to 64 bits: high 1 and low 5 give 4294967301.
bool FileSizeFromDirectory(const wchar_t* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !size || !GetFileAttributesExW(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool RemoveFile(const wchar_t* path) {
  return path && BeforeChange() && !Faulted(ERROR_ACCESS_DENIED, path) &&
         (DeleteFileW(path) || Failed());
}
// RemoveDirectoryW takes only an empty folder. When the system refuses, the failure count stays as
// it is, unlike in RemoveFile.
bool RemoveFolder(const wchar_t* path) {
  return path && BeforeChange() && RemoveDirectoryW(path);
}

bool CopyFileTo(const wchar_t* from, const wchar_t* to, bool fail_if_exists) {
  return from && to && BeforeChange() && !Faulted(ERROR_SHARING_VIOLATION, to) &&
         (CopyFileW(from, to, fail_if_exists ? TRUE : FALSE) || Failed());
}

// MoveFileW fails when the target name exists; ReplaceWith is the form that overwrites.
bool MoveFileTo(const wchar_t* from, const wchar_t* to) {
  return from && to && BeforeChange() && !Faulted(ERROR_ACCESS_DENIED, to) &&
         (MoveFileW(from, to) || Failed());
}

bool ReplaceWith(const wchar_t* from, const wchar_t* to) {
  if (!from || !to || !BeforeChange() || Faulted(ERROR_ACCESS_DENIED, to)) return false;
  // A read-only final name would refuse the replacement.
  DWORD a = GetFileAttributesW(to);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
      !(a & FILE_ATTRIBUTE_DIRECTORY))
    SetFileAttributesW(to, FILE_ATTRIBUTE_NORMAL);
  // The write-through flag holds the call until the move is on disk. Copying is not allowed for,
  // so a move to another volume fails instead of turning into a copy that could stop halfway.
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) || Failed();
}

bool StagingPath(const wchar_t* path, wchar_t* out, size_t capacity) {
  if (!path || !out) return false;
  size_t n = std::wcslen(path), suffix = std::wcslen(kStagingSuffix);
  // The 1 is for the terminator, which the second copy brings along: a path of 10 characters with
  // a suffix of 4 would need a capacity of 15.
  if (n == 0 || n + suffix + 1 > capacity) return false;
  std::wmemcpy(out, path, n);
  std::wmemcpy(out + n, kStagingSuffix, suffix + 1);
  return true;
}

bool IsSharingError(uint32_t error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Creates one level only. A folder that already exists gives false and is counted as a failure,
// while a missing parent gives false without being counted.
bool CreateFolder(const wchar_t* path) {
  return path && BeforeChange() && !Faulted(ERROR_ACCESS_DENIED, path) &&
         (CreateDirectoryW(path, nullptr) || Failed());
}

uint32_t GetAttributes(const wchar_t* path) {
  return path ? GetFileAttributesW(path) : kInvalidAttributes;
}

bool SetAttributes(const wchar_t* path, uint32_t attributes) {
  return path && BeforeChange() && !Faulted(ERROR_ACCESS_DENIED, path) &&
         (SetFileAttributesW(path, attributes) || Failed());
}

bool LongPathName(const wchar_t* path, wchar_t* out, size_t capacity) {
  if (!path || !out || capacity == 0) return false;
  DWORD n = GetLongPathNameW(path, out, static_cast<DWORD>(capacity));
  // On success the returned length leaves out the terminator; when the buffer is too small it is
  // the size needed, terminator included. With capacity 10, a name of 9 characters returns 9 and
  // fits, one of 10 returns 11.
  return n != 0 && n < capacity;
}

bool LongPathNameA(const char* path, char* out, size_t capacity) {
  if (!path || !out || capacity == 0 || capacity > 0x7FFFFFFF) return false;
  DWORD n = GetLongPathNameA(path, out, static_cast<DWORD>(capacity));
  return n != 0 && n < capacity;
}

// Makes a text key for a folder, which need not exist: the full path in capitals without a closing
// backslash, so "c:\Data\" and "C:\data" both give "C:\DATA". Unlike IsSameFolder it does not see
// that two different paths lead to one folder.
bool FolderIdentity(const wchar_t* path, wchar_t* out, size_t capacity) {
  if (!path || !out || capacity == 0 || capacity > 0x7FFFFFFF) return false;
  DWORD n = GetFullPathNameW(path, static_cast<DWORD>(capacity), out, nullptr);
  if (n == 0 || n >= capacity) return false;
  // "C:\" keeps its backslash; "C:\a\" and "C:\a" are one folder.
  while (n > 3 && out[n - 1] == L'\\') out[--n] = 0;
  CharUpperBuffW(out, n);
  return true;
}

uint32_t FileFailures() {
  return t_failures;
}

uint32_t LastError() {
  return GetLastError();
}

// FindFirstFileW already delivers the first entry, so first_pending_ marks it for Next to hand out
// before searching on. If nothing matches or the search fails, the handle stays null and Next
// returns false at once.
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
    // The folder's entries for itself and its parent are passed over, so a caller walking down the
    // tree does not go round in circles.
    if (std::wcscmp(fd->cFileName, L".") != 0 && std::wcscmp(fd->cFileName, L"..") != 0)
      return true;
  }
}

// Points into the listing's own buffer, which the following Next overwrites; a caller that needs
// the name longer must copy it. As with is_folder and size, it has a meaning only after Next
// returned true.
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
