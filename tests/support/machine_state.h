#pragma once

// Machine-wide state that a test sets up in the private Wine prefix and
// removes afterwards: c:\logs, registry values under the local machine, the
// App Paths entry of the scanner, the stand-ins of the outside libraries.
// Every fixture holds one machine-wide lock for its lifetime, so test
// programs running at the same time never see each other's setup.

#include <cstdint>
#include <string>
#include <vector>

namespace vorq::test {

class MachineStateLock {
 public:
  MachineStateLock();
  ~MachineStateLock();
  MachineStateLock(const MachineStateLock&) = delete;
  MachineStateLock& operator=(const MachineStateLock&) = delete;

 private:
  void* mutex_ = nullptr;
};

// c:\logs exists for the fixture's lifetime; the files it had are kept, the
// ones added meanwhile are removed, and so is the folder if it was created.
class LogsFolder {
 public:
  LogsFolder();
  ~LogsFolder();
  static constexpr const wchar_t* kPath = L"c:\\logs";

 private:
  MachineStateLock lock_;
  bool created_ = false;
  std::vector<std::wstring> before_;
};

// No c:\logs for the fixture's lifetime (fails the test if one exists).
class NoLogsFolder {
 public:
  NoLogsFolder();

 private:
  MachineStateLock lock_;
};

// A text value under HKEY_LOCAL_MACHINE\subkey; the value and every key the
// fixture had to create are removed at the end.
class RegistryValue {
 public:
  RegistryValue(const std::wstring& subkey, const std::wstring& name, const std::wstring& value);
  ~RegistryValue();
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

 private:
  MachineStateLock lock_;
  std::wstring subkey_, name_;
  std::vector<std::wstring> created_;  // outermost first
};

// The App Paths entry of "Scanner.exe" with its "Path" value.
class ScannerRegistration : public RegistryValue {
 public:
  explicit ScannerRegistration(const std::wstring& folder);
};

// Copies a stand-in library (variant "dorvex", "dorvex_nogsv", "kalmun",
// "kalmun_partial") into `folder` under its real name; returns its path.
std::wstring InstallFake(const std::wstring& variant, const std::wstring& folder);

// What the stand-in engine library makes of a plain file when it packs it.
std::vector<uint8_t> FakeEnginePacked(const std::vector<uint8_t>& plain);

}  // namespace vorq::test
