/*
 * Asks Windows for its version, processor type, local time and caller ids, and hands them back in
 * plain types that need no Windows header. Two of the queries look their function up in Kernel32
 * at run time, so a system that lacks it yields a failure result. No state is kept between calls.
 */
#include "platform/os_info.h"

#include <windows.h>

namespace vorq::platform {
namespace {

FARPROC Kernel32Proc(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"Kernel32.dll");
  return kernel ? GetProcAddress(kernel, name) : nullptr;
}

}  // namespace

bool QueryOsVersion(OsVersion* out) {
  if (!out) return false;
  *out = OsVersion{};
  OSVERSIONINFOEXW ex{};
  // The size field tells GetVersionExW which of the two records the cast pointer leads to, so it
  // must be set before the call.
  ex.dwOSVersionInfoSize = sizeof(ex);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) {
    *out = {ex.dwPlatformId,  ex.dwMajorVersion, ex.dwMinorVersion,
            ex.dwBuildNumber, ex.wProductType,   ex.wSuiteMask};
    return true;
  }
  OSVERSIONINFOW brief{};
  brief.dwOSVersionInfoSize = sizeof(brief);
  if (!GetVersionExW(&brief)) return false;
  *out = {
      brief.dwPlatformId, brief.dwMajorVersion, brief.dwMinorVersion, brief.dwBuildNumber, 0, 0};
  return true;
}

bool NativeArchitecture(uint16_t* architecture) {
  using Fn = void(WINAPI*)(SYSTEM_INFO*);
  auto fn = reinterpret_cast<Fn>(Kernel32Proc("GetNativeSystemInfo"));
  if (!fn || !architecture) return false;
  SYSTEM_INFO info{};
  fn(&info);
  *architecture = info.wProcessorArchitecture;
  return true;
}

VersionCheck VerifyVersionAtLeast(uint32_t major, uint32_t minor) {
  using Fn = BOOL(WINAPI*)(OSVERSIONINFOEXW*, DWORD, DWORDLONG);
  auto fn = reinterpret_cast<Fn>(Kernel32Proc("VerifyVersionInfoW"));
  if (!fn) return VersionCheck::kUnavailable;
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  // The minor version counts only when the major versions are equal: asking for 6.1 on a system
  // reporting 10.0 gives kAtLeast, although 0 is below 1.
  if (fn(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask)) return VersionCheck::kAtLeast;
  // This error means that the comparison ran and came out false; any other means that the check
  // itself failed.
  return GetLastError() == ERROR_OLD_WIN_VERSION ? VersionCheck::kOlder : VersionCheck::kFailed;
}

bool ServerR2Metric() {
  return GetSystemMetrics(SM_SERVERR2) != 0;
}

void CurrentLocalTime(LocalTime* out) {
  if (!out) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  *out = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

uint32_t CurrentProcessId() {
  return GetCurrentProcessId();
}
uint32_t CurrentThreadId() {
  return GetCurrentThreadId();
}

}  // namespace vorq::platform
