#pragma once

// The number that identifies the edition of Windows in the statistics line;
// 0 for a system that is not recognised.

#include <cstdint>

namespace vorq {

uint32_t OsCode();
// The native processor architecture is one of the 64-bit ones.
bool IsNative64Bit();
// Whether the running version is at least the step's major.minor: 0 = 5.0,
// 1 = 5.1 (5.2 on a 64-bit system), 2 = 5.2, 3 = 6.0, 4 = 6.1, 5 = 6.2,
// 6 = 6.3, any other = 10.0. False only when the question itself fails.
bool AtLeastWindows(int step, int* flag);

// What the classification looks at, as the system reports it.
struct OsFacts {
  bool versionKnown;  // GetVersionExW answered
  uint32_t platform;  // 1 the 9x family, 2 the NT family
  uint32_t major, minor;
  uint8_t productType;  // 1 workstation, 2 domain controller, 3 server
  uint16_t suiteMask;
  bool architectureKnown;  // GetNativeSystemInfo exists
  uint16_t architecture;
  bool serverR2;   // the R2 system metric
  bool atLeast10;  // AtLeastWindows answers; false when it cannot tell
  bool atLeast63;
};

bool Is64BitArchitecture(bool known, uint16_t architecture);
// Major and minor version of an AtLeastWindows step.
void AtLeastWindowsVersion(int step, bool native64, uint32_t* major, uint32_t* minor);
uint32_t ClassifyOs(const OsFacts& facts);

}  // namespace vorq
