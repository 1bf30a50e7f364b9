#pragma once

// Patch packages "%08x_%08x_%08x.patch": one entry per file to change, each
// applied by its merge strategy with the sizes checked before and after.

#include <cstddef>
#include <cstdint>

#include "common/owned_array.h"
#include "component/component_list_format.h"
#include "component/merge_strategy.h"
#include "component/package_format.h"

namespace vorq {

// The names of component-list entries already handled whole, appended at the
// tail: a 260-byte zero-filled narrow file name, then the link.
struct SkipListNode {
  char name[260];
  SkipListNode* next;
};

constexpr uint32_t kPackageModeComponent = 1;  // productFolder -> updateFolder
constexpr uint32_t kPackageModeEngine = 2;     // current engine -> new engine folder

// The signed component list a package is applied under: a package may only
// produce files that the list has present (action 1), since only those are
// verified by their digest.
struct PackageList {
  const ComponentEntry* entries = nullptr;
  uint32_t count = 0;
  // The digest the engine library had when an earlier engine component of
  // the same build verified it in the target folder; null when none did.
  const uint8_t* libraryDigest = nullptr;
};

// A package read whole and checked (header, checksum, every entry inside the
// payload with a bare name, the entries filling it exactly) before any file
// is touched.
class LoadedPackage {
 public:
  LoadedPackage() = default;
  LoadedPackage(const LoadedPackage&) = delete;
  LoadedPackage& operator=(const LoadedPackage&) = delete;
  // False when the package cannot be read or is damaged.
  bool Load(const wchar_t* path);
  const PackageLayout& layout() const { return layout_; }

 private:
  OwnedArray<uint8_t> data_;
  PackageLayout layout_;
};

// Every entry of the package names a file that the list has present,
// compared as Windows compares file names (ordinal, without regard to case).
// Otherwise false, with the first name that is not, when `unlisted` is given.
bool PackageNamesListed(const LoadedPackage& package, const PackageList& list, char* unlisted,
                        size_t capacity);

// Applies a checked package. Entries named on the skip list (compared like
// the list's names) are passed over. Each entry's strategy comes from
// `newStrategy` by the entry's merge kind. In engine mode the target
// folder's engine library packs the merged files; it is loaded only once
// every file of the list that is final by then has its listed digest in the
// target folder, the library included (or, when the list does not name it,
// the library has the digest an earlier component of the build verified, or
// else is byte for byte the source folder's), and those files are
// held open against writes until it is loaded.
bool ApplyLoadedPackage(uint32_t mode, const wchar_t* sourceFolder, const wchar_t* targetFolder,
                        const LoadedPackage& package, const SkipListNode* skipList,
                        const PackageList& list, MergeStrategyFactory newStrategy,
                        unsigned* status);

// Loads the package at `packagePath` and applies it.
bool ApplyPackage(uint32_t updateId, uint32_t mode, int32_t internetFlag,
                  const wchar_t* sourceFolder, const wchar_t* targetFolder,
                  const wchar_t* packagePath, const SkipListNode* skipList, const PackageList& list,
                  MergeStrategyFactory newStrategy, unsigned* status);

// The file's size as a 32-bit number; false when it cannot be examined.
bool FileSize(const wchar_t* path, uint32_t* size);

}  // namespace vorq
