#pragma once

// The series of version steps still to apply: parsed from the series text of
// a signature database's update index, selected by index (Internet road) or
// by the incremental files present (Path road), and handed on as an
// UpdateSeriesList.

#include <cstddef>
#include <cstdint>

#include "catalogue/update_index.h"

namespace vorq {

// Step letters compare by their codes: daily < weekly < monthly.
constexpr uint8_t kStepDaily = 'D';
constexpr uint8_t kStepWeekly = 'W';
constexpr uint8_t kStepMonthly = 'X';
constexpr uint32_t kStepTypeDaily = 101;
constexpr uint32_t kStepTypeWeekly = 102;
constexpr uint32_t kStepTypeMonthly = 104;
// `kind` of a step that the selection marked but whose files are not applied.
constexpr uint8_t kKindApply = 0;
constexpr uint8_t kKindWeeklyMarker = 1;
constexpr uint8_t kKindMonthlyMarker = 2;

struct SeriesEntry {
  uint8_t kind;
  uint8_t selected;
  uint8_t spare;
  uint8_t letter;  // 'D', 'W', 'X', or 0 for any other character
  uint32_t Major;
  uint32_t Minor;
  uint32_t stepType;
};

#pragma pack(push, 1)
struct UpdateSeriesList {
  uint8_t kind;
  uint32_t Major;
  uint32_t Minor;
  uint32_t stepType;
  UpdateSeriesList* next;
};
#pragma pack(pop)
static_assert(sizeof(UpdateSeriesList) == 13 + sizeof(void*));

bool ParseSeriesText(const char* text, size_t length, SeriesEntry* entries, size_t capacity,
                     size_t* count);
// `start` is the index of the installed version's entry, or -1 for (1, 0).
bool FindInstalledEntry(const SeriesEntry* entries, size_t count, uint32_t installedMajor,
                        uint32_t installedMinor, int64_t* start);
void SelectByIndex(SeriesEntry* entries, size_t count, int64_t start, int variant);

// Answers whether a file of the given name lies in the update folder.
struct FilePresence {
  bool (*exists)(void* context, const wchar_t* fileName);
  void* context;
};
bool SelectByFiles(uint32_t updateId, const FilePresence& presence, SeriesEntry* entries,
                   size_t count, int64_t start);

bool BuildSeriesByIndex(const UpdateIndexInfo* newIndex, uint32_t installedMajor,
                        uint32_t installedMinor, int variant, UpdateSeriesList** list);
bool BuildSeriesByFiles(uint32_t updateId, const FilePresence& presence,
                        const UpdateIndexInfo* newIndex, uint32_t installedMajor,
                        uint32_t installedMinor, UpdateSeriesList** list);

bool AppendSeriesNode(uint8_t kind, uint32_t Major, uint32_t Minor, uint32_t stepType,
                      UpdateSeriesList** head, UpdateSeriesList** tail);
// Frees the node and every node after it; false for a null head.
bool FreeSeriesList(UpdateSeriesList* head);

}  // namespace vorq
