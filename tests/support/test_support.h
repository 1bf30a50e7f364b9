#pragma once

// Helpers of the Windows test programs: fresh folders, files and their
// bytes, the built DLL.

#include <cstdint>
#include <string>
#include <vector>

namespace vorq::test {

using Bytes = std::vector<uint8_t>;

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::wstring& path() const { return path_; }
  const wchar_t* c_str() const { return path_.c_str(); }
  // path\name
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
  // Creates a sub-folder and returns its path.
  std::wstring Sub(const std::wstring& name) const;

 private:
  std::wstring path_;
};

std::wstring Join(const std::wstring& folder, const std::wstring& name);
void WriteFileBytes(const std::wstring& path, const Bytes& bytes);
void WriteFileText(const std::wstring& path, const std::string& text);
Bytes ReadFileBytes(const std::wstring& path);       // empty when absent
std::string ReadFileText(const std::wstring& path);  // empty when absent
bool Exists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
// Names of the entries of a folder, sorted.
std::vector<std::wstring> ListFolder(const std::wstring& folder);

// A digest of everything under a folder: every file's path below it (case
// folded) and contents, sub-folders included, in name order; the relative
// paths in `leaveOut` (case folded, "sub\\name" for deeper ones) and what is
// under them are left out. As 32 hexadecimal digits.
std::string FolderDigest(const std::wstring& folder,
                         const std::vector<std::wstring>& leaveOut = {});

// The folder of the running test program, with no trailing backslash.
std::wstring ProgramFolder();

std::string Narrow(const std::wstring& w);  // ANSI code page
std::wstring Wide(const std::string& s);    // ANSI code page

// The built vorqupdt.dll, loaded from the test program's folder.
class LoadedDll {
 public:
  LoadedDll();
  // Another build of the library, by its full path.
  explicit LoadedDll(const std::wstring& path);
  ~LoadedDll();
  void* Proc(const char* name) const;
  void* Ordinal(int ordinal) const;
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(Proc(name));
  }
  bool loaded() const { return module_ != nullptr; }

 private:
  void* module_ = nullptr;
};

}  // namespace vorq::test
