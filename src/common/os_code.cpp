/*
 * Collects what the system says about itself into one OsFacts and leaves the decision to
 * ClassifyOs, which works from those facts alone. Version questions go through AtLeastWindows,
 * which turns a step into major.minor and has the platform compare it.
 */
#include "common/os_code.h"

#include "platform/os_info.h"

namespace vorq {

bool IsNative64Bit() {
  uint16_t architecture = 0;
  bool known = platform::NativeArchitecture(&architecture);
  return Is64BitArchitecture(known, architecture);
}

bool AtLeastWindows(int step, int* flag) {
  if (!flag) return false;
  *flag = 0;
  uint32_t major = 0, minor = 0;
  // Only step 1 depends on the architecture, so the system is asked for it only there.
  AtLeastWindowsVersion(step, step == 1 && IsNative64Bit(), &major, &minor);
  switch (platform::VerifyVersionAtLeast(major, minor)) {
    case platform::VersionCheck::kAtLeast:
      *flag = 1;
      return true;
    case platform::VersionCheck::kOlder:
      return true;
    default:
      return false;
  }
}

uint32_t OsCode() {
  OsFacts facts{};
  platform::OsVersion version{};
  facts.versionKnown = platform::QueryOsVersion(&version);
  facts.platform = version.platform;
  facts.major = version.major;
  facts.minor = version.minor;
  facts.productType = version.productType;
  facts.suiteMask = version.suiteMask;
  facts.architectureKnown = platform::NativeArchitecture(&facts.architecture);
  facts.serverR2 = platform::ServerR2Metric();
  int flag = 0;
  // Both parts are needed: an older system also returns true, with the flag at 0.
  facts.atLeast10 = AtLeastWindows(7, &flag) && flag == 1;
  facts.atLeast63 = AtLeastWindows(6, &flag) && flag == 1;
  return ClassifyOs(facts);
}

}  // namespace vorq
