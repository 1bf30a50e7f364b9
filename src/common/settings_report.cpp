/*
 * Finds the scanner's folder, reads and writes its "section.ini", and sends report lines through
 * to the record file. Nearly everything starts at ScannerFolder, which is worked out anew on each
 * call, so without the registry entry settings, version text and reports all fail.
 * ReportInxCorrupt ties the parts together: it checks its mark, builds a line, submits it and then
 * sets the mark.
 */
#include <cstdlib>
#include <cstring>

#include "common/mrs_file.h"
#include "common/os_util.h"
#include "common/product_info.h"
#include "common/report.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace vorq {
namespace {

constexpr int kMinimumVersionNumber = 13;

bool ScannerSettingsFile(char* file /* 260 bytes */) {
  char folder[kPathCapacity];
  return ScannerFolder(folder) &&
         StrFormatA(file, kPathCapacity, "%s%s", folder, "section.ini") >= 0;
}

// The leading decimal number of a text; 0 when there is none.
long LeadingNumber(const char* text) {
  // Digits are skipped once the value reaches 100000000, so it never exceeds 999999999 and fits a
  // 32-bit long. "13.2" gives 13.
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value < 100000000) value = value * 10 + (*text - '0');
  return value;
}

}  // namespace

bool ScannerFolder(char* buffer) {
  if (!buffer) return false;
  char host[kPathCapacity];
  if (!ModuleFolder(host, sizeof(host))) return false;
  platform::RegistryKey key;
  char registered[kPathCapacity];
  if (!key.OpenLocalMachine(
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Scanner.exe") ||
      !key.QueryText("Path", registered, sizeof(registered)))
    return false;
  // The host's own spelling wins when both name the same folder, in either
  // its given or its long form.
  const char* chosen = registered;
  // The comparison ignores case but not a missing trailing backslash, since the host folder ends
  // with one. If the host runs from a short path such as "C:\PROGRA~1\App\", the long form is what
  // matches the registered text, yet the short spelling is returned.
  if (_stricmp(registered, host) == 0) {
    chosen = host;
  } else {
    char longHost[kPathCapacity];
    if (!platform::LongPathNameA(host, longHost, sizeof(longHost))) return false;
    if (_stricmp(registered, longHost) == 0) chosen = host;
  }
  return StrCopyA(buffer, kPathCapacity, chosen) >= 0;
}

bool SettingsReadInt(const char* section, const char* key, int* value) {
  if (!section || !key || !value) return false;
  char file[kPathCapacity];
  if (!ScannerSettingsFile(file)) return false;
  *value = platform::ProfileGetIntA(section, key, 0, file);
  // True says only that the settings file's path could be built; it does not tell whether the key
  // was there.
  return true;
}

bool SettingsWriteUInt(const char* section, const char* key, uint32_t value) {
  if (!section || !key) return false;
  char file[kPathCapacity], text[32];
  if (!ScannerSettingsFile(file) || StrFormatA(text, sizeof(text), "%u", value) < 0) return false;
  return platform::ProfileWriteStringA(section, key, text, file);
}

bool ProductVersionText(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  char folder[kPathCapacity], library[kPathCapacity];
  if (!ScannerFolder(folder) ||
      StrFormatA(library, sizeof(library), "%s%s", folder, "dorvex.dll") < 0)
    return false;
  char version[kProductVersionCapacity], number[kProductVersionCapacity];
  if (!ProductVersionFrom(library, version, number)) return false;
  // A number text of "12.9" is refused and "13" passes; a text that does not begin with a digit
  // counts as 0 and is refused too.
  if (LeadingNumber(number) < kMinimumVersionNumber) return false;
  // Leaves room for the terminator: the 21-byte buffer in ReportInxCorrupt takes at most 20
  // characters, and a longer version is cut without failing.
  size_t length = strnlen(version, size - 1);
  std::memcpy(buffer, version, length);
  buffer[length] = 0;
  return true;
}

bool ReportInxCorrupt(uint32_t siteCode, int32_t detail) {
  int reported = 0;
  if (!SettingsReadInt("UPDATE", "ZTSRPT_ZTINXCOR", &reported) || reported == 1) return false;
  char version[21];
  if (!ProductVersionText(version, sizeof(version))) StrCopyA(version, sizeof(version), "N/A");
  char line[kPathCapacity];
  // Site 0x1F with detail 3 and no version gives "ZTSRPT_INX_CORRUPT,2,1F,N/A,3". A negative
  // detail is written as its unsigned form, so -1 becomes FFFFFFFF.
  if (StrFormatA(line, sizeof(line), "%s,%X,%X,%s,%X", "ZTSRPT_INX_CORRUPT", 2u, siteCode, version,
                 static_cast<uint32_t>(detail)) < 0)
    return false;
  if (!ReportSubmit(line, "", 2)) return false;
  // The mark is set only after the report was stored, so a failed one can be tried again at the
  // next corruption.
  return SettingsWriteUInt("UPDATE", "ZTSRPT_ZTINXCOR", 1);
}

bool ReportSubmit(const char* line, const char* extra, int kind) {
  if (!line || !extra) return false;
  char file[kPathCapacity];
  if (!ScannerSettingsFile(file)) return false;
  // With the setting at 0 nothing is stored and the result is false, which also keeps
  // ReportInxCorrupt from setting its mark.
  if (platform::ProfileGetIntA("UPDATE", "ZTSRPT", 0, file) == 0) return false;
  return MrsAppendRecord(line, extra);
}

bool InstallSettingsFile(const wchar_t* productFolder, wchar_t* buffer, size_t capacity) {
  if (!productFolder || !buffer || capacity == 0) return false;
  if (!PathJoin(productFolder, L"ocupdt.ini", buffer, capacity)) return false;
  if (platform::FileExists(buffer)) return true;
  // Overwrites the first candidate in the buffer. This file's existence is not checked, so true
  // does not promise that it is there.
  return PathJoin(productFolder, L"section.ini", buffer, capacity);
}

}  // namespace vorq
