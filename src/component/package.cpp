#include "component/package.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/binary_search.h"
#include "common/md5.h"
#include "common/owned_array.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "component/binary_patch_core.h"
#include "component/engine_core.h"
#include "component/merge_strategy.h"
#include "component/package_format.h"
#include "platform/file.h"

namespace vorq {
namespace {

constexpr size_t kReadPiece = 4096;
constexpr uint32_t kPathBuffer = 260;

// The whole package: the header, then the payload in pieces.
bool ReadPackage(const wchar_t* path, OwnedArray<uint8_t>* out) {
  platform::File file;
  if (!file.Open(path, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting))
    return false;
  PackageHeader header;
  uint64_t length = 0;
  if (!file.ReadExact(&header, sizeof header) || !file.Size(&length) || length < sizeof header ||
      length > UINT32_MAX)
    return false;
  if (!out->Allocate(static_cast<size_t>(length))) return false;
  std::memcpy(out->data(), &header, sizeof header);
  for (size_t at = sizeof header; at < out->size();) {
    size_t piece = std::min(kReadPiece, out->size() - at);
    if (!file.ReadExact(out->data() + at, piece)) return false;
    at += piece;
  }
  return true;
}

// The names of the skip list, sorted once so that each entry is looked up
// by binary search.
class SkipNames {
 public:
  bool Build(const SkipListNode* list) {
    size_t count = 0;
    for (const SkipListNode* n = list; n; n = n->next) ++count;
    if (!names_.Allocate(count)) return false;
    size_t i = 0;
    for (const SkipListNode* n = list; n; n = n->next) names_[i++] = n->name;
    std::sort(names_.begin(), names_.end(), Less);
    return true;
  }
  bool Contains(const char* name) const {
    size_t at =
        LowerBound(names_.data(), names_.size(), [name](const char* n) { return Less(n, name); });
    return at < names_.size() && !Less(name, names_[at]);
  }

 private:
  static bool Less(const char* a, const char* b) {
    return std::strncmp(a, b, sizeof(SkipListNode::name)) < 0;
  }
  OwnedArray<const char*> names_;
};

// The engine core library of one folder, closed when it goes.
class EngineCore {
 public:
  ~EngineCore() { Close(); }
  bool is_open() const { return library_ != nullptr; }
  bool Open(const wchar_t* folder) { return EngineCoreOpen(folder, &library_); }
  void Close() {
    if (library_) EngineCoreClose(library_);
    library_ = nullptr;
  }

 private:
  void* library_ = nullptr;
};

// The paths an entry concerns.
struct EntryPaths {
  wchar_t name[kPathBuffer];
  wchar_t target[kPathBuffer];  // target folder\name
};
bool ComposeEntryPaths(const PackageEntry& entry, const wchar_t* targetFolder, EntryPaths* out) {
  return AnsiToWide(entry.name, out->name, kPathBuffer) &&
         PathJoin(targetFolder, out->name, out->target, kPathBuffer);
}
// `path` followed by `suffix`.
bool Suffixed(const wchar_t* path, const wchar_t* suffix, wchar_t* out) {
  return StrCopy(out, kPathBuffer, path) == 0 && StrAppend(out, kPathBuffer, suffix) == 0;
}

// Calls an engine file function on three narrow texts.
bool RunEngineFunction(EngineFileFunction fn, const wchar_t* input, const wchar_t* output,
                       const char* entry) {
  char in[kPathBuffer], out[kPathBuffer];
  return fn && WideToAnsi(input, in, sizeof in) && WideToAnsi(output, out, sizeof out) &&
         fn(in, out, entry) == 0;
}

bool SizeIs(const wchar_t* path, uint32_t expected) {
  uint32_t size = 0;
  return FileSize(path, &size) && size == expected;
}

// Entry by entry, the entries of `layout` that are not on the skip list.
template <typename Fn>
bool ForEachEntry(const PackageLayout& layout, const SkipNames& skip, Fn&& fn) {
  PackageEntryCursor cursor(layout.payload);
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    PackageEntry entry;
    PackageFinding finding;
    if (!cursor.Next(&entry, &finding)) return false;
    if (skip.Contains(entry.name)) continue;
    if (!fn(entry)) return false;
  }
  return true;
}

// The two files hold the same bytes.
bool SameContents(const wchar_t* a, const wchar_t* b) {
  platform::File fa, fb;
  uint64_t sizeA = 0, sizeB = 0;
  if (!fa.Open(a, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
      !fb.Open(b, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
      !fa.Size(&sizeA) || !fb.Size(&sizeB) || sizeA != sizeB)
    return false;
  uint8_t pieceA[kReadPiece], pieceB[kReadPiece];
  for (uint64_t left = sizeA; left > 0;) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(kReadPiece, left));
    if (!fa.ReadExact(pieceA, piece) || !fb.ReadExact(pieceB, piece) ||
        std::memcmp(pieceA, pieceB, piece) != 0)
      return false;
    left -= piece;
  }
  return true;
}

// The new engine folder's library may have come from the download or from
// this very package, and the list check that covers it runs only later: it is
// run only when it is the library the signed list names, or, when the list
// names none, the installed one unchanged.
bool NewEngineLibraryTrusted(const wchar_t* currentFolder, const wchar_t* newFolder,
                             const uint8_t* expectedDigest) {
  wchar_t library[kPathBuffer];
  if (!PathJoin(newFolder, kEngineCoreLibrary, library, kPathBuffer)) return false;
  if (!expectedDigest) {
    wchar_t installed[kPathBuffer];
    return PathJoin(currentFolder, kEngineCoreLibrary, installed, kPathBuffer) &&
           SameContents(installed, library);
  }
  char narrow[kPathCapacity];
  uint8_t digest[16];
  return WideToAnsi(library, narrow, sizeof narrow) && FileMd5(narrow, digest) &&
         std::memcmp(digest, expectedDigest, sizeof digest) == 0;
}

}  // namespace

bool ApplyPackage(uint32_t /*updateId*/, uint32_t mode, int32_t /*internetFlag*/,
                  const wchar_t* sourceFolder, const wchar_t* targetFolder,
                  const wchar_t* packagePath, const SkipListNode* skipList,
                  const uint8_t* engineLibraryDigest, MergeStrategyFactory newStrategy,
                  unsigned* status) {
  if (!sourceFolder || !targetFolder || !packagePath || !newStrategy || !status) return false;
  *status = kStatusOk;

  // The whole package is checked before any file is touched: a damaged one,
  // or one whose entries do not fill it exactly, changes nothing.
  OwnedArray<uint8_t> file;
  PackageLayout layout;
  if (!ReadPackage(packagePath, &file) ||
      DecodePackage(MutableByteView(file.data(), file.size()), &layout) != PackageFinding::kOk)
    return false;
  SkipNames skip;
  if (!skip.Build(skipList)) return false;

  const bool engine = mode == kPackageModeEngine;
  auto packed = [engine](const PackageEntry& e) {
    return engine && (e.flags & kPackageFlagPacked);
  };
  bool anyPacked = false;
  EngineCore current;
  bool applied = ForEachEntry(layout, skip, [&](const PackageEntry& entry) {
    EntryPaths paths;
    if (!ComposeEntryPaths(entry, targetFolder, &paths)) return false;
    wchar_t source[kPathBuffer];
    if (packed(entry)) {
      // The current engine's library turns its packed file into a plain one
      // beside the target, which the strategy then reads.
      if (!current.is_open() && !current.Open(sourceFolder)) return false;
      wchar_t stored[kPathBuffer];
      if (!PathJoin(sourceFolder, paths.name, stored, kPathBuffer) ||
          !Suffixed(paths.target, L".upck", source) ||
          !RunEngineFunction(EngineCoreUnpack(), stored, source, entry.name))
        return false;
      anyPacked = true;
    } else if (!PathJoin(sourceFolder, paths.name, source, kPathBuffer)) {
      return false;
    }
    if (!SizeIs(source, entry.sourceSize)) return false;
    // A binary patch makes its whole file in memory from the size its header
    // gives: a header announcing more than the entry may produce is refused
    // before anything is allocated for it.
    BinaryPatchLayout patch;
    if (entry.mergeKind == kMergeKindBinaryPatch &&
        !BinaryPatchReadHeader(entry.data, &patch, nullptr, entry.producedSize))
      return false;
    bool merged = false;
    {
      std::unique_ptr<CMergeUpdate> strategy = newStrategy(entry.mergeKind);
      if (!strategy) return false;
      merged = strategy->Merge(source, kPathBuffer, paths.target, kPathBuffer, entry.data.data(),
                               static_cast<uint32_t>(entry.data.size()), status);
    }
    if (!merged || !SizeIs(paths.target, entry.producedSize)) return false;
    if (packed(entry)) platform::RemoveFile(source);
    return true;
  });
  current.Close();
  if (!applied) return false;
  if (!anyPacked) return true;

  // The new engine's library packs every merged file again; only when all
  // are packed do the packed forms replace the plain ones.
  EngineCore next;
  if (!NewEngineLibraryTrusted(sourceFolder, targetFolder, engineLibraryDigest) ||
      !next.Open(targetFolder))
    return false;
  bool repacked = ForEachEntry(layout, skip, [&](const PackageEntry& entry) {
    if (!packed(entry)) return true;
    EntryPaths paths;
    wchar_t packedPath[kPathBuffer];
    return ComposeEntryPaths(entry, targetFolder, &paths) &&
           Suffixed(paths.target, L".pck", packedPath) &&
           RunEngineFunction(EngineCorePack(), paths.target, packedPath, entry.name);
  });
  next.Close();
  if (!repacked) return false;
  return ForEachEntry(layout, skip, [&](const PackageEntry& entry) {
    if (!packed(entry)) return true;
    EntryPaths paths;
    wchar_t packedPath[kPathBuffer];
    if (!ComposeEntryPaths(entry, targetFolder, &paths) ||
        !Suffixed(paths.target, L".pck", packedPath))
      return false;
    platform::RemoveFile(paths.target);
    return platform::MoveFileTo(packedPath, paths.target);
  });
}

bool FileSize(const wchar_t* path, uint32_t* size) {
  uint64_t length = 0;
  // A size that a 32-bit number cannot hold is refused rather than cut.
  if (!size || !platform::FileSizeFromDirectory(path, &length) || length > UINT32_MAX) return false;
  *size = static_cast<uint32_t>(length);
  return true;
}

}  // namespace vorq
