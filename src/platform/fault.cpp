// Only in the test build of the library: the fault seam and the two exports
// that arm it. A process started with VORQ_FAULT_AT and VORQ_FAULT_MODE in its
// environment is armed from its first operation.

#include "platform/fault.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>

namespace vorq::platform {
namespace {

constexpr UINT kCrashExitCode = 0xC0DE;

// Files of one merge are written on worker threads too.
std::atomic<uint32_t> g_count{0};
uint32_t g_at = 0;
FaultKind g_kind = FaultKind::kNone;
bool g_armedFromEnvironment = false;

void ArmFromEnvironment() {
  if (g_armedFromEnvironment) return;
  g_armedFromEnvironment = true;
  wchar_t at[32] = L"", mode[32] = L"";
  if (!GetEnvironmentVariableW(L"VORQ_FAULT_AT", at, 32) ||
      !GetEnvironmentVariableW(L"VORQ_FAULT_MODE", mode, 32))
    return;
  g_at = static_cast<uint32_t>(std::wcstoul(at, nullptr, 10));
  g_kind = std::wcscmp(mode, L"crash") == 0 ? FaultKind::kCrash : FaultKind::kFail;
}

}  // namespace

FaultKind FaultPoint(uint32_t error, const wchar_t* path) {
  ArmFromEnvironment();
  const uint32_t count = ++g_count;
  static const bool trace = GetEnvironmentVariableW(L"VORQ_FAULT_TRACE", nullptr, 0) != 0;
  if (trace) std::fwprintf(stderr, L"%u %u %ls\n", count, error, path ? path : L"");
  if (g_kind == FaultKind::kNone || count != g_at) return FaultKind::kNone;
  if (g_kind == FaultKind::kFail) SetLastError(error);
  return g_kind;
}

void FaultCrash() {
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  for (;;) {
  }
}

void FaultArm(uint32_t at, FaultKind kind) {
  g_armedFromEnvironment = true;
  g_count = 0;
  g_at = at;
  g_kind = kind;
}

uint32_t FaultOperations() {
  return g_count;
}

}  // namespace vorq::platform

extern "C" {

// Arms the seam: the `at`th file operation from now fails (mode 1) or ends
// the process (mode 2); mode 0 only counts.
__declspec(dllexport) void VorqFaultArm(uint32_t at, uint32_t mode) {
  vorq::platform::FaultArm(at, static_cast<vorq::platform::FaultKind>(mode));
}

// The file operations counted since the seam was last armed.
__declspec(dllexport) uint32_t VorqFaultOperations() {
  return vorq::platform::FaultOperations();
}

}  // extern "C"
