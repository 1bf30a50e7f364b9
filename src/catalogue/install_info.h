#pragma once

// Facts about the installation in productFolder: the scan version of
// "scanver.cnf" and whether the installation is a managed client.

#include <cstdint>

#include "catalogue/scan_version.h"

namespace vorq {

bool ReadScanVersion(const wchar_t* productFolder, ScanVersionRecord* out);
bool ClientTypeFlag(const wchar_t* productFolder, uint32_t* flag, unsigned* status);

}  // namespace vorq
