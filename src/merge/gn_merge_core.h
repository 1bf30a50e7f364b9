#pragma once

// The record work of the two GNIX merges over memory: the sorted union of Gn
// records without duplicate keys, and the Gen patch (deleted keys, added
// records) applied to an installed Gen record area.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "common/owned_array.h"
#include "inx/gn_format.h"

namespace vorq {

// Sorts the records by key with the contract heapsort, then keeps a record
// only when its key differs from the last one kept. The kept records are at
// the front; returns their number.
size_t GnSortUnique(GnRecord* records, size_t n);

// One entry of the merge's order: a record's key in the upper half, its
// position among the inputs in the lower half. The sorts move these 8 bytes
// instead of the 40-byte records.
using GnOrderEntry = uint64_t;
inline uint32_t GnOrderKey(GnOrderEntry e) {
  return static_cast<uint32_t>(e >> 32);
}
inline uint32_t GnOrderPosition(GnOrderEntry e) {
  return static_cast<uint32_t>(e);
}
// Sorts `n` entries (room for n + 1) by key with the contract heapsort's own
// comparisons and moves: an entry ends where the heapsort over the records
// puts the record it names.
void GnHeapSortOrder(GnOrderEntry* order, size_t n);
// The order GnSortUnique gives, without moving a record: fills `order`
// (room for n + 1 entries, n at most UINT32_MAX) and returns the number kept.
// The first entries are the kept records, ascending by key, for each key the
// record that the contract heapsort puts first; the dropped records' entries
// follow them. When no key repeats the ascending order is the only one and a
// radix sort finds it; otherwise the contract heapsort runs over the entries,
// comparing keys exactly where it compares them over the records, and so
// making the same moves. With `stored` the records are in their stored form,
// and their keys are read through GnStoredKey.
size_t GnMergeOrder(const GnRecord* records, size_t n, GnOrderEntry* order, bool stored = false);
// The count block of GnMakeCountBlock, from the kept entries.
GnCountBlock GnMakeCountBlockFromOrder(const GnOrderEntry* order, uint32_t kept);
// The count block of sorted records without duplicate keys: the count, the
// lowest non-zero key (0 when none), the highest key (0 when empty), 0.
GnCountBlock GnMakeCountBlock(const GnRecord* records, uint32_t n);

// A Gen patch: D deleted keys (ascending) and A added records (plain Gen
// records in ascending key order), with the byte lengths it declares.
constexpr size_t kGenPatchHead = 16;
struct GenPatch {
  uint32_t deleteCount = 0;
  uint32_t deletedLength = 0;  // of the installed records the deletions remove
  uint32_t addCount = 0;
  uint32_t addedLength = 0;
  ByteView deletedKeys;  // 4 x deleteCount bytes
  ByteView added;        // addedLength bytes
};
// Reads the head and takes the two areas. False when the patch is shorter
// than its head or than what the head declares, or when it declares more
// added records than its added area can hold: nothing of it is read then.
bool GenReadPatch(ByteView data, GenPatch* out);
// Walks the added area record by record into `starts` (addCount entries):
// each record needs at least 41 bytes, a length field of at least 41 that
// keeps it inside the area, and the mark "GR"; the records must fill the area
// exactly, so an area without records must be empty.
bool GenWalkAdded(const GenPatch& patch, const uint8_t** starts);

// The merged record area (empty when the merge yields no record).
struct GenMergeOutput {
  OwnedArray<uint8_t> area;
  uint32_t length = 0;
  uint32_t count = 0;
};
// Why a merge of a Gen patch failed.
enum class GenMergeFailure {
  kNone,
  kCountsDisagree,  // the declared deletions are not what the keys remove
  kKeyInstalled,    // an added key is also installed
  kOther,           // memory, or records that overflow their own area
};
// Installed records (file order) minus the deleted keys, merged with the
// added records. The declared deleted count and length must be exactly what
// the deleted keys remove from the installed records, so the result is the
// installed records minus those removed plus those added. False when they
// disagree, an added key is also installed, or the memory cannot be had;
// `failure`, when given, says which.
bool GenMergeRecords(const GenPatch& patch, const uint8_t* const* added,
                     const uint8_t* const* installed, uint32_t installedCount,
                     uint32_t installedLength, GenMergeOutput* out,
                     GenMergeFailure* failure = nullptr);

}  // namespace vorq
