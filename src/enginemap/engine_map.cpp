/*
 * Loads, edits and saves the engine map and turns its entries into folder paths. An edit reads the
 * whole map into memory, replaces or appends one entry and writes the whole map again. Path
 * composition is kept apart from file access: ComposeEngineFolder works on an entry in hand, and
 * EngineFolder merely fetches the one with key 0 for it. RotateEngineSlots writes no file either;
 * the switched entry it hands back reaches the disk only through one of the write functions.
 */
#include "enginemap/engine_map.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "common/os_util.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "platform/file.h"

namespace vorq {

// Reads in two steps, so that the arrays are sized from a count already matched against the file's
// length. `out` is assigned after the last check has passed; on failure the caller's array stays
// as it was.
bool ReadEngineMap(const wchar_t* mapPath, OwnedArray<EngineMapEntry>* out) {
  if (!mapPath || !out) return false;
  platform::File file;
  if (!file.Open(mapPath, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting))
    return false;
  uint8_t head[sizeof(EngineMapHeader)];
  uint64_t length = 0;
  if (!file.ReadExact(head, sizeof head) || !file.Size(&length)) return false;
  EngineMapReader reader;
  if (reader.TakeHeader(ByteView(head, sizeof head), length) != EngineMapDefect::kNone)
    return false;

  // The length is the one the count implies, so the stored entries are the
  // rest of the file.
  const size_t count = reader.count();
  OwnedArray<EngineMapEntry> items;
  OwnedArray<uint8_t> stored;
  if (!items.Allocate(count) || !stored.Allocate(count * sizeof(EngineMapEntry))) return false;
  // A map of no entries has nothing to read here, yet it still goes through the checks below, so
  // its magic, version, owner and checksum are verified too.
  if (count && !file.ReadExact(stored.data(), stored.size())) return false;
  if (!reader.TakeEntries(ByteView(stored.data(), stored.size()), items.data()) ||
      reader.Finish() != EngineMapDefect::kNone)
    return false;
  *out = std::move(items);
  return true;
}

bool WriteEngineMap(const wchar_t* mapPath, const EngineMapEntry* entries, uint32_t count,
                    const EngineMapEntry* extra) {
  if (!mapPath || (count && !entries)) return false;
  // Summed in 64 bits so that UINT32_MAX entries plus an extra one are seen as too many instead of
  // wrapping to 0.
  uint64_t total = static_cast<uint64_t>(entries ? count : 0) + (extra ? 1 : 0);
  if (total > UINT32_MAX) return false;
  size_t size = static_cast<size_t>(EngineMapFileLength(static_cast<uint32_t>(total)));
  OwnedArray<uint8_t> bytes;
  if (!bytes.Allocate(size) ||
      !EncodeEngineMapInto(entries, entries ? count : 0, extra, bytes.data(), size))
    return false;

  // The whole map is written under a temporary name and moved into place:
  // after a failure the map is the one that was there before.
  return platform::WriteWholeFile(mapPath, bytes.data(), size);
}

bool GetEngineMapEntry(const wchar_t* mapPath, uint32_t key, EngineMapEntry* out) {
  if (!out) return false;
  OwnedArray<EngineMapEntry> map;
  if (!ReadEngineMap(mapPath, &map)) return false;
  for (const EngineMapEntry& e : map) {
    if (e.key == key) {
      *out = e;
      return true;
    }
  }
  return false;
}

// `key` only finds the entry to replace; the key that gets stored is the one inside `entry`, so
// both must agree for a later lookup. A map that exists but cannot be read is not replaced: the
// read in PutEngineMapEntryInto fails before anything is written.
bool PutEngineMapEntry(const wchar_t* mapPath, uint32_t key, const EngineMapEntry& entry) {
  if (!mapPath) return false;
  if (!platform::PathExists(mapPath)) return WriteEngineMap(mapPath, &entry, 1, nullptr);
  return PutEngineMapEntryInto(mapPath, mapPath, key, entry);
}

bool PutEngineMapEntryInto(const wchar_t* fromMap, const wchar_t* toMap, uint32_t key,
                           const EngineMapEntry& entry) {
  if (!fromMap || !toMap) return false;
  OwnedArray<EngineMapEntry> map;
  if (!ReadEngineMap(fromMap, &map)) return false;
  const auto count = static_cast<uint32_t>(map.size());
  for (EngineMapEntry& e : map) {
    // Stops at the first match, the same entry GetEngineMapEntry returns; later entries with this
    // key are written back unchanged.
    if (e.key == key) {
      e = entry;
      return WriteEngineMap(toMap, map.data(), count, nullptr);
    }
  }
  return WriteEngineMap(toMap, map.data(), count, &entry);
}

namespace {

// A stored UTF-8 text of the map as a wide path part. Unterminated fields
// come only from a damaged map and are refused.
template <size_t N>
bool StoredText(const char (&field)[N], wchar_t* out, EngineFolderFailure* why) {
  // The terminator is sought first because the conversion is handed the field without its width.
  if (!IsTerminated(field) || !Utf8ToWide(field, out, kPathCapacity)) {
    *why = EngineFolderFailure::kConversion;
    return false;
  }
  return true;
}

// A folder text of the entry, or productFolder when it is empty.
template <size_t N>
bool BaseFolder(const char (&field)[N], const wchar_t* productFolder, wchar_t* out,
                EngineFolderFailure* why) {
  if (field[0] != 0) return StoredText(field, out, why);
  // No stored text and no productFolder leave no base at all. `why` keeps the kOther that
  // ComposeEngineFolder set beforehand.
  if (productFolder[0] == 0) return false;
  return StrCopy(out, kPathCapacity, productFolder) >= 0;
}

bool EndsWithBackslash(const wchar_t* text) {
  size_t n = std::wcslen(text);
  return n > 0 && text[n - 1] == L'\\';
}

}  // namespace

// Both folder texts are resolved whatever the slot's selector says, so a text that cannot be
// converted fails the call even for a slot that does not use it. `why` starts as kOther and
// changes only on a conversion failure or on success. `out` is written last, after every check.
bool ComposeEngineFolder(const EngineMapEntry& entry, const wchar_t* productFolder, uint32_t slot,
                         wchar_t* out, size_t capacity, EngineFolderFailure* why) {
  EngineFolderFailure ignored;
  if (!why) why = &ignored;
  *why = EngineFolderFailure::kOther;
  if (!productFolder || !out || capacity == 0) return false;

  wchar_t location[kPathCapacity], root[kPathCapacity];
  if (!BaseFolder(entry.locationFolder, productFolder, location, why)) return false;
  if (!BaseFolder(entry.engineRootFolder, productFolder, root, why)) return false;

  wchar_t subfolder[kPathCapacity], name[kPathCapacity];
  if (!StoredText(entry.engineSubfolder.name, subfolder, why)) return false;
  if (subfolder[0] == 0) return false;
  if (slot >= kEngineSlotCount) return false;
  const EngineFolderRecord& record = entry.slots[slot];
  if (!StoredText(record.name, name, why)) return false;
  if (name[0] == 0) return false;

  const wchar_t* base = record.selector == kEngineBaseLocation ? location
                        : record.selector == kEngineBaseRoot   ? root
                                                               : productFolder;
  // Catches an empty productFolder, which gets this far when both folder texts are stored and the
  // selector names neither.
  if (base[0] == 0) return false;

  // Each part holds fewer than a path's characters, so the three together
  // fit this buffer; a folder longer than a path fails like one longer than
  // the caller's buffer.
  wchar_t folder[3 * kPathCapacity + 2];
  if (StrFormat(folder, std::size(folder), L"%ls%ls%ls%ls%ls", base,
                EndsWithBackslash(base) ? L"" : L"\\", subfolder,
                EndsWithBackslash(subfolder) ? L"" : L"\\", name) < 0)
    return false;
  size_t length = std::wcslen(folder);
  // `length` leaves out the terminator, so a length equal to `capacity` is already too long: 10
  // characters need a capacity of 11.
  if (length >= capacity || length >= kPathCapacity) return false;
  std::memcpy(out, folder, (length + 1) * sizeof(wchar_t));
  *why = EngineFolderFailure::kNone;
  return true;
}

bool EngineFolder(const wchar_t* mapPath, const wchar_t* productFolder, uint32_t slot, wchar_t* out,
                  size_t capacity) {
  EngineMapEntry entry;
  if (!GetEngineMapEntry(mapPath, 0, &entry)) return false;
  return ComposeEngineFolder(entry, productFolder, slot, out, capacity);
}

bool EnsureFolder(const wchar_t* base, const char* utf8Name) {
  if (!base || !utf8Name) return false;
  wchar_t name[kPathCapacity], path[kPathCapacity];
  if (!Utf8ToWide(utf8Name, name, kPathCapacity)) return false;
  if (!PathJoin(base, name, path, kPathCapacity)) return false;
  // An existing folder keeps its attributes; they are set only on a folder created here, and the
  // result of that is not reported.
  if (platform::FolderExists(path)) return true;
  if (!platform::CreateFolder(path)) return false;
  platform::SetAttributes(path, platform::kAttributeNormal);
  return true;
}

// The folder and the switched entry are both derived from `rebuilt`, so they name the same place
// even when the next slot has just been moved under the root. `entry` is not changed, and
// `switched` is written only once the folder has been composed.
bool RotateEngineSlots(const EngineMapEntry& entry, const wchar_t* productFolder,
                       wchar_t* nextFolder, size_t capacity, EngineMapEntry* switched,
                       EngineFolderFailure* why) {
  if (!switched) return false;
  EngineMapEntry rebuilt = entry;
  MoveNextSlotUnderRoot(&rebuilt);
  if (!ComposeEngineFolder(rebuilt, productFolder, kEngineSlotNext, nextFolder, capacity, why))
    return false;
  *switched = SwitchedEngineMapEntry(rebuilt);
  return true;
}

}  // namespace vorq
