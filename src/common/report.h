#pragma once

// Settings of the scanner folder's "section.ini" and the report channel.

#include <cstddef>
#include <cstdint>

namespace vorq {

// The folder where "Scanner.exe" is registered, with its trailing backslash.
bool ScannerFolder(char* buffer /* at least 260 bytes */);
bool SettingsReadInt(const char* section, const char* key, int* value);
bool SettingsWriteUInt(const char* section, const char* key, uint32_t value);
bool ProductVersionText(char* buffer, size_t size);
// Reports the first INX corruption after a reset: a site code telling which
// check found it and a detail number (the file's role for INX families).
bool ReportInxCorrupt(uint32_t siteCode, int32_t detail);
bool ReportSubmit(const char* line, const char* extra, int kind);
// productFolder's settings file: "ocupdt.ini" when it exists, else
// "section.ini".
bool InstallSettingsFile(const wchar_t* productFolder, wchar_t* buffer, size_t capacity);

}  // namespace vorq
