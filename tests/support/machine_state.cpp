/*
 * Sets up machine-wide state in constructors and takes it down in destructors. The logs and
 * registry fixtures hold a MachineStateLock as their first member, so the lock is taken before
 * their constructor body runs and released after their destructor body ends. A Windows mutex can
 * be taken again by the thread that owns it, so one thread may stack several fixtures. The two
 * functions at the end take no lock.
 */
#include "support/machine_state.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "support/test_support.h"

namespace vorq::test {

MachineStateLock::MachineStateLock() {
  mutex_ = CreateMutexW(nullptr, FALSE, L"Global\\vorqtest_machine_state");
  if (!mutex_) throw std::runtime_error("no machine state lock");
  DWORD r = WaitForSingleObject(mutex_, INFINITE);
  // WAIT_ABANDONED means the earlier owner ended without releasing the mutex; ownership still
  // passes to this thread, so it counts as success.
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) throw std::runtime_error("machine state lock");
}

MachineStateLock::~MachineStateLock() {
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

LogsFolder::LogsFolder() {
  if (CreateDirectoryW(kPath, nullptr))
    created_ = true;
  else
    before_ = ListFolder(kPath);
}

LogsFolder::~LogsFolder() {
  for (const std::wstring& name : ListFolder(kPath)) {
    if (std::find(before_.begin(), before_.end(), name) != before_.end()) continue;
    std::wstring p = Join(kPath, name);
    // DeleteFileW refuses read-only files, so the attribute is cleared first.
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(p.c_str());
  }
  if (created_) RemoveDirectoryW(kPath);
}

NoLogsFolder::NoLogsFolder() {
  if (Exists(LogsFolder::kPath)) throw std::runtime_error("c:\\logs exists");
}

RegistryValue::RegistryValue(const std::wstring& subkey, const std::wstring& name,
                             const std::wstring& value)
    : subkey_(subkey), name_(name) {
  // Walks from the outermost key inward: for A\B the parts are A, then A\B, where find returns
  // npos and substr takes the whole string. A key that already opens is not recorded, so the
  // destructor leaves it in place.
  for (size_t pos = 0; pos != std::wstring::npos;) {
    pos = subkey.find(L'\\', pos + 1);
    std::wstring part = subkey.substr(0, pos);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, part.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      continue;
    }
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, part.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot create registry key");
    RegCloseKey(key);
    created_.push_back(part);
  }
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    throw std::runtime_error("cannot open registry key");
  LONG r =
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) throw std::runtime_error("cannot set registry value");
}

RegistryValue::~RegistryValue() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey_.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, name_.c_str());
    RegCloseKey(key);
  }
  // Innermost keys go first, because RegDeleteKeyW fails on a key that still has subkeys.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it)
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->c_str());
}

ScannerRegistration::ScannerRegistration(const std::wstring& folder)
    : RegistryValue(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Scanner.exe",
                    L"Path", folder) {}

std::wstring InstallFake(const std::wstring& variant, const std::wstring& folder) {
  // "dorvex_nogsv" gives dorvex.dll; without an underscore find returns npos and the whole variant
  // becomes the name.
  std::wstring name = variant.substr(0, variant.find(L'_')) + L".dll";
  std::wstring from = ProgramFolder() + L"\\fakes\\" + variant + L"\\" + name;
  std::wstring to = Join(folder, name);
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
    throw std::runtime_error("cannot copy " + Narrow(from));
  return to;
}

std::vector<uint8_t> FakeEnginePacked(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> packed = {'K', 'P', 'C', 'K'};
  // The result is four bytes longer than the input; a plain 0x41 is stored as 0x1B.
  for (uint8_t b : plain) packed.push_back(b ^ 0x5A);
  return packed;
}

}  // namespace vorq::test
