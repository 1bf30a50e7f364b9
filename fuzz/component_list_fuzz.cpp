// The component list "%08x_compns.lst": header and checksum over everything
// after the header, then the records and their bare names.

#include <cstring>
#include <vector>

#include "component/component_list_format.h"
#include "fuzz_support.h"
#include "inx/component_file_format.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  if (fuzz::kFixChecksum && file.size() >= sizeof(ComponentListHeader))
    StoreLeU32(file.data() + offsetof(InxHeader, checksum),
               InxByteSum(file.data() + sizeof(ComponentListHeader),
                          file.size() - sizeof(ComponentListHeader)));
  uint32_t count = 0;
  ByteView area;
  if (DecodeComponentListArea(fuzz::View(file), &count, &area) != ComponentListFinding::kOk)
    return 0;
  // The reader refuses a count the area cannot hold before it allocates.
  if (!ComponentListCountFits(count, area.size())) return 0;
  std::vector<ComponentEntry> entries(count);
  if (count) std::memset(entries.data(), 0, count * sizeof(ComponentEntry));
  if (DecodeComponentRecords(area, count, entries.data()) != ComponentListFinding::kOk) return 0;
  for (const ComponentEntry& e : entries) {
    FUZZ_CHECK(e.name[sizeof e.name - 1] == 0);
    FUZZ_CHECK(IsBareFileName(e.name, sizeof e.name));
  }
  return 0;
}
