#pragma once

// The engine map file in productFolder and the engine folders it names. No
// operation here writes a status or a log line: each answers true or false
// and leaves the map as it was when it cannot read, check or compose what it
// needs.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/owned_array.h"
#include "enginemap/engine_map_format.h"

namespace vorq {

// The entries of a map, unscrambled; no array for a map of no entries.
bool ReadEngineMap(const wchar_t* mapPath, OwnedArray<EngineMapEntry>* out);

// Writes `count` entries and then `extra` (when given), flushed to the disk
// before the file is closed. The caller's entries are left as they were.
bool WriteEngineMap(const wchar_t* mapPath, const EngineMapEntry* entries, uint32_t count,
                    const EngineMapEntry* extra);

// The first entry with the key.
bool GetEngineMapEntry(const wchar_t* mapPath, uint32_t key, EngineMapEntry* out);

// Replaces the first entry with the key, or appends the entry when none has
// it; a missing map is created holding only this entry.
bool PutEngineMapEntry(const wchar_t* mapPath, uint32_t key, const EngineMapEntry& entry);
// The map of `fromMap` with the entry in place, written as `toMap` in one
// step: the staged map of an engine switch never holds the unswitched copy.
bool PutEngineMapEntryInto(const wchar_t* fromMap, const wchar_t* toMap, uint32_t key,
                           const EngineMapEntry& entry);

// Why a folder could not be composed, for callers that tell the cases apart.
enum class EngineFolderFailure {
  kNone,
  kConversion,  // a stored text is not valid UTF-8 or does not fit
  kOther,
};

// The folder of a slot of an entry in hand: base, engine subfolder and slot
// name. Fails when it would have `capacity` characters or more, or more than
// a path holds.
bool ComposeEngineFolder(const EngineMapEntry& entry, const wchar_t* productFolder, uint32_t slot,
                         wchar_t* out, size_t capacity, EngineFolderFailure* why = nullptr);

// The folder of a slot of the map's entry with key 0.
bool EngineFolder(const wchar_t* mapPath, const wchar_t* productFolder, uint32_t slot, wchar_t* out,
                  size_t capacity);

// base\name exists as a folder or was created (attributes normal).
bool EnsureFolder(const wchar_t* base, const char* utf8Name);

// The engine switch: the folder in which the next engine is built, and the
// entry that makes it current once it is in place.
bool RotateEngineSlots(const EngineMapEntry& entry, const wchar_t* productFolder,
                       wchar_t* nextFolder, size_t capacity, EngineMapEntry* switched,
                       EngineFolderFailure* why = nullptr);

}  // namespace vorq
