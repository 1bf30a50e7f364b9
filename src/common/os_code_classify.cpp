/*
 * Turns the facts gathered in OsFacts into one edition number, without calling the system.
 * ClassifyOs settles the 9x family itself and passes the NT family to ClassifyNt, which tries the
 * version checks first and then the reported major.minor, from newest to oldest. Whatever matches
 * no branch gives 0. AtLeastWindowsVersion supplies the versions those checks ask about.
 */
#include "common/os_code.h"

namespace vorq {
namespace {

constexpr uint16_t kSuiteEnterprise = 0x0002;
constexpr uint16_t kSuiteDataCenter = 0x0080;
constexpr uint16_t kSuitePersonal = 0x0200;
constexpr uint16_t kSuiteBlade = 0x0400;
constexpr uint16_t kArchIa64 = 6;
constexpr uint16_t kArchAmd64 = 9;

bool IsServer(uint8_t productType) {
  return productType == 2 || productType == 3;
}

uint32_t ClassifyNt(const OsFacts& f) {
  const bool b = Is64BitArchitecture(f.architectureKnown, f.architecture);
  const bool workstation = f.productType == 1;
  const uint16_t s = f.suiteMask;
  // An unknown architecture becomes 0, which matches neither constant, so a 5.2 server then takes
  // the last group below.
  const uint16_t a = f.architectureKnown ? f.architecture : 0;
  // The version checks first: a manifest-less program is told an older
  // version than the one that runs.
  if (f.atLeast10) {
    if (workstation) return b ? 50042 : 50041;
    // A 32-bit system that is no workstation has no number here and falls through to the later
    // tests; with a reported 6.2 it ends as 50036.
    if (b) return 50043;
  }
  if (f.atLeast63) {
    if (workstation) return b ? 50039 : 50038;
    if (b) return 50040;
  }
  const uint32_t major = f.major, minor = f.minor;
  if (major == 6 && minor == 2) return workstation ? (b ? 50035 : 50034) : (b ? 50037 : 50036);
  if (major == 6 && minor == 1) return workstation ? (b ? 50033 : 50032) : (b ? 50031 : 50030);
  if (major == 6 && minor == 0) return workstation ? (b ? 50026 : 50001) : (b ? 50029 : 50002);
  if (major == 5 && minor == 2) {
    if (IsServer(f.productType)) {
      if (a == kArchIa64) {
        // The order of the suite tests matters, as several bits can be set: 0x0082 holds both data
        // center and enterprise and gives 50003. With neither bit, an IA-64 server leaves this
        // block and ends as 50012 or 50014.
        if (s & kSuiteDataCenter) return 50003;
        if (s & kSuiteEnterprise) return 50004;
      } else if (a == kArchAmd64) {
        if (s & kSuiteDataCenter) return 50005;
        if (s & kSuiteEnterprise) return 50006;
        return 50007;
      } else {
        if (s & kSuiteDataCenter) return 50008;
        if (s & kSuiteEnterprise) return 50009;
        if (s & kSuiteBlade) return 50010;
        return 50011;
      }
    }
    if (f.serverR2) return 50012;
    if (workstation && a == kArchAmd64) return 50013;
    return 50014;
  }
  if (major == 5 && minor == 1) {
    if (workstation && a == kArchAmd64) return 50013;
    return (s & kSuitePersonal) ? 50015 : 50016;
  }
  if (major == 5 && minor == 0) {
    if (workstation) return 50019;
    if (IsServer(f.productType)) {
      if (s & kSuiteDataCenter) return 50017;
      if (s & kSuiteEnterprise) return 50018;
      return 50028;
    }
    return 0;
  }
  if (major == 4 && minor == 0) {
    if (!IsServer(f.productType)) return 50020;
    return (s & kSuiteEnterprise) ? 50021 : 50022;
  }
  if (major == 3 && minor == 51) return 50027;
  return 0;
}

}  // namespace

bool Is64BitArchitecture(bool known, uint16_t architecture) {
  // IA-64, AMD64, IA-32 on Win64 and ARM64.
  return known &&
         (architecture == 6 || architecture == 7 || architecture == 9 || architecture == 10);
}

void AtLeastWindowsVersion(int step, bool native64, uint32_t* major, uint32_t* minor) {
  static const uint32_t kSteps[][2] = {{5, 0}, {5, 1}, {5, 2}, {6, 0}, {6, 1}, {6, 2}, {6, 3}};
  uint32_t ma = 10, mi = 0;
  // A step outside the table, negative ones included, keeps 10.0. Step 1 on a 64-bit system
  // becomes 5.2, the same question as step 2.
  if (step >= 0 && step < 7) {
    ma = kSteps[step][0];
    mi = kSteps[step][1];
    if (step == 1 && native64) mi = 2;
  }
  if (major) *major = ma;
  if (minor) *minor = mi;
}

uint32_t ClassifyOs(const OsFacts& f) {
  if (!f.versionKnown) return 0;
  if (f.platform == 1) {
    if (f.major != 4) return 0;
    if (f.minor == 0) return 50023;
    if (f.minor == 10) return 50024;
    if (f.minor == 90) return 50025;
    return 0;
  }
  if (f.platform != 2) return 0;
  return ClassifyNt(f);
}

}  // namespace vorq
