#pragma once

// The merge strategies of component packages. An object is made for one
// package entry and destroyed right after it; no strategy holds data of its
// own. The base class is itself the strategy of plain files: it applies the
// entry's data as a binary patch. The record merges of the index families
// derive from it; the package only meets them through the factory its caller
// gives it.

#include <cstdint>
#include <memory>

namespace vorq {

class CMergeUpdate {
 public:
  // Reads the source file, applies `data` and creates or overwrites the
  // target. The capacities are those of the path buffers; no strategy uses
  // them.
  virtual bool Merge(const wchar_t* sourcePath, uint32_t sourceCapacity, const wchar_t* targetPath,
                     uint32_t targetCapacity, const uint8_t* data, uint32_t dataLength,
                     unsigned* status);
  virtual ~CMergeUpdate() = default;
};

// Makes the strategy object for a package entry's merge kind; null when the
// kind is unknown or memory is short.
using MergeStrategyFactory = std::unique_ptr<CMergeUpdate> (*)(uint32_t mergeKind);

}  // namespace vorq
