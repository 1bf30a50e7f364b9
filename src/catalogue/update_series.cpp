/*
 * Works out which version steps lead from the installed version to the newest one. The series text
 * becomes an array of entries, the installed version is located in it, and one of two selections
 * then marks the later entries, either by their order alone or by the files at hand. What is
 * selected or carries a marker is copied, oldest first, into a linked list that the caller owns.
 * The selections rely on freshly parsed entries, whose kind and selected fields are 0.
 */
#include "catalogue/update_series.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/owned_array.h"
#include "common/text.h"

namespace vorq {
namespace {

void SetStep(SeriesEntry* e, uint8_t letter, uint32_t stepType, uint32_t major, uint32_t minor) {
  e->letter = letter;
  e->stepType = stepType;
  e->Major = major;
  e->Minor = minor;
}

// Entries after the installed one, from the newest back.
template <typename Fn>
void WalkBackward(SeriesEntry* entries, size_t count, int64_t start, Fn&& step) {
  // The index is signed because start may be -1, in which case the walk reaches entry 0. A step
  // that returns false ends the walk.
  for (int64_t i = static_cast<int64_t>(count) - 1; i > start; --i)
    if (!step(i, entries[i])) return;
}

// Refines the result of SelectByIndex, whose markers must already be set. The first pass ends at
// once if it meets a marker before an unmarked monthly step. Once it has met such a step, older
// monthly markers become steps to apply, and older steps of other letters are dropped along with
// their markers.
void MonthlyAndMarkerPasses(SeriesEntry* entries, size_t count, int64_t start) {
  bool metMonthly = false;
  WalkBackward(entries, count, start, [&](int64_t, SeriesEntry& e) {
    if (!metMonthly && e.kind != kKindApply) return false;
    if (e.letter == kStepMonthly) {
      metMonthly = true;
      if (e.kind == kKindMonthlyMarker) {
        e.kind = kKindApply;
        e.selected = 1;
      }
    } else if (metMonthly) {
      e.selected = 0;
      e.kind = kKindApply;
    }
    return true;
  });
  if (metMonthly) return;

  // Reached only without an unmarked monthly step. With (1,1) installed and daily (1,2), weekly
  // marker (1,3), daily (2,1), monthly marker (2,2) after it, the weekly step becomes one to apply
  // and both dailies are deselected. The list then holds (1,3) and the marker (2,2).
  bool metMarker = false;
  WalkBackward(entries, count, start, [&](int64_t i, SeriesEntry& e) {
    if (e.kind == kKindMonthlyMarker) {
      // A weekly marker directly before the monthly one ends the pass, and the entries from here
      // back stay as they are.
      if (i > 0 && entries[i - 1].kind == kKindWeeklyMarker) return false;
      metMarker = true;
    } else if (metMarker) {
      if (e.kind == kKindWeeklyMarker) {
        e.kind = kKindApply;
        e.selected = 1;
      } else if (e.letter == kStepDaily) {
        e.selected = 0;
      }
    }
    return true;
  });
}

// Version (3, 7) with the pattern for "gn" names gives gn000307.inx.
bool StepFilePresent(const FilePresence& presence, const wchar_t* pattern, uint32_t major,
                     uint32_t minor) {
  wchar_t name[kPathCapacity];
  // A name that cannot be formed counts as absent.
  if (StrFormat(name, kPathCapacity, pattern, static_cast<int>(major), static_cast<int>(minor)) < 0)
    return false;
  return presence.exists(presence.context, name);
}

// Allocates the working array, parses the text and finds the installed entry.
bool PrepareEntries(const UpdateIndexInfo* newIndex, uint32_t installedMajor,
                    uint32_t installedMinor, OwnedArray<SeriesEntry>* entries, size_t* count,
                    int64_t* start) {
  // A null text is accepted only together with length 0.
  if (!newIndex || (!newIndex->text && newIndex->textLength != 0)) return false;
  size_t length = newIndex->textLength;
  // One entry at the least, so that an empty text still has its array.
  return entries->AllocateZeroed(length ? length : 1) &&
         ParseSeriesText(newIndex->text, length, entries->data(), length, count) &&
         FindInstalledEntry(entries->data(), *count, installedMajor, installedMinor, start);
}

// Copies the entries after start; a start of -1 begins at entry 0. Having nothing to copy is a
// success with a null list, which the caller must tell apart from a failure.
bool Collect(const SeriesEntry* entries, size_t count, int64_t start, UpdateSeriesList** list) {
  UpdateSeriesList* head = nullptr;
  UpdateSeriesList* tail = nullptr;
  for (size_t i = static_cast<size_t>(start + 1); i < count; ++i) {
    const SeriesEntry& e = entries[i];
    // Markers are kept even when not selected, so the list also names steps that are not to be
    // applied.
    if (!e.selected && e.kind == kKindApply) continue;
    if (!AppendSeriesNode(e.kind, e.Major, e.Minor, e.stepType, &head, &tail)) {
      if (head) FreeSeriesList(head);
      return false;
    }
  }
  *list = head;
  return true;
}

}  // namespace

// Numbers the steps while reading: each entry raises the minor number, and a weekly or monthly
// step closes its major number. "110001;1" gives daily (1,1), daily (1,2), weekly (1,3) and daily
// (2,1). An unknown character still uses up an entry and a minor number, but its entry keeps
// letter 0 and version (0,0). The count is written only on success.
bool ParseSeriesText(const char* text, size_t length, SeriesEntry* entries, size_t capacity,
                     size_t* count) {
  if (!count || capacity < length || (length && (!text || !entries))) return false;
  uint32_t major = 1, minor = 0;
  size_t i = 0;
  for (size_t j = 0; j < length && i < capacity; ++j, ++i) {
    SeriesEntry* e = &entries[i];
    ++minor;
    SetStep(e, 0, 0, 0, 0);
    if (text[j] == '1') {
      SetStep(e, kStepDaily, kStepTypeDaily, major, minor);
    } else if (text[j] == '0') {
      // All five characters of the group must be there before they are compared.
      if (!(j + 4 < length)) return false;
      if (std::memcmp(text + j, "0001;", 5) == 0) {
        SetStep(e, kStepWeekly, kStepTypeWeekly, major, minor);
      } else if (std::memcmp(text + j, "0010;", 5) == 0) {
        SetStep(e, kStepMonthly, kStepTypeMonthly, major, minor);
      } else {
        return false;
      }
      ++major;
      minor = 0;
      // Together with the loop's own step this passes the five characters of the group.
      j += 4;
    }
    e->kind = 0;
    e->selected = 0;
    e->spare = 0;
  }
  *count = i;
  return true;
}

bool FindInstalledEntry(const SeriesEntry* entries, size_t count, uint32_t installedMajor,
                        uint32_t installedMinor, int64_t* start) {
  if (!start) return false;
  *start = -1;
  // Minor numbers start at 1 in the parsed entries, so this version has no entry to look for.
  if (installedMajor == 1 && installedMinor == 0) return true;
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].Major == installedMajor && entries[i].Minor == installedMinor) {
      *start = static_cast<int64_t>(i);
      return true;
    }
  }
  return false;
}

void SelectByIndex(SeriesEntry* entries, size_t count, int64_t start, int variant) {
  // Forward: every cumulative step once its level is reached.
  uint8_t level = start < 0 ? kStepMonthly : entries[start].letter;
  // A step above the current level is marked, not selected, and raises the level for those after
  // it. From an installed daily step, later dailies are selected up to the first weekly one, which
  // becomes a marker.
  for (size_t i = static_cast<size_t>(start + 1); i < count; ++i) {
    SeriesEntry& e = entries[i];
    if (e.letter == level) {
      e.selected = 1;
    } else if (e.letter > level) {
      if (e.letter == kStepWeekly) e.kind = kKindWeeklyMarker;
      if (e.letter == kStepMonthly) e.kind = kKindMonthlyMarker;
      level = e.letter;
    }
  }
  // Backward: the trailing steps after the last one taken, newest first,
  // never below a letter already taken.
  uint8_t floor = kStepDaily;
  // From version (1, 0) with daily (1,1), daily (1,2), weekly (1,3) and daily (2,1), the forward
  // loop selects nothing. This walk takes (2,1) and (1,3), then passes over the two older dailies
  // because the weekly step raised the floor.
  WalkBackward(entries, count, start, [&](int64_t, SeriesEntry& e) {
    if (e.kind != kKindApply || e.selected) return false;
    if (e.letter >= floor) {
      e.selected = 1;
      floor = e.letter;
    }
    return true;
  });
  if (variant == 1) MonthlyAndMarkerPasses(entries, count, start);
}

// Walks from the newest step back and looks for the files of each step not covered by a newer,
// larger one. A missing weekly or monthly file turns the step into a marker and lowers the floor,
// so that smaller, older steps must stand in for it. A missing daily file has no substitute and
// fails the whole selection.
bool SelectByFiles(uint32_t updateId, const FilePresence& presence, SeriesEntry* entries,
                   size_t count, int64_t start) {
  if (!presence.exists) return false;
  const wchar_t* second = updateId == 1 ? L"bk%04d%02d.inx" : L"ec%04d%02d.inx";
  uint8_t floor = kStepDaily;
  bool dailyMissing = false;
  WalkBackward(entries, count, start, [&](int64_t, SeriesEntry& e) {
    if (e.letter < floor) return true;
    // Either of the two file names is enough.
    if (StepFilePresent(presence, L"gn%04d%02d.inx", e.Major, e.Minor) ||
        StepFilePresent(presence, second, e.Major, e.Minor)) {
      e.selected = 1;
      floor = e.letter;
    } else if (e.letter == kStepDaily) {
      dailyMissing = true;
      return false;
    } else if (e.letter == kStepMonthly) {
      e.kind = kKindMonthlyMarker;
      floor = kStepWeekly;
    } else if (e.letter == kStepWeekly) {
      e.kind = kKindWeeklyMarker;
      floor = kStepDaily;
    }
    return true;
  });
  return !dailyMissing;
}

bool BuildSeriesByIndex(const UpdateIndexInfo* newIndex, uint32_t installedMajor,
                        uint32_t installedMinor, int variant, UpdateSeriesList** list) {
  if (!list) return false;
  *list = nullptr;
  size_t count = 0;
  int64_t start = -1;
  OwnedArray<SeriesEntry> entries;
  if (!PrepareEntries(newIndex, installedMajor, installedMinor, &entries, &count, &start))
    return false;
  SelectByIndex(entries.data(), count, start, variant);
  return Collect(entries.data(), count, start, list);
}

bool BuildSeriesByFiles(uint32_t updateId, const FilePresence& presence,
                        const UpdateIndexInfo* newIndex, uint32_t installedMajor,
                        uint32_t installedMinor, UpdateSeriesList** list) {
  if (!list) return false;
  *list = nullptr;
  size_t count = 0;
  int64_t start = -1;
  OwnedArray<SeriesEntry> entries;
  if (!PrepareEntries(newIndex, installedMajor, installedMinor, &entries, &count, &start))
    return false;
  return SelectByFiles(updateId, presence, entries.data(), count, start) &&
         Collect(entries.data(), count, start, list);
}

// When the list is not empty, tail must point to its last node. A failed allocation leaves the
// list as it was.
bool AppendSeriesNode(uint8_t kind, uint32_t Major, uint32_t Minor, uint32_t stepType,
                      UpdateSeriesList** head, UpdateSeriesList** tail) {
  if (!head || !tail) return false;
  // The list is handed to the caller as linked nodes, released with
  // FreeSeriesList: no owner lives in a node.
  auto* node = new (std::nothrow) UpdateSeriesList{kind, Major, Minor, stepType, nullptr};
  if (!node) return false;
  if (*head == nullptr) {
    *head = node;
  } else {
    (*tail)->next = node;
  }
  *tail = node;
  return true;
}

bool FreeSeriesList(UpdateSeriesList* head) {
  if (!head) return false;
  while (head) {
    // The link is read before the node that holds it is deleted.
    UpdateSeriesList* next = head->next;
    delete head;
    head = next;
  }
  return true;
}

}  // namespace vorq
