// What a second caller, a file held by another process and a read-only
// installation do to a signature merge, through the loaded DLL on the
// sample installation.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/md5.h"
#include "gn_case.h"
#include "support/log_lines.h"
#include "support/machine_state.h"
#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

std::wstring W(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

// Every file of a folder but its logs, with its bytes.
std::map<std::wstring, Bytes> Snapshot(const std::wstring& folder) {
  std::map<std::wstring, Bytes> out;
  for (const std::wstring& name : ListFolder(folder))
    if (name != L"logs") out[name] = ReadFileBytes(Join(folder, name));
  return out;
}

// The name of an update folder's lock, as the README gives it: the MD5 of
// the folder's full path in upper case, without a trailing backslash, as
// UTF-16LE bytes, in lower-case hex.
std::wstring LockName(const std::wstring& folder) {
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
  while (n > 3 && full[n - 1] == L'\\') full[--n] = 0;
  CharUpperBuffW(full, n);
  uint8_t digest[16];
  CMd5 md5;
  md5.DigestBuffer(full, n * sizeof(wchar_t), digest);
  std::wstring name = L"Global\\vorqupdt-update-folder-";
  for (uint8_t b : digest) {
    wchar_t two[3];
    swprintf(two, 3, L"%02x", b);
    name += two;
  }
  return name;
}

class Restart : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir dir, scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};
  std::wstring product = dir / L"product", download = dir / L"download", update = dir / L"update";
  pack::SampleCase sample = pack::BuildGnSample(2000);

  void SetUp() override {
    ASSERT_TRUE(dll.loaded());
    WritePrivateProfileStringA("UPDATE", "ZTSRPT", "1", Narrow(scanner / L"section.ini").c_str());
    for (const char* folder : {"product", "product\\logs", "download", "update", "expected"})
      CreateDirectoryW((dir / W(folder)).c_str(), nullptr);
    for (const pack::SampleFile& f : sample.files)
      if (!f.name.empty()) WriteFileBytes(dir / W(f.folder + "\\" + f.name), f.bytes);
  }
  int Internet(unsigned* status) {
    return dll.Get<IncUpdtMergeInxForInternetFn>("IncUpdtMergeInxForInternet")(
        product.c_str(), download.c_str(), update.c_str(), status);
  }
  Bytes Expected(const wchar_t* name) {
    return ReadFileBytes(dir / (std::wstring(L"expected\\") + name));
  }
};

// A second call on the same update folder, from any thread or process, fails
// at once with 1020 and a log line and touches nothing; a holder that dies
// leaves the folder to the next call.
TEST_F(Restart, SecondCallerOnTheUpdateFolderFailsAtOnce) {
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Another spelling of the same folder meets the same lock.
  std::wstring spelled = update + L"\\";
  CharLowerBuffW(spelled.data(), static_cast<DWORD>(spelled.size()));
  bool abandon = false;
  std::thread holder([&] {
    HANDLE m = CreateMutexW(nullptr, TRUE, LockName(update).c_str());
    SetEvent(taken);
    WaitForSingleObject(release, INFINITE);
    if (!abandon) ReleaseMutex(m);
    // An abandoning holder ends owning it, as a killed process would.
  });
  WaitForSingleObject(taken, INFINITE);
  auto updateBefore = Snapshot(update), productBefore = Snapshot(product);
  unsigned status = 0;
  EXPECT_EQ(dll.Get<IncUpdtMergeInxForInternetFn>("IncUpdtMergeInxForInternet")(
                product.c_str(), download.c_str(), spelled.c_str(), &status),
            0);
  EXPECT_EQ(status, 1020u);
  UpdateIdEntry ids[1] = {{7, {}}};
  status = 0;
  EXPECT_EQ(dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList")(
                ids, 1, 0, 1, product.c_str(), download.c_str(), update.c_str(), &status),
            0);
  EXPECT_EQ(status, 1020u);
  EXPECT_EQ(Snapshot(update), updateBefore);
  EXPECT_EQ(Snapshot(product), productBefore);
  std::vector<std::wstring> log = LogMessages(Join(product, L"logs\\bkupcft.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(),
            L"UpdateFolderLock Another call is running on the update folder : " + update);

  abandon = true;
  SetEvent(release);
  holder.join();
  status = 0xDEADBEEF;
  EXPECT_EQ(Internet(&status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFileBytes(update + L"\\genmlwnm.inx"), Expected(L"genmlwnm.inx"));
  CloseHandle(taken);
  CloseHandle(release);
}

// An installed update index that another process holds is not taken for a
// damaged one: it stays as it is, whatever the merge then makes of it.
TEST_F(Restart, HeldInstalledIndexIsNotDeleted) {
  std::wstring index = product + L"\\00000001_index.dat";
  Bytes bytes = ReadFileBytes(index);
  ASSERT_FALSE(bytes.empty());
  HANDLE held = CreateFileW(index.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  unsigned status = 0;
  Internet(&status);
  CloseHandle(held);
  EXPECT_EQ(ReadFileBytes(index), bytes);
}

// A read-only installation (as a user without write access to it has) is
// merged into writable files, and the same call merges again.
TEST_F(Restart, ReadOnlyInstallationGivesWritableCopies) {
  for (const std::wstring& name : ListFolder(product))
    if (name != L"logs") SetFileAttributesW(Join(product, name).c_str(), FILE_ATTRIBUTE_READONLY);
  auto before = Snapshot(product);
  for (int run = 0; run < 2; ++run) {
    // The second run finds the merged file in place and writes it again.
    for (const pack::SampleFile& f : sample.files)
      if (f.folder == "update") WriteFileBytes(dir / W("update\\" + f.name), f.bytes);
    unsigned status = 0xDEADBEEF;
    EXPECT_EQ(Internet(&status), 1) << run;
    EXPECT_EQ(status, 0u) << run;
    std::wstring merged = update + L"\\genmlwnm.inx";
    EXPECT_EQ(ReadFileBytes(merged), Expected(L"genmlwnm.inx")) << run;
    EXPECT_FALSE(GetFileAttributesW(merged.c_str()) & FILE_ATTRIBUTE_READONLY) << run;
  }
  EXPECT_EQ(Snapshot(product), before);
  for (const std::wstring& name : ListFolder(product))
    SetFileAttributesW(Join(product, name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace vorq::test
