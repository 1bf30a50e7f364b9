#pragma once

// The family descriptor that the signature-index merge driver fills for each
// family step: which versions apply to the step and how its files are named.
// The driver zero-fills it before each step and owns its texts; a receiver
// never frees or changes them.

#include <cstdint>

#include "catalogue/update_index.h"
#include "catalogue/update_series.h"

namespace vorq {

// Range form: the Gn merge and the retired-family clean-up.
struct InxFamilyRangeDesc {
  uint32_t baseMajor;
  uint32_t baseMinor;
  uint32_t endMajor;  // clean-up only: deletion stops at this version; 0 for the Gn merge
  uint32_t endMinor;
  const wchar_t* incrementalPattern;  // formatted with (Major, Minor), e.g. "gn%04d%02d.inx"
  const void* reserved;               // always null
  const wchar_t* indexFileName;       // "genmlwnm.inx"; null in the clean-up
};
static_assert(sizeof(InxFamilyRangeDesc) == 16 + 3 * sizeof(void*));

// Part form: the families kept as part files and their exclusion collectors.
#pragma pack(push, 1)
struct InxFamilyPartDesc {
  uint32_t baseMajor;
  uint32_t baseMinor;
  const wchar_t* incrementalPattern;
  const wchar_t* metaIndexName;    // null for a collector
  uint8_t familySet;               // 1 Apex, 2 Apexcfc, 5, 6 and 4 the SML indexes
  const wchar_t* partFilePattern;  // formatted with the part number; null for a collector
};
#pragma pack(pop)
static_assert(sizeof(InxFamilyPartDesc) == 9 + 3 * sizeof(void*));

// The version rule every user of a descriptor shares: a version is at least
// the base when its Major is greater, or equal with a Minor not smaller.
template <typename Desc>
constexpr bool DescApplies(const Desc& desc, uint32_t major, uint32_t minor) {
  return VersionAtLeast(major, minor, desc.baseMajor, desc.baseMinor);
}
// A family merge applies only the kind-0 nodes at or above its base.
template <typename Desc>
bool DescAppliesNode(const Desc& desc, const UpdateSeriesList& node) {
  return node.kind == kKindApply && DescApplies(desc, node.Major, node.Minor);
}

}  // namespace vorq
