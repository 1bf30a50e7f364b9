#pragma once

// The merge strategies of component packages. An object is made for one
// package entry and destroyed right after it; no strategy holds data of its
// own. The base class is itself the strategy of plain files: it applies the
// entry's data as a binary patch.

#include <cstdint>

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

// The record merge of a Gen index: the data is a Gen patch.
class CGenInxMerge : public CMergeUpdate {
 public:
  bool Merge(const wchar_t* sourcePath, uint32_t sourceCapacity, const wchar_t* targetPath,
             uint32_t targetCapacity, const uint8_t* data, uint32_t dataLength,
             unsigned* status) override;
};

// The record merge of an Apex client index: the data is a list of deleted
// ids and a list of added records.
class CApexMerge : public CMergeUpdate {
 public:
  bool Merge(const wchar_t* sourcePath, uint32_t sourceCapacity, const wchar_t* targetPath,
             uint32_t targetCapacity, const uint8_t* data, uint32_t dataLength,
             unsigned* status) override;
};

// The record merge of an Apexcfc part file: the data is a list of deleted
// ids and a list of added records that bring their own CRCs.
class CApexCFCMerge : public CMergeUpdate {
 public:
  bool Merge(const wchar_t* sourcePath, uint32_t sourceCapacity, const wchar_t* targetPath,
             uint32_t targetCapacity, const uint8_t* data, uint32_t dataLength,
             unsigned* status) override;
};

// The record merge of an SML index: the data is a list of deleted ids and
// a list of added entries with their data.
class CSmlMerge : public CMergeUpdate {
 public:
  bool Merge(const wchar_t* sourcePath, uint32_t sourceCapacity, const wchar_t* targetPath,
             uint32_t targetCapacity, const uint8_t* data, uint32_t dataLength,
             unsigned* status) override;
};

// A new strategy object for a package entry's merge kind (0 binary patch,
// 1 Gen index, 2 Apex client index, 3 Apexcfc index, 4 SML index), released
// with delete. Null when the kind is unknown or memory is short.
CMergeUpdate* NewMergeStrategy(uint32_t mergeKind);

}  // namespace vorq
