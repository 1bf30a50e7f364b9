// A real vorqhost.exe process, killed at moments spread over a large
// signature merge, and the same call run again: the second call ends with the
// bytes of an uninterrupted one (or, when the kill came while the first one
// deleted its consumed inputs, fails with a status with every merged file in
// place), and no kill leaves a final name holding an unfinished file or a
// changed product folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "gn_case.h"
#include "support/folder_tree.h"
#include "support/machine_state.h"
#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

std::wstring W(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

void Lay(const pack::SampleCase& sample, const std::wstring& root) {
  RemoveTree(root);
  CreateDirectoryW(root.c_str(), nullptr);
  for (const char* folder : {"product", "product\\logs", "download", "update"})
    CreateDirectoryW((root + L"\\" + W(folder)).c_str(), nullptr);
  for (const pack::SampleFile& f : sample.files)
    if (!f.name.empty() && f.folder != "expected")
      WriteFileBytes(root + L"\\" + W(f.folder + "\\" + f.name), f.bytes);
}

// Starts the host on the case; `wait` milliseconds later it is killed unless
// it has ended by then. Returns whether it was killed.
bool RunHost(const std::wstring& root, DWORD wait, DWORD* elapsed = nullptr) {
  std::wstring command = L"\"" + ProgramFolder() + L"\\vorqhost.exe\" IncUpdtMergeInxForInternet" +
                         L" --product \"" + root + L"\\product\" --download \"" + root +
                         L"\\download\" --update \"" + root + L"\\update\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  ULONGLONG start = GetTickCount64();
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &si, &pi);
  CloseHandle(nul);
  EXPECT_TRUE(started);
  if (!started) return false;
  bool killed = WaitForSingleObject(pi.hProcess, wait) == WAIT_TIMEOUT;
  if (killed) TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, INFINITE);
  if (elapsed) *elapsed = static_cast<DWORD>(GetTickCount64() - start);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return killed;
}

TEST(KilledHost, TheSameCallAgainGivesTheUninterruptedBytes) {
  constexpr int kKills = 8;
  LoadedDll dll;
  ASSERT_TRUE(dll.loaded());
  auto merge = dll.Get<IncUpdtMergeInxForInternetFn>("IncUpdtMergeInxForInternet");
  TempDir dir, scanner;
  ScannerRegistration registration(scanner.path() + L"\\");
  const pack::SampleCase sample = pack::BuildGnSample(1000000);
  const std::wstring root = dir / L"case";
  auto call = [&](unsigned* status) {
    return merge((root + L"\\product").c_str(), (root + L"\\download").c_str(),
                 (root + L"\\update").c_str(), status);
  };

  Lay(sample, root);
  const Tree before = Snapshot(root);
  unsigned status = 0xDEADBEEF;
  ASSERT_EQ(call(&status), 1);
  ASSERT_EQ(status, 0u);
  const Tree done = Snapshot(root);
  // How long the host takes, uninterrupted: the kills are spread over it.
  // The first start of a process is the slowest, so the quickest of three
  // runs is taken; spread over a slower one, the later kills come after the
  // merge has ended.
  DWORD whole = INFINITE;
  for (int run = 0; run < 3; ++run) {
    Lay(sample, root);
    DWORD elapsed = 0;
    EXPECT_FALSE(RunHost(root, INFINITE, &elapsed));
    EXPECT_TRUE(Snapshot(root) == done);
    whole = std::min(whole, elapsed);
  }

  int killed = 0, rerunFailed = 0;
  for (int k = 1; k <= kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    Lay(sample, root);
    if (RunHost(root, whole * k / (kKills + 1))) ++killed;
    const Tree now = Snapshot(root);
    EXPECT_EQ(Unfinished(now, before, done), std::vector<std::wstring>{});
    EXPECT_TRUE(Under(now, L"product") == Under(before, L"product"));
    status = 0xDEADBEEF;
    if (call(&status) == 1) {
      EXPECT_EQ(status, 0u);
      EXPECT_TRUE(Snapshot(root) == done);
    } else {
      ++rerunFailed;
      EXPECT_NE(status, 0u);
      const Tree again = Snapshot(root);
      EXPECT_EQ(MissingResults(again, before, done), std::vector<std::wstring>{});
      EXPECT_EQ(Unfinished(again, before, done), std::vector<std::wstring>{});
    }
  }
  std::printf(
      "killed host: %d of %d runs killed over a %lu ms merge, %d second runs found the "
      "inputs consumed\n",
      killed, kKills, static_cast<unsigned long>(whole), rerunFailed);
  // A merge too quick to be caught would prove nothing.
  EXPECT_GE(killed, kKills / 2);
}

}  // namespace
}  // namespace vorq::test
