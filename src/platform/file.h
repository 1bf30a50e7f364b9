#pragma once

// Thin RAII wrappers over the Win32 file system. Only src/platform includes
// <windows.h>; everything else sees these declarations.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorq::platform {

enum class FileAccess { kRead, kWrite, kReadWrite };
enum class FileCreate {
  kOpenExisting,  // fail when the file does not exist
  kCreateAlways,  // create or truncate
  kOpenAlways,    // open, creating when absent
  kCreateNew,     // fail when the file exists
};
enum class SeekFrom { kBegin, kCurrent, kEnd };
enum class FileShare {
  kDefault,         // readers share read, write and delete; writers share read
  kAll,             // read, write and delete, for files several processes append to
  kReadSequential,  // read only, read sequentially from start to end
  kHold,            // read only, shared for reading alone; the holder may also move it
  kGuard,           // read only, shared for reading alone: while it is open, no one
                    // writes, truncates or deletes the file
};

// An open file; closed by the destructor.
class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept : handle_(other.handle_), counted_(other.counted_) {
    other.handle_ = nullptr;
  }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens with sharing for read (and, for readers, write and delete), the way
  // the product's other processes expect.
  bool Open(const wchar_t* path, FileAccess access, FileCreate create,
            FileShare share = FileShare::kDefault);
  bool IsOpen() const { return handle_ != nullptr; }
  void Close();

  // Reads up to `size` bytes; `*got` receives the count (short at the end).
  bool Read(void* buffer, size_t size, size_t* got);
  // True only when exactly `size` bytes were read.
  bool ReadExact(void* buffer, size_t size);
  bool Write(const void* buffer, size_t size, size_t* put);
  bool WriteExact(const void* buffer, size_t size);
  bool Seek(int64_t offset, SeekFrom from, uint64_t* position = nullptr);
  bool Tell(uint64_t* position);
  bool Size(uint64_t* size);
  // Flushes the file's buffers to the disk.
  bool Flush();
  // Starts putting what was written so far on the disk, from another thread
  // while this one writes on, ahead of the Flush that must still follow.
  // Outside the fault seam and the failure count: it decides nothing.
  void WriteBack();
  // Cuts the file at the current position.
  bool Truncate();

  void* native() const { return handle_; }

 private:
  void* handle_ = nullptr;
  bool counted_ = true;  // passes through the fault seam of test builds
};

// Reads a whole file. False when it cannot be opened or read; `limit` bounds
// the size accepted.
bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* out, uint64_t limit = 1ull << 31);

// What this thread runs before it changes anything on disk: creates, writes
// or truncates a file, copies, moves or deletes one, creates or deletes a
// folder, sets attributes or writes a profile. False refuses the change,
// which then fails with ERROR_CANCELLED. The logs, which are not the files of
// an update, pass by it, and so does the discarding of a temporary file. Set
// for the calling thread; returns the hook it replaces.
struct ChangeHook {
  bool (*before)(void* context) = nullptr;
  void* context = nullptr;
};
ChangeHook SetChangeHook(ChangeHook hook);
// Runs this thread's change hook: false when it refuses the change (the last
// error is then ERROR_CANCELLED).
bool BeforeChange();

bool PathExists(const wchar_t* path);
bool FileExists(const wchar_t* path);  // exists and is not a folder
bool FolderExists(const wchar_t* path);
// Both paths name one existing folder, however each is spelled (short or
// long names, case, a trailing backslash): the same volume and file index.
bool IsSameFolder(const wchar_t* a, const wchar_t* b);
// Orders two file names as the file system tells them apart: ordinal, without
// regard to case. Negative, 0 or positive.
int CompareFileNames(const wchar_t* a, const wchar_t* b);
// The size of a file as the directory records it, without opening the file;
// false when the path is absent or a folder.
bool FileSizeFromDirectory(const wchar_t* path, uint64_t* size);
bool RemoveFile(const wchar_t* path);
bool RemoveFolder(const wchar_t* path);  // an empty folder
bool CopyFileTo(const wchar_t* from, const wchar_t* to, bool fail_if_exists);
bool MoveFileTo(const wchar_t* from, const wchar_t* to);  // rename, same volume
// Moves a finished file onto its final name in one step, replacing what was
// there, and returns once the move is on the disk. A read-only final name is
// made writable first.
bool ReplaceWith(const wchar_t* from, const wchar_t* to);
// Files are written under a temporary name beside their final one: the final
// name plus this suffix. A crashed write leaves only such a name behind, and
// the next write of the same file takes it over.
constexpr wchar_t kStagingSuffix[] = L".vqtmp";
bool StagingPath(const wchar_t* path, wchar_t* out, size_t capacity);
// A sharing or lock violation: another process holds the file, which says
// nothing about its contents.
bool IsSharingError(uint32_t error);
bool CreateFolder(const wchar_t* path);
// Attributes as the system stores them; 0xFFFFFFFF when the path is absent.
uint32_t GetAttributes(const wchar_t* path);
bool SetAttributes(const wchar_t* path, uint32_t attributes);
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
// The long form of a path; false when the path does not exist or the result
// does not fit.
bool LongPathName(const wchar_t* path, wchar_t* out, size_t capacity);
bool LongPathNameA(const char* path, char* out, size_t capacity);
// The folder as one text for every way of writing it: the full path, without
// trailing backslashes, in upper case. False when it does not fit.
bool FolderIdentity(const wchar_t* path, wchar_t* out, size_t capacity);
// How many file operations of this thread have failed so far, other than
// for a file or folder that is not there: a caller that fails without a
// status of its own tells by it that an I/O operation was the cause.
uint32_t FileFailures();
// The calling thread's last system error code.
uint32_t LastError();

// A file written under its temporary name and moved onto its final name
// only when finished: the final name never holds a partial file. Until
// Commit, the destructor removes the temporary file.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates (or truncates) the temporary file of `finalPath`, readable and
  // writable, with normal attributes.
  bool Create(const wchar_t* finalPath);
  File& file() { return file_; }
  const wchar_t* temporary() const { return temporary_; }
  const wchar_t* final() const { return final_; }
  // Writes everything through to the disk and closes the file; the file can
  // then be proved under its temporary name.
  bool Finish();
  // Moves the finished file onto its final name.
  bool Commit();
  // Closes and removes the temporary file; the system error that made the
  // write fail stays the thread's last error.
  void Discard();

 private:
  File file_;
  wchar_t temporary_[262] = {};
  wchar_t final_[262] = {};
  bool pending_ = false;
};

// Copies a file through a temporary name onto `to`: the copy is written
// through, loses the read-only attribute, and replaces `to` only when whole.
bool CopyStaged(const wchar_t* from, const wchar_t* to);

// Creates or replaces a file with the given bytes, through StagedFile.
bool WriteWholeFile(const wchar_t* path, const void* data, size_t size);

// Enumerates the entries of a folder that match a pattern ("*.inx"); "." and
// ".." are skipped.
class DirectoryListing {
 public:
  // `pattern` is the full search path, folder and wildcard.
  explicit DirectoryListing(const wchar_t* pattern);
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // False when the search found nothing or the folder cannot be listed.
  bool is_open() const { return handle_ != nullptr; }
  // Moves to the next entry; false when there is none.
  bool Next();
  const wchar_t* name() const;
  bool is_folder() const;
  uint64_t size() const;

 private:
  void* handle_ = nullptr;
  bool first_pending_ = false;
  alignas(8) unsigned char data_[600];  // WIN32_FIND_DATAW
};

}  // namespace vorq::platform
