#pragma once

// The record merges of signature index files that component packages apply,
// and the dispatch that makes a package entry's strategy by its merge kind.

#include <cstdint>
#include <memory>

#include "component/merge_strategy.h"

namespace vorq {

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
// 1 Gen index, 2 Apex client index, 3 Apexcfc index, 4 SML index). Null when
// the kind is unknown or memory is short.
std::unique_ptr<CMergeUpdate> NewMergeStrategy(uint32_t mergeKind);

}  // namespace vorq
