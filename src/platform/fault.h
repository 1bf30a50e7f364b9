#pragma once

// The file operations of src/platform pass through this seam. In the test
// build of the library (VORQ_FAULT_INJECTION) it counts them and makes the
// Nth one fail, or ends the process on the spot as a crash would; in the
// product it is nothing at all.

#include <cstdint>

namespace vorq::platform {

enum class FaultKind : uint32_t {
  kNone = 0,
  kFail = 1,   // the operation fails with a system error, writes half first
  kCrash = 2,  // the process ends at the operation, half a write done
};

#ifdef VORQ_FAULT_INJECTION
// Counts one operation; tells whether it is the one to fault. `error` is the
// system error that a failing operation reports.
// `path` names the file, where the operation has one, for the trace that
// VORQ_FAULT_TRACE in the environment writes to the standard error.
FaultKind FaultPoint(uint32_t error, const wchar_t* path = nullptr);
// Ends the process as a crash would.
[[noreturn]] void FaultCrash();
// Restarts the count; the `at`th operation from now (1-based) gets `kind`.
void FaultArm(uint32_t at, FaultKind kind);
uint32_t FaultOperations();
#else
inline FaultKind FaultPoint(uint32_t, const wchar_t* = nullptr) {
  return FaultKind::kNone;
}
[[noreturn]] inline void FaultCrash() {
  for (;;) {
  }
}
#endif

}  // namespace vorq::platform
