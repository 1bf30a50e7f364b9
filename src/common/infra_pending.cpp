// Placeholders for the infrastructure that is being built: every operation
// fails or writes nothing, so no caller can mistake them for the real thing.
#include "catalogue/install_info.h"
#include "catalogue/product_info.h"
#include "common/log.h"
#include "common/md5.h"
#include "common/report.h"

namespace vorq {

bool LogPrepare(const wchar_t*) { return false; }
// Value-initialises the whole context, so its three texts are empty and fields is 0 whatever the
// other arguments say; a null context is skipped.
void LogContextInit(LogContext* c, const wchar_t*, const wchar_t*, const wchar_t*, uint32_t) {
  if (c) *c = LogContext{};
}
void LogPrint(const LogContext*, uint32_t, const wchar_t*, ...) {}
void LogPrintV(const LogContext*, uint32_t, const wchar_t*, va_list) {}
void LogWriteLine(const LogContext*, const wchar_t*) {}
// The three paths are static empty strings and never null, so a caller may read one without a null
// check and must not free it.
const wchar_t* DebugLogPath() { return L""; }
const wchar_t* ProductLogPath() { return L""; }
const wchar_t* FingerprintFilePath() { return L""; }
OperationLog::OperationLog(const wchar_t*) : debug_{}, product_{} {}
void OperationLog::Print(const wchar_t*, ...) {}
void OperationLog::PrintProductOnly(const wchar_t*, ...) {}

// The false returns leave every output argument as the caller had it, so the result must be tested
// before a buffer is read. MrsAppendRecord, for one, gives up on false from ScannerFolder before
// it looks at the settings.
bool ScannerFolder(char*) { return false; }
bool SettingsReadInt(const char*, const char*, int*) { return false; }
bool SettingsWriteUInt(const char*, const char*, uint32_t) { return false; }
bool ProductVersionText(char*, size_t) { return false; }
bool ReportInxCorrupt(uint32_t, int32_t) { return false; }
bool ReportSubmit(const char*, const char*, int) { return false; }
bool InstallSettingsFile(const wchar_t*, wchar_t*, size_t) { return false; }

bool FileMd5(const char*, uint8_t*) { return false; }
bool RecordFingerprint(const wchar_t*) { return false; }

bool ProductInfoTexts(const wchar_t*, char*, char*) { return false; }

bool ReadScanVersion(const wchar_t*, ScanVersionRecord*) { return false; }
bool ClientTypeFlag(const wchar_t*, uint32_t*, unsigned*) { return false; }

}  // namespace vorq
