#pragma once

// Version and system information of the running Windows, the local clock and
// the caller's process and thread numbers.

#include <cstdint>

namespace vorq::platform {

struct OsVersion {
  uint32_t platform;
  uint32_t major;
  uint32_t minor;
  uint32_t build;
  uint8_t productType;  // 0 when only the short record was available
  uint16_t suiteMask;
};
// GetVersionExW, the extended record first and the short record when that
// fails. False when both fail.
bool QueryOsVersion(OsVersion* out);

// The native processor architecture from GetNativeSystemInfo, resolved by
// name from Kernel32.dll; false when the function is missing.
bool NativeArchitecture(uint16_t* architecture);

enum class VersionCheck { kAtLeast, kOlder, kFailed, kUnavailable };
// VerifyVersionInfoW (resolved by name) on major and minor version, greater
// or equal.
VersionCheck VerifyVersionAtLeast(uint32_t major, uint32_t minor);

// The system metric that tells a Server 2003 R2 installation.
bool ServerR2Metric();

struct LocalTime {
  uint16_t year, month, day, hour, minute, second;
};
void CurrentLocalTime(LocalTime* out);
uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

}  // namespace vorq::platform
