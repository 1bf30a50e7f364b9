#pragma once

// The steps of a signature-index merge and the retired families whose
// incremental files it deletes, as data: the driver walks these tables, and
// a family joins the merge by giving its row its operations.

#include <cstddef>
#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/family_desc.h"

namespace vorq {

// One exclusion {id, key}; declared by the exclusion collector's unit.
struct ApxxItem;

using RangeMergeFn = bool (*)(uint32_t updateId, const UpdateSeriesList* series,
                              const wchar_t* productFolder, const wchar_t* downloadFolder,
                              const wchar_t* updateFolder, const InxFamilyRangeDesc* desc,
                              unsigned* status);
using CollectFn = bool (*)(const UpdateSeriesList* series, const wchar_t* productFolder,
                           const wchar_t* downloadFolder, const wchar_t* updateFolder,
                           const InxFamilyPartDesc* desc, ApxxItem** items, uint32_t* count,
                           unsigned* status);
using FreeItemsFn = bool (*)(ApxxItem* items, unsigned* status);
using PartMergeFn = bool (*)(uint32_t updateId, const UpdateSeriesList* series,
                             const wchar_t* productFolder, const wchar_t* downloadFolder,
                             const wchar_t* updateFolder, const InxFamilyPartDesc* desc,
                             const ApxxItem* items, uint32_t count, unsigned* status);

// A text of the table: one for update ID 1, one for every other ID.
struct ByUpdateId {
  const wchar_t* id1;
  const wchar_t* other;
  const wchar_t* For(uint32_t updateId) const { return updateId == 1 ? id1 : other; }
};

enum class FamilyStepForm {
  kRangeMerge,  // the Gn merge: range form of the descriptor
  kCollect,     // an exclusion collector: its items go to the next step
  kPartMerge,   // a family kept as part files, with the collected items
};

struct FamilyStep {
  const wchar_t* operation;
  FamilyStepForm form;
  uint32_t baseMajorId1;  // every base Minor is 1
  uint32_t baseMajorOther;
  ByUpdateId incrementalPattern;
  ByUpdateId metaIndexName;  // part merges only
  ByUpdateId fileName;       // indexFileName of the range form, else partFilePattern
  uint8_t familySet;
  // The step's operation for its form. A row without one is a family that
  // this build does not merge yet; the driver passes over it.
  RangeMergeFn rangeMerge;
  CollectFn collect;
  FreeItemsFn freeItems;  // releases what `collect` returned
  PartMergeFn partMerge;
};

constexpr uint32_t kFamilyBaseMinor = 1;
constexpr size_t kFamilyStepCount = 11;
extern const FamilyStep kFamilySteps[kFamilyStepCount];

// The descriptor of a step, zero-filled and then filled from its row; its
// texts are the table's.
InxFamilyRangeDesc FamilyRangeDesc(const FamilyStep& step, uint32_t updateId);
InxFamilyPartDesc FamilyPartDesc(const FamilyStep& step, uint32_t updateId);

struct VersionPair {
  uint32_t major;
  uint32_t minor;
};
struct RetiredFamily {
  ByUpdateId pattern;
  bool id1Only;
  VersionPair fromId1, fromOther;  // inclusive
  VersionPair toId1, toOther;      // exclusive; only with an upper bound
  bool upperBound;
};
constexpr size_t kRetiredFamilyCount = 13;
extern const RetiredFamily kRetiredFamilies[kRetiredFamilyCount];

}  // namespace vorq
