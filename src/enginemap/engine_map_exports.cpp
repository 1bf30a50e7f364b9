// The roads of SetEngnMapLocationInfo and GetEngnMapCurrentEngineLocation.
// Neither writes the status: the caller finds it as it left it.

#include "enginemap/engine_map_exports.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"
#include "common/text_convert.h"
#include "enginemap/engine_map.h"
#include "platform/file.h"

namespace vorq {
namespace {

// A folder text as the map stores it: UTF-8, or all zeros when none is given.
bool StoreFolderText(const wchar_t* text, char (&field)[kEngineFolderTextSize]) {
  if (!text) {
    std::fill(std::begin(field), std::end(field), 0);
    return true;
  }
  char converted[kEngineFolderTextSize] = {};
  if (!WideToUtf8(text, converted, sizeof(converted))) return false;
  std::copy(std::begin(converted), std::end(converted), std::begin(field));
  return true;
}

}  // namespace

bool EngineMapSetLocation(const wchar_t* productFolder, const wchar_t* location,
                          const wchar_t* engineRoot, unsigned* status) {
  if (!productFolder || !status) return false;
  wchar_t mapPath[kPathCapacity];
  if (!PathJoin(productFolder, kEngineMapFileNameW, mapPath, kPathCapacity)) return false;

  EngineMapEntry entry;
  if (!platform::PathExists(mapPath)) {
    entry = FreshEngineMapEntry();
  } else if (!GetEngineMapEntry(mapPath, 0, &entry)) {
    return false;
  }
  if (!StoreFolderText(location, entry.locationFolder) ||
      !StoreFolderText(engineRoot, entry.engineRootFolder))
    return false;

  // The slot folders are made under the engine root whatever their selectors
  // say. An empty root text means productFolder, as it does in the map.
  const wchar_t* base = engineRoot && engineRoot[0] ? engineRoot : productFolder;
  const EngineFolderRecord& subfolder = entry.engineSubfolder;
  if (!IsTerminated(subfolder.name) || !EnsureFolder(base, subfolder.name)) return false;
  wchar_t subName[kPathCapacity], engineBase[kPathCapacity];
  if (!Utf8ToWide(subfolder.name, subName, kPathCapacity) ||
      !PathJoin(base, subName, engineBase, kPathCapacity))
    return false;
  for (const EngineFolderRecord& slot : entry.slots) {
    if (!IsTerminated(slot.name) || !EnsureFolder(engineBase, slot.name)) return false;
  }
  // Entries with other keys are not kept.
  return WriteEngineMap(mapPath, &entry, 1, nullptr);
}

bool EngineMapCurrentLocation(const wchar_t* productFolder, wchar_t* buffer, int32_t capacity,
                              unsigned* status) {
  if (!productFolder || !buffer || !status) return false;
  if (capacity <= 0) return false;
  wchar_t mapPath[kPathCapacity];
  if (!PathJoin(productFolder, kEngineMapFileNameW, mapPath, kPathCapacity)) return false;
  return EngineFolder(mapPath, productFolder, kEngineSlotCurrent, buffer,
                      static_cast<size_t>(capacity));
}

}  // namespace vorq
