#pragma once

// Patch packages "%08x_%08x_%08x.patch": one entry per file to change, each
// applied by its merge strategy with the sizes checked before and after.

#include <cstdint>

#include "component/merge_strategy.h"

namespace vorq {

// The names of component-list entries already handled whole, appended at the
// tail: a 260-byte zero-filled narrow file name, then the link.
struct SkipListNode {
  char name[260];
  SkipListNode* next;
};

constexpr uint32_t kPackageModeComponent = 1;  // productFolder -> updateFolder
constexpr uint32_t kPackageModeEngine = 2;     // current engine -> new engine folder

// In engine mode the target folder's engine library packs the merged files,
// and it is loaded only once trusted: its MD5 must be `engineLibraryDigest`
// (the digest the checked component list gives for it), or, when the list
// names no such library (null), it must be byte for byte the source folder's.
// Each entry's strategy comes from `newStrategy` by the entry's merge kind.
bool ApplyPackage(uint32_t updateId, uint32_t mode, int32_t internetFlag,
                  const wchar_t* sourceFolder, const wchar_t* targetFolder,
                  const wchar_t* packagePath, const SkipListNode* skipList,
                  const uint8_t* engineLibraryDigest, MergeStrategyFactory newStrategy,
                  unsigned* status);

// The file's size as a 32-bit number; false when it cannot be examined.
bool FileSize(const wchar_t* path, uint32_t* size);

}  // namespace vorq
