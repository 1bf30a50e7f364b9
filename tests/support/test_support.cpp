/*
 * Wraps the Win32 calls that the tests need for folders, files, digests, string conversion and
 * loading a DLL. Failures show in two ways: creating a TempDir or writing a file throws, while
 * reading, listing and loading give back something empty or null that the caller has to check.
 * RemoveTree does the cleanup for TempDir, and FolderDigest builds on ListFolder and ReadFileBytes
 * to reduce a whole tree to one comparable string.
 */
#include "support/test_support.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "common/md5.h"

namespace vorq::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, base);
  // When the buffer is too small GetTempPathW returns the size it needs, so a result of MAX_PATH
  // or more is a failure too.
  if (n == 0 || n >= MAX_PATH) throw std::runtime_error("no temporary folder");
  for (;;) {
    wchar_t name[MAX_PATH];
    // The process id keeps concurrent programs apart and the counter separates folders within one:
    // process 1234 starts with vq1234_0. A name left over from an earlier process with the same id
    // makes the loop try the next number.
    swprintf(name, MAX_PATH, L"%lsvq%lu_%u", base, GetCurrentProcessId(), counter++);
    if (CreateDirectoryW(name, nullptr)) {
      path_ = name;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot create temp folder");
  }
}

TempDir::~TempDir() {
  RemoveTree(path_);
}

std::wstring TempDir::Sub(const std::wstring& name) const {
  std::wstring p = *this / name;
  CreateDirectoryW(p.c_str(), nullptr);
  return p;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

void WriteFileBytes(const std::wstring& path, const Bytes& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + Narrow(path));
  DWORD put = 0;
  // Empty input skips WriteFile and leaves put at 0, which equals the size, so an empty file
  // counts as written.
  BOOL ok =
      bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  if (!ok || put != bytes.size()) throw std::runtime_error("cannot write " + Narrow(path));
}

void WriteFileText(const std::wstring& path, const std::string& text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

Bytes ReadFileBytes(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  Bytes out(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  if (!out.empty()) ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  CloseHandle(h);
  // Cut to what was really read; a failed read therefore gives an empty result, not zero bytes.
  out.resize(got);
  return out;
}

std::string ReadFileText(const std::wstring& path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::wstring& path) {
  // An empty path would turn the search pattern into \*, the root of the current drive.
  if (path.empty()) return;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(h, &fd));
    // The search handle must be closed before RemoveDirectoryW, since an open one keeps the folder
    // in use.
    FindClose(h);
  }
  RemoveDirectoryW(path.c_str());
}

std::vector<std::wstring> ListFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // The order in which Windows returns entries depends on the file system; sorting makes it
  // repeatable, which FolderDigest relies on.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::wstring Folded(std::wstring s) {
  CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// Appends one record per entry: the relative path, a zero byte, then either '/' for a folder or
// the 16-byte MD5 of a file's contents. A folder's own entries follow its record, so even an empty
// folder changes the digest. For sub holding a.txt the paths are sub, then sub\a.txt.
void DigestInto(const std::wstring& folder, const std::wstring& below,
                const std::vector<std::wstring>& leaveOut, Bytes* out) {
  for (const std::wstring& name : ListFolder(folder)) {
    const std::wstring relative = Folded(below.empty() ? name : below + L"\\" + name);
    // Skipping comes before the recursion, so leaving out a folder drops all that lies under it.
    if (std::find(leaveOut.begin(), leaveOut.end(), relative) != leaveOut.end()) continue;
    const std::wstring path = Join(folder, name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const std::string text = Narrow(relative);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      out->push_back('/');
      DigestInto(path, relative, leaveOut, out);
      continue;
    }
    uint8_t digest[16];
    const Bytes contents = ReadFileBytes(path);
    CMd5().DigestBuffer(contents.data(), contents.size(), digest);
    out->insert(out->end(), digest, digest + 16);
  }
}

}  // namespace

std::string FolderDigest(const std::wstring& folder, const std::vector<std::wstring>& leaveOut) {
  std::vector<std::wstring> folded;
  // Folded in the same way as the paths in DigestInto, or the comparison there would miss names
  // given in capitals.
  for (const std::wstring& n : leaveOut) folded.push_back(Folded(n));
  Bytes all;
  DigestInto(folder, L"", folded, &all);
  uint8_t digest[16];
  CMd5().DigestBuffer(all.data(), all.size(), digest);
  std::string hex;
  for (uint8_t b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::wstring ProgramFolder() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring p(self, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

std::string Narrow(const std::wstring& w) {
  // With length -1 the count includes the terminating null: "ab" gives n = 3 and a string of 2,
  // and the second call writes its null over the string's own terminator. A failed conversion
  // gives n = 0 and an empty string.
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  return w;
}

LoadedDll::LoadedDll() {
  module_ = LoadLibraryW((ProgramFolder() + L"\\vorqupdt.dll").c_str());
}

LoadedDll::LoadedDll(const std::wstring& path) {
  module_ = LoadLibraryW(path.c_str());
}

LoadedDll::~LoadedDll() {
  // Pointers obtained from Proc or Ordinal must not be used after this, as the library may be
  // unmapped.
  if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

void* LoadedDll::Proc(const char* name) const {
  return module_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name))
                 : nullptr;
}

void* LoadedDll::Ordinal(int ordinal) const {
  // MAKEINTRESOURCEA puts the number in the low word of the pointer, which is how GetProcAddress
  // tells an ordinal from a name.
  return module_ ? reinterpret_cast<void*>(
                       GetProcAddress(static_cast<HMODULE>(module_), MAKEINTRESOURCEA(ordinal)))
                 : nullptr;
}

}  // namespace vorq::test
