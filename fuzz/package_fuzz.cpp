// The patch package: header, checksum, and the walk of its entries, each
// inside the payload with a bare name, filling it exactly.

#include <cstring>

#include "component/package_format.h"
#include "fuzz_support.h"
#include "inx/component_file_format.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  if (fuzz::kFixChecksum && file.size() >= sizeof(PackageHeader))
    StoreLeU32(
        file.data() + offsetof(PackageHeader, checksum),
        InxByteSum(file.data() + sizeof(PackageHeader), file.size() - sizeof(PackageHeader)));
  PackageLayout layout;
  if (DecodePackage(fuzz::View(file), &layout) != PackageFinding::kOk) return 0;
  PackageEntryCursor cursor(layout.payload);
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    PackageEntry entry;
    PackageFinding finding;
    // The decoder walked every entry already: the second walk cannot fail.
    FUZZ_CHECK(cursor.Next(&entry, &finding));
    FUZZ_CHECK(IsBareFileName(entry.name, sizeof entry.name));
    FUZZ_CHECK(entry.data.data() >= layout.payload.data() &&
               entry.data.end() <= layout.payload.end());
  }
  FUZZ_CHECK(cursor.done());
  return 0;
}
