/*
 * Checks the system code and the version steps against the Windows version of the machine that
 * runs the tests. Both tests take their reference from TrueVersion and work out the expected
 * answer themselves.
 */
#include "common/os_code.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vorq {
namespace {

// The version that the system really runs, which GetVersionExW may hide from
// programs without a compatibility manifest.
RTL_OSVERSIONINFOEXW TrueVersion() {
  RTL_OSVERSIONINFOEXW v{};
  // The size must be that of the extended structure, or RtlGetVersion leaves wProductType
  // unfilled.
  v.dwOSVersionInfoSize = sizeof(v);
  using Fn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
  auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
  if (fn) fn(&v);
  return v;
}

TEST(OsCodeOnThisSystem, MatchesTheVersionTheSystemReports) {
  RTL_OSVERSIONINFOEXW v = TrueVersion();
  // Major version 0 means that RtlGetVersion was not found and the structure kept its zeros.
  ASSERT_NE(v.dwMajorVersion, 0u);
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  const bool b64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  EXPECT_EQ(IsNative64Bit(), b64);
  const bool workstation = v.wProductType == VER_NT_WORKSTATION;
  uint32_t expected = 0;
  // Servers from version 10 on share one code whatever their bitness, as 6.3 servers do, whereas
  // 6.1 has separate ones. Versions without a branch keep 0 and stop at the assertion below.
  if (v.dwMajorVersion >= 10)
    expected = workstation ? (b64 ? 50042 : 50041) : 50043;
  else if (v.dwMajorVersion == 6 && v.dwMinorVersion == 3)
    expected = workstation ? (b64 ? 50039 : 50038) : 50040;
  else if (v.dwMajorVersion == 6 && v.dwMinorVersion == 1)
    expected = workstation ? (b64 ? 50033 : 50032) : (b64 ? 50031 : 50030);
  ASSERT_NE(expected, 0u) << "no expectation for " << v.dwMajorVersion << "." << v.dwMinorVersion;
  EXPECT_EQ(OsCode(), expected) << v.dwMajorVersion << "." << v.dwMinorVersion << " type "
                                << int(v.wProductType);
}

TEST(OsCodeOnThisSystem, AtLeastWindowsAgainstTheRealVersion) {
  RTL_OSVERSIONINFOEXW v = TrueVersion();
  struct {
    int step;
    DWORD major, minor;
  } table[] = {{0, 5, 0}, {2, 5, 2}, {3, 6, 0},  {4, 6, 1},
               {5, 6, 2}, {6, 6, 3}, {7, 10, 0}, {8, 10, 0}};
  for (const auto& c : table) {
    int flag = -1;
    ASSERT_TRUE(AtLeastWindows(c.step, &flag)) << c.step;
    // The minor version counts just when the majors are equal: 10.0 passes step 6 (6.3) although 0
    // is below 3.
    bool atLeast =
        v.dwMajorVersion > c.major || (v.dwMajorVersion == c.major && v.dwMinorVersion >= c.minor);
    EXPECT_EQ(flag, atLeast ? 1 : 0) << c.step;
  }
  EXPECT_FALSE(AtLeastWindows(0, nullptr));
}

}  // namespace
}  // namespace vorq
