#include "component/package.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/binary_search.h"
#include "common/md5.h"
#include "common/owned_array.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "component/binary_patch_core.h"
#include "component/component_list_format.h"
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
  uint8_t header[sizeof(PackageHeader)];
  uint64_t length = 0;
  if (!file.ReadExact(header, sizeof header) || !file.Size(&length) || length < sizeof header ||
      length > UINT32_MAX)
    return false;
  if (!out->Allocate(static_cast<size_t>(length))) return false;
  std::memcpy(out->data(), header, sizeof header);
  for (size_t at = sizeof header; at < out->size();) {
    size_t piece = std::min(kReadPiece, out->size() - at);
    if (!file.ReadExact(out->data() + at, piece)) return false;
    at += piece;
  }
  return true;
}

// A narrow name from a downloaded file in the form the file system compares:
// wide, so that names differing only in case are found equal.
struct WideName {
  wchar_t text[kPathBuffer];
};
bool ToWideName(const char* name, WideName* out) {
  return AnsiToWide(name, out->text, kPathBuffer);
}
bool WideNameLess(const WideName& a, const WideName& b) {
  return platform::CompareFileNames(a.text, b.text) < 0;
}

// A set of names, sorted once so that each is looked up by binary search,
// without regard to case as Windows tells file names apart.
class NameSet {
 public:
  // Room for `capacity` names; then Add each and Seal once.
  bool Reserve(size_t capacity) { return names_.Allocate(capacity); }
  // A name that cannot be converted names no file and is left out.
  void Add(const char* name) {
    if (ToWideName(name, &names_[count_])) ++count_;
  }
  void Seal() { std::sort(names_.begin(), names_.begin() + count_, WideNameLess); }
  bool Contains(const char* name) const {
    WideName wide;
    if (!ToWideName(name, &wide)) return false;
    size_t at = LowerBound(names_.data(), count_,
                           [&wide](const WideName& n) { return WideNameLess(n, wide); });
    return at < count_ && !WideNameLess(wide, names_[at]);
  }

 private:
  OwnedArray<WideName> names_;
  size_t count_ = 0;
};

bool BuildSkipNames(const SkipListNode* list, NameSet* out) {
  size_t count = 0;
  for (const SkipListNode* n = list; n; n = n->next) ++count;
  if (!out->Reserve(count)) return false;
  for (const SkipListNode* n = list; n; n = n->next) out->Add(n->name);
  out->Seal();
  return true;
}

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
bool ForEachEntry(const PackageLayout& layout, const NameSet& skip, Fn&& fn) {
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

// Reads an open file from its start to its end in pieces.
template <typename Fn>
bool ReadThrough(platform::File& file, Fn&& piece) {
  uint64_t size = 0;
  if (!file.Seek(0, platform::SeekFrom::kBegin) || !file.Size(&size)) return false;
  uint8_t buffer[kReadPiece];
  for (uint64_t left = size; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kReadPiece, left));
    if (!file.ReadExact(buffer, n) || !piece(buffer, n)) return false;
    left -= n;
  }
  return true;
}

// The digest of what an open file holds, read through its own handle.
bool HeldFileDigest(platform::File& file, uint8_t digest[16]) {
  CMd5 md5;
  Md5Context context;
  md5.Init(&context);
  if (!ReadThrough(file, [&](const uint8_t* data, size_t n) {
        md5.Update(&context, data, n);
        return true;
      }))
    return false;
  md5.Final(&context);
  std::memcpy(digest, context.digest, 16);
  return true;
}

// An open file holds the same bytes as the file at `path`.
bool HeldFileSameAs(platform::File& held, const wchar_t* path) {
  platform::File other;
  uint64_t heldSize = 0, otherSize = 0;
  if (!other.Open(path, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
      !held.Size(&heldSize) || !other.Size(&otherSize) || heldSize != otherSize)
    return false;
  uint8_t mine[kReadPiece];
  return ReadThrough(held, [&](const uint8_t* data, size_t n) {
    return other.ReadExact(mine, n) && std::memcmp(mine, data, n) == 0;
  });
}

// The files of the new engine folder, checked and then held open so that
// none of them can be written, renamed or deleted until the folder's library
// has been loaded: its imports resolve from that folder.
class CheckedFolder {
 public:
  CheckedFolder() = default;
  CheckedFolder(const CheckedFolder&) = delete;
  CheckedFolder& operator=(const CheckedFolder&) = delete;

  // Every file the list has present is in `folder` with its digest, except
  // those still to be packed by this package (checked with the whole list
  // afterwards). The library itself must be listed and checked so, or, when
  // the list does not name it, have the digest with which an earlier engine
  // component of the build verified it, or else be byte for byte the
  // current engine's.
  bool Check(const wchar_t* folder, const wchar_t* currentFolder, const PackageList& list,
             const NameSet& stillPacked) {
    files_.reset(new (std::nothrow) platform::File[size_t{list.count} + 1]);
    if (!files_) return false;
    bool libraryListed = false;
    const WideName library = LibraryName();
    for (uint32_t i = 0; i < list.count; ++i) {
      const ComponentEntry& e = list.entries[i];
      if (e.action != kComponentPresent) continue;
      WideName name;
      if (!ToWideName(e.name, &name)) return false;
      const bool isLibrary = platform::CompareFileNames(name.text, library.text) == 0;
      // The library is loaded before it could be packed: it must be final.
      if (stillPacked.Contains(e.name)) {
        if (isLibrary) return false;
        continue;
      }
      libraryListed = libraryListed || isLibrary;
      platform::File& file = files_[held_];
      uint8_t digest[16];
      if (!Hold(folder, name.text, &file) || !HeldFileDigest(file, digest) ||
          std::memcmp(digest, e.digest, sizeof digest) != 0)
        return false;
      ++held_;
    }
    if (libraryListed) return true;
    wchar_t installed[kPathBuffer];
    platform::File& file = files_[held_];
    if (!Hold(folder, kEngineCoreLibrary, &file)) return false;
    if (list.libraryDigest) {
      uint8_t digest[16];
      if (!HeldFileDigest(file, digest) || std::memcmp(digest, list.libraryDigest, 16) != 0)
        return false;
    } else if (!PathJoin(currentFolder, kEngineCoreLibrary, installed, kPathBuffer) ||
               !HeldFileSameAs(file, installed)) {
      return false;
    }
    ++held_;
    return true;
  }

 private:
  static WideName LibraryName() {
    WideName n;
    StrCopy(n.text, kPathBuffer, kEngineCoreLibrary);
    return n;
  }
  // Opened for reading and shared only with readers: no one may write,
  // rename or delete it while it is held.
  static bool Hold(const wchar_t* folder, const wchar_t* name, platform::File* file) {
    wchar_t path[kPathBuffer];
    return PathJoin(folder, name, path, kPathBuffer) &&
           file->Open(path, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting,
                      platform::FileShare::kReadSequential);
  }

  std::unique_ptr<platform::File[]> files_;
  size_t held_ = 0;
};

}  // namespace

bool LoadedPackage::Load(const wchar_t* path) {
  data_.reset();
  layout_ = PackageLayout{};
  PackageLayout layout;
  if (!path || !ReadPackage(path, &data_) ||
      DecodePackage(MutableByteView(data_.data(), data_.size()), &layout) != PackageFinding::kOk) {
    data_.reset();
    return false;
  }
  layout_ = layout;
  return true;
}

bool PackageNamesListed(const LoadedPackage& package, const PackageList& list, char* unlisted,
                        size_t capacity) {
  NameSet present;
  if (!present.Reserve(list.count)) return false;
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.entries[i].action == kComponentPresent) present.Add(list.entries[i].name);
  present.Seal();
  const NameSet none;
  return ForEachEntry(package.layout(), none, [&](const PackageEntry& entry) {
    if (present.Contains(entry.name)) return true;
    if (unlisted && capacity) StrCopyA(unlisted, capacity, entry.name);
    return false;
  });
}

bool ApplyLoadedPackage(uint32_t mode, const wchar_t* sourceFolder, const wchar_t* targetFolder,
                        const LoadedPackage& package, const SkipListNode* skipList,
                        const PackageList& list, MergeStrategyFactory newStrategy,
                        unsigned* status) {
  if (!sourceFolder || !targetFolder || !newStrategy || !status) return false;
  *status = kStatusOk;
  if (!PackageNamesListed(package, list, nullptr, 0)) return false;
  NameSet skip;
  if (!BuildSkipNames(skipList, &skip)) return false;
  const PackageLayout& layout = package.layout();

  const bool engine = mode == kPackageModeEngine;
  auto packed = [engine](const PackageEntry& e) {
    return engine && (e.flags & kPackageFlagPacked);
  };
  NameSet stillPacked;
  if (!stillPacked.Reserve(layout.entryCount)) return false;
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
      stillPacked.Add(entry.name);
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
  stillPacked.Seal();

  // The new engine's library packs every merged file again; only when all
  // are packed do the packed forms replace the plain ones. Nothing of the
  // new folder runs before every file of it that the list covers and that
  // is final by now has its listed digest, and those files stay held until
  // the library is loaded.
  EngineCore next;
  {
    CheckedFolder checked;
    if (!checked.Check(targetFolder, sourceFolder, list, stillPacked) || !next.Open(targetFolder))
      return false;
  }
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
    return platform::ReplaceWith(packedPath, paths.target);
  });
}

bool ApplyPackage(uint32_t /*updateId*/, uint32_t mode, int32_t /*internetFlag*/,
                  const wchar_t* sourceFolder, const wchar_t* targetFolder,
                  const wchar_t* packagePath, const SkipListNode* skipList, const PackageList& list,
                  MergeStrategyFactory newStrategy, unsigned* status) {
  if (!sourceFolder || !targetFolder || !packagePath || !newStrategy || !status) return false;
  *status = kStatusOk;
  // The whole package is checked before any file is touched: a damaged one,
  // one whose entries do not fill it exactly, or one naming a file that the
  // list does not have present changes nothing.
  LoadedPackage package;
  return package.Load(packagePath) && ApplyLoadedPackage(mode, sourceFolder, targetFolder, package,
                                                         skipList, list, newStrategy, status);
}

bool FileSize(const wchar_t* path, uint32_t* size) {
  uint64_t length = 0;
  // A size that a 32-bit number cannot hold is refused rather than cut.
  if (!size || !platform::FileSizeFromDirectory(path, &length) || length > UINT32_MAX) return false;
  *size = static_cast<uint32_t>(length);
  return true;
}

}  // namespace vorq
