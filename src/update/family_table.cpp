/*
 * Holds the signature-index merge as two constant tables and turns a step row into the descriptor
 * its operation takes. Row order in kFamilySteps matters: each collect row comes directly before
 * the part merge of the same familySet, which receives the exclusions it gathered. A row fills
 * only the function pointers of its form and leaves the others null, so form must be checked
 * before a call. The two builder functions pick the texts and base version for the update ID, and
 * nothing here changes at run time.
 */
#include "update/family_table.h"

#include <cstring>

#include "inx/apxx_index.h"
#include "inx/smlx_index.h"
#include "merge/apex_merge.h"
#include "merge/apexcfc_merge.h"
#include "merge/gn_merge.h"
#include "merge/sml_merge.h"

namespace vorq {

// clang-format off
const FamilyStep kFamilySteps[kFamilyStepCount] = {
    {L"GnMergeInx", FamilyStepForm::kRangeMerge, 438, 59,
     {L"gn%04d%02d.inx", L"gn%04d%02d.inx"}, {}, {L"genmlwnm.inx", L"genmlwnm.inx"}, 0,
     GnMergeInx, nullptr, nullptr, nullptr},
    {L"ApxxCollectInxData", FamilyStepForm::kCollect, 438, 59,
     {L"ae%04d%02d.inx", L"ee%04d%02d.inx"}, {}, {}, 1,
     nullptr, ApxxCollectInxData, ApxxFreeItems, nullptr},
    {L"ApexMergeInx", FamilyStepForm::kPartMerge, 438, 59,
     {L"ap%04d%02d.inx", L"ep%04d%02d.inx"}, {L"sigapmta.inx", L"sigepmta.inx"},
     {L"apx%05d.inx", L"epx%05d.inx"}, 1,
     nullptr, nullptr, nullptr, ApexMergeInx},
    {L"ApxxCollectInxData", FamilyStepForm::kCollect, 438, 59,
     {L"ce%04d%02d.inx", L"cx%04d%02d.inx"}, {}, {}, 2,
     nullptr, ApxxCollectInxData, ApxxFreeItems, nullptr},
    {L"ApexcfcMergeInx", FamilyStepForm::kPartMerge, 438, 59,
     {L"cf%04d%02d.inx", L"ef%04d%02d.inx"}, {L"sigapmta.inx", L"sigepmta.inx"},
     {L"cfc%05d.inx", L"efc%05d.inx"}, 2,
     nullptr, nullptr, nullptr, ApexcfcMergeInx},
    {L"ApxxCollectInxData", FamilyStepForm::kCollect, 491, 111,
     {L"se%04d%02d.inx", L"se%04d%02d.inx"}, {}, {}, 5,
     nullptr, SMLxCollectInxData, ApxxFreeItems, nullptr},
    {L"SMLMergeInx", FamilyStepForm::kPartMerge, 491, 111,
     {L"sa%04d%02d.inx", L"sa%04d%02d.inx"}, {L"sigapmta.inx", L"sigepmta.inx"},
     {L"sai%05d.inx", L"esa%05d.inx"}, 5,
     nullptr, nullptr, nullptr, SMLMergeInx},
    {L"ApxxCollectInxData", FamilyStepForm::kCollect, 491, 111,
     {L"fe%04d%02d.inx", L"fe%04d%02d.inx"}, {}, {}, 6,
     nullptr, SMLxCollectInxData, ApxxFreeItems, nullptr},
    {L"SMLMergeInx", FamilyStepForm::kPartMerge, 491, 111,
     {L"sf%04d%02d.inx", L"sf%04d%02d.inx"}, {L"sigapmta.inx", L"sigepmta.inx"},
     {L"sfi%05d.inx", L"esf%05d.inx"}, 6,
     nullptr, nullptr, nullptr, SMLMergeInx},
    {L"ApxxCollectInxData", FamilyStepForm::kCollect, 491, 111,
     {L"ne%04d%02d.inx", L"ne%04d%02d.inx"}, {}, {}, 4,
     nullptr, SMLxCollectInxData, ApxxFreeItems, nullptr},
    {L"SMLMergeInx", FamilyStepForm::kPartMerge, 491, 111,
     {L"sn%04d%02d.inx", L"sn%04d%02d.inx"}, {L"sigapmta.inx", L"sigepmta.inx"},
     {L"sni%05d.inx", L"esn%05d.inx"}, 4,
     nullptr, nullptr, nullptr, SMLMergeInx},
};

// A file is retired when its version lies from the lower bound up to, but not including, the upper
// one. The gn row covers 380.1 to just below 438.1 for ID 1, and 438.1 is where the gn merge step
// starts, so the two ranges meet without overlapping. Where upperBound is false the empty "to"
// pairs mean no limit, not version 0.0. Rows with id1Only have a null pattern for other IDs, so
// that flag has to be tested before the pattern is used.
const RetiredFamily kRetiredFamilies[kRetiredFamilyCount] = {
    {{L"bk%04d%02d.inx", nullptr}, true, {0, 0}, {}, {438, 1}, {}, true},
    {{L"bn%04d%02d.inx", nullptr}, true, {41, 16}, {}, {438, 1}, {}, true},
    {{L"be%04d%02d.inx", nullptr}, true, {41, 16}, {}, {438, 1}, {}, true},
    {{L"bu%04d%02d.inx", nullptr}, true, {41, 16}, {}, {438, 1}, {}, true},
    {{L"bt%04d%02d.inx", L"et%04d%02d.inx"}, false, {300, 1}, {1, 1}, {438, 1}, {59, 1}, true},
    {{L"bx%04d%02d.inx", L"ex%04d%02d.inx"}, false, {300, 1}, {1, 1}, {}, {}, false},
    {{L"bc%04d%02d.inx", L"ec%04d%02d.inx"}, false, {300, 1}, {1, 1}, {438, 1}, {59, 1}, true},
    {{L"bg%04d%02d.inx", L"eg%04d%02d.inx"}, false, {300, 1}, {1, 1}, {438, 1}, {59, 1}, true},
    {{L"gn%04d%02d.inx", L"gn%04d%02d.inx"}, false, {380, 1}, {15, 1}, {438, 1}, {59, 1}, true},
    {{L"ax%04d%02d.inx", L"ax%04d%02d.inx"}, false, {380, 1}, {15, 1}, {}, {}, false},
    {{L"ag%04d%02d.inx", L"ag%04d%02d.inx"}, false, {380, 1}, {15, 1}, {}, {}, false},
    {{L"mx%04d%02d.inx", L"mx%04d%02d.inx"}, false, {380, 1}, {15, 1}, {438, 1}, {59, 1}, true},
    {{L"mt%04d%02d.inx", L"mt%04d%02d.inx"}, false, {380, 1}, {15, 1}, {438, 1}, {59, 1}, true},
};
// clang-format on

InxFamilyRangeDesc FamilyRangeDesc(const FamilyStep& step, uint32_t updateId) {
  InxFamilyRangeDesc desc;
  // Clears the whole structure, so a field not set below reads as zero or null.
  std::memset(&desc, 0, sizeof desc);
  // A row with 438 and 59 gives 438 for update ID 1 and 59 for any other ID, such as 3.
  desc.baseMajor = updateId == 1 ? step.baseMajorId1 : step.baseMajorOther;
  desc.baseMinor = kFamilyBaseMinor;
  desc.incrementalPattern = step.incrementalPattern.For(updateId);
  desc.indexFileName = step.fileName.For(updateId);
  return desc;
}

// Serves collect rows as well as part merges. A collect row has no metaIndexName or fileName, so
// those two descriptor texts come out null for it.
InxFamilyPartDesc FamilyPartDesc(const FamilyStep& step, uint32_t updateId) {
  InxFamilyPartDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.baseMajor = updateId == 1 ? step.baseMajorId1 : step.baseMajorOther;
  desc.baseMinor = kFamilyBaseMinor;
  desc.incrementalPattern = step.incrementalPattern.For(updateId);
  desc.metaIndexName = step.metaIndexName.For(updateId);
  // The collect row and the merge after it carry the same number here; change both together.
  desc.familySet = step.familySet;
  desc.partFilePattern = step.fileName.For(updateId);
  return desc;
}

}  // namespace vorq
