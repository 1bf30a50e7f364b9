/*
 * Answers two questions about a product folder: which scan version its file records, and whether
 * the installation counts as a managed client. A marker file settles the second question if it is
 * there; otherwise a registry value does, under a key built from two texts of the product library.
 */
#include "catalogue/install_info.h"

#include "common/product_info.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace vorq {
namespace {

// A decimal text; anything that does not read as a number counts as 0.
long DecimalValue(const wchar_t* text) {
  long value = 0;
  bool any = false;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    any = true;
    // Growth stops at nine digits, so the value fits a 32-bit long; further digits are walked over
    // but not added.
    if (value < 100000000) value = value * 10 + (*text - L'0');
  }
  return any && *text == 0 ? value : 0;
}

}  // namespace

bool ReadScanVersion(const wchar_t* productFolder, ScanVersionRecord* out) {
  if (!productFolder || !out) return false;
  wchar_t path[kPathCapacity];
  if (!PathJoin(productFolder, L"scanver.cnf", path, kPathCapacity)) return false;
  platform::File file;
  if (!file.Open(path, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting))
    return false;
  uint8_t head[kScanVersionLength];
  size_t got = 0;
  // A failed read counts as no bytes, so the decoder zeroes the record and returns false.
  if (!file.Read(head, sizeof head, &got)) got = 0;
  return DecodeScanVersion(ByteView(head, got), out);
}

bool ClientTypeFlag(const wchar_t* productFolder, uint32_t* flag, unsigned* status) {
  if (!productFolder || !flag || !status) return false;
  *flag = 0;
  *status = 0;
  wchar_t path[kPathCapacity];
  if (PathJoin(productFolder, L"admnlink.dat", path, kPathCapacity) && platform::PathExists(path)) {
    *flag = 1;
    return true;
  }
  if (!PathJoin(productFolder, L"dorvex.dll", path, kPathCapacity)) return true;
  char first[kProductTextCapacity] = "", second[kProductTextCapacity] = "";
  // From here on a failure returns false with the flag still 0.
  if (!ProductInfoTextsFrom(path, first, second)) return false;
  char key[kPathCapacity];
  if (StrFormatA(key, sizeof(key), "SOFTWARE\\%s\\%s", first, second) < 0) return false;
  platform::RegistryKey registry;
  if (!registry.OpenLocalMachine(key)) return false;
  wchar_t value[5];
  if (!registry.QueryText(L"CType", value, sizeof(value))) return false;
  registry.Close();
  // The text "3" sets the flag; "2" does not, nor does "3a", which reads as 0.
  if (DecimalValue(value) > 2) *flag = 1;
  return true;
}

}  // namespace vorq
