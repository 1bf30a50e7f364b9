#include "merge/gn_merge_core.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/binary_search.h"
#include "common/heap_sort.h"
#include "common/owned_array.h"
#include "common/workers.h"

namespace vorq {
namespace {

uint16_t GenLength(const uint8_t* record) {
  return LoadLeU16(record + 2);
}
uint32_t GenKey(const uint8_t* record) {
  return LoadLeU32(record + 4);
}

// The deleted keys are ascending: a binary search finds a key in log D.
bool IsDeleted(const GenPatch& patch, uint32_t key) {
  const uint8_t* keys = patch.deletedKeys.data();
  auto keyAt = [keys](size_t i) { return LoadLeU32(keys + 4 * i); };
  size_t at = LowerBoundIndex(patch.deleteCount, [&](size_t i) { return keyAt(i) < key; });
  return at < patch.deleteCount && keyAt(at) == key;
}

struct Appender {
  GenMergeOutput* out;
  uint32_t capacity;
  uint32_t used = 0;
  uint32_t count = 0;
  bool Append(const uint8_t* record) {
    uint32_t length = GenLength(record);
    if (length > capacity - used) return false;
    std::memcpy(out->area.data() + used, record, length);
    used += length;
    ++count;
    return true;
  }
};

// The count block of `n` sorted keys without duplicates, the i-th given by
// `key(i)`.
template <typename Key>
GnCountBlock CountBlockOf(uint32_t n, Key key) {
  GnCountBlock block;
  std::memset(&block, 0, sizeof block);
  block.recordCount.set(n);
  if (n == 0) return block;
  // Sorted without duplicates: only the first key can be 0.
  uint32_t first = key(0);
  block.lowestKey.set(first != 0 ? first : n > 1 ? key(1) : 0);
  block.highestKey.set(key(n - 1));
  return block;
}

using Pair = GnOrderEntry;
uint32_t PairKey(Pair p) {
  return GnOrderKey(p);
}

// The sift-down of the contract heapsort, found bottom-up. The heapsort moves
// to the right child when its key is greater, and stops where the key of the
// entry being placed is not below the child's. Along that larger-child path
// keys never increase, so the children it moves up are exactly the path's
// first nodes whose keys are above the placed key: this walks the whole path
// to its leaf with one comparison a level, moving every child up, then climbs
// back, moving down again the children whose keys are not above it, and puts
// the entry where the heapsort would. The entries end in the same places,
// after the same moves in effect. The child choice is branch-free (the entry
// at `m` is read but only chosen when inside the heap, so the array has room
// for one past the end). The 16 entries four levels below lie side by side,
// over at most three cache lines, and are fetched ahead; the prefetches stand
// in the loop itself, since GCC takes a helper that only prefetches for one
// without effects and drops its calls.
inline void SiftDownPairs(Pair* a, Pair x, size_t i, size_t m) {
  const uint32_t key = PairKey(x);
  const size_t top = i;
  for (size_t j = 2 * i + 1; j < m; j = 2 * i + 1) {
    const size_t below = 16 * i + 15;
    __builtin_prefetch(a + std::min(below, m - 1));
    __builtin_prefetch(a + std::min(below + 8, m - 1));
    __builtin_prefetch(a + std::min(below + 15, m - 1));
    j += static_cast<size_t>((j + 1 < m) & (PairKey(a[j]) < PairKey(a[j + 1])));
    a[i] = a[j];
    i = j;
  }
  while (i > top) {
    size_t parent = (i - 1) / 2;
    if (key < PairKey(a[parent])) break;
    a[i] = a[parent];
    i = parent;
  }
  a[i] = x;
}

// The heap of the contract heapsort: the sift-downs at nodes n / 2 - 1 down
// to 0. A sift at a node touches only that node's subtree, so two sifts at
// nodes of which neither lies under the other commute: the subtrees of nodes
// t to 2t, which hold every node from t on and of which none holds another,
// are built apart, each in decreasing node order, on up to `kMaxBuilders`
// threads at once (the calling thread among them), and the nodes below t
// after them, in decreasing order. Every sift then
// finds what it finds in the heapsort's own order, so the array is the
// same. Where no thread can be had the calling thread builds the rest.
// Four builders take the heap of millions of entries in about a third of
// the time one takes; more gain little.
constexpr unsigned kMaxBuilders = 4;
constexpr size_t kParallelBuildFrom = size_t{1} << 17;

void BuildSubtree(Pair* a, size_t n, size_t root) {
  const size_t inner = n / 2;  // nodes below it are leaves
  size_t first = root, width = 1;
  while (2 * first + 1 < inner) {
    first = 2 * first + 1;
    width *= 2;
  }
  for (;; first = (first - 1) / 2, width /= 2) {
    size_t end = std::min(first + width, inner);
    for (size_t i = end; i-- > first;) SiftDownPairs(a, a[i], i, n);
    if (first == root) break;
  }
}

void BuildHeapPairs(Pair* a, size_t n) {
  const unsigned builders = std::min(WorkerLimit(), kMaxBuilders);
  size_t top = n / 2;  // the nodes left to the end, [0, top)
  if (n >= kParallelBuildFrom && builders > 1) {
    // Four subtrees a builder, so that the uneven last level evens out.
    const size_t subtrees = 4 * size_t{builders};
    top = subtrees - 1;
    std::atomic<size_t> next{0};
    auto build = [&] {
      for (size_t s; (s = next.fetch_add(1)) < subtrees;) BuildSubtree(a, n, top + s);
    };
    WorkerGroup workers;
    for (unsigned t = 1; t < builders && workers.TryStart(build); ++t) {
    }
    build();
  }
  for (size_t i = top; i-- > 0;) SiftDownPairs(a, a[i], i, n);
}

// One sift-down of the sortdown, taken a level at a time: the entry `x`
// being placed, the node `i` it stands at and the heap's size `m`.
struct StepwiseSift {
  size_t i = 0, m = 0;
  Pair x = 0;
  // The heapsort's sift from the root, for the entry at position `at` while
  // the root's goes there: the heap shrinks to `at` entries.
  void Start(Pair* a, size_t at) {
    x = a[at];
    a[at] = a[0];
    i = 0;
    m = at;
  }
  // One level of the heapsort's own sift: false once the entry is placed.
  bool Step(Pair* a) {
    size_t j = 2 * i + 1;
    if (j >= m) {
      a[i] = x;
      return false;
    }
    // Above the heap's last four levels the entries four levels down all lie
    // inside it, and their addresses need no bound.
    const size_t below = 16 * i + 15;
    if (below + 15 < m) {
      __builtin_prefetch(a + below);
      __builtin_prefetch(a + below + 8);
      __builtin_prefetch(a + below + 15);
    } else {
      __builtin_prefetch(a + std::min(below, m - 1));
      __builtin_prefetch(a + std::min(below + 8, m - 1));
      __builtin_prefetch(a + std::min(below + 15, m - 1));
    }
    j += static_cast<size_t>((j + 1 < m) & (PairKey(a[j]) < PairKey(a[j + 1])));
    if (!(PairKey(x) < PairKey(a[j]))) {
      a[i] = x;
      return false;
    }
    a[i] = a[j];
    i = j;
    return true;
  }
};

// Whether node `i` is `q` or lies on the path from the root to it.
inline bool IsOnPathTo(size_t i, size_t q) {
  int depthI = 63 - __builtin_clzll(i + 1), depthQ = 63 - __builtin_clzll(q + 1);
  return depthI <= depthQ && ((q + 1) >> (depthQ - depthI)) == i + 1;
}

// In-place most-significant-digit radix sort by key, a byte at a time from
// the key byte at `shift`; small runs by insertion. Two equal keys always end
// in the same last run, so the sort stops at the first run that holds a key
// twice and returns false, the entries left in no particular order: then the
// order is the heapsort's to find. True: the keys are ascending and distinct,
// and the ascending order is the only one.
bool RadixSortDistinct(Pair* a, size_t n, int shift) {
  if (n < 48) {
    for (size_t i = 1; i < n; ++i) {
      Pair x = a[i];
      size_t j = i;
      for (; j > 0 && PairKey(a[j - 1]) > PairKey(x); --j) a[j] = a[j - 1];
      if (j > 0 && PairKey(a[j - 1]) == PairKey(x)) return false;
      a[j] = x;
    }
    return true;
  }
  auto digit = [shift](Pair p) { return static_cast<size_t>(PairKey(p) >> shift & 0xFF); };
  size_t end[256] = {}, next[256];
  for (size_t i = 0; i < n; ++i) ++end[digit(a[i])];
  size_t at = 0;
  for (size_t b = 0; b < 256; ++b) {
    next[b] = at;
    at += end[b];
    end[b] = at;
  }
  // On the last byte, a digit held twice is a key held twice.
  if (shift == 0)
    for (size_t b = 0, from = 0; b < 256; from = end[b++])
      if (end[b] - from > 1) return false;
  for (size_t b = 0; b < 256; ++b) {
    while (next[b] < end[b]) {
      Pair v = a[next[b]];
      for (size_t d = digit(v); d != b; d = digit(v)) std::swap(v, a[next[d]++]);
      a[next[b]++] = v;
    }
  }
  for (size_t b = 0, from = 0; shift > 0 && b < 256; from = end[b++])
    if (end[b] - from > 1 && !RadixSortDistinct(a + from, end[b] - from, shift - 8)) return false;
  return true;
}

}  // namespace

// The contract heapsort over entries. It compares keys only, exactly where
// the heapsort over records does, so it makes the same moves: the record
// that ends at a position is the one whose entry ends there.
//
// The sortdown runs two sifts at once, the next one starting while the one
// before is still on its way down, so that the processor works on two
// chains of loads instead of waiting on one. Each moves one level a turn.
// The later sift starts only when the earlier one stands two levels down or
// more, and not on the path to the position whose entry the later one takes;
// both then descend one level a turn, so the later one stays two levels
// behind. A sift at depth d reads the nodes at d + 1 and writes the one at d;
// the earlier one has left every node above its own for good, and writes
// only at its depth and below, two levels under what the later one reads.
// The root the later one takes out is final (the earlier one has left it),
// and so is the entry it sifts (the earlier one cannot reach that position
// any more). Every read sees what it would see with the sifts one after the
// other, so each makes the same moves.
void GnHeapSortOrder(GnOrderEntry* a, size_t n) {
  if (n < 2) return;
  BuildHeapPairs(a, n);
  StepwiseSift lead, next;
  size_t at = n - 1;  // the position the next sift fills
  lead.Start(a, at--);
  bool leading = true, following = false;
  while (leading) {
    leading = lead.Step(a);
    if (following) following = next.Step(a);
    if (!leading && following) {
      lead = next;
      leading = true;
      following = false;
    }
    if (following || at == 0) continue;
    if (!leading) {
      lead.Start(a, at--);
      leading = true;
    } else if (lead.i >= 3 && !IsOnPathTo(lead.i, at)) {
      next.Start(a, at--);
      following = true;
    }
  }
}

size_t GnSortUnique(GnRecord* records, size_t n) {
  ContractHeapSort(records, n,
                   [](const GnRecord& a, const GnRecord& b) { return a.key.get() < b.key.get(); });
  if (n == 0) return 0;
  size_t kept = 1;
  for (size_t i = 1; i < n; ++i) {
    if (records[i].key.get() == records[kept - 1].key.get()) continue;
    if (i != kept) records[kept] = records[i];
    ++kept;
  }
  return kept;
}

// Equal keys fall in the same one of 256 classes of a multiplicative hash,
// so a key repeated anywhere is repeated within its class. Merges of daily
// files over an installed index repeat many keys: the keys of one class,
// gathered while the entries are filled, show that at the cost of sorting
// a 256th of them, and the radix sort over all the entries, which would
// stop at the first repeat and leave them to be filled again, is not tried.
// The sample holds up to four times its expected size; a class that holds
// more (keys of an unusual spread) proves nothing, and the radix sort
// decides as before.
constexpr size_t kSampleFrom = 4096;
inline bool InSample(uint32_t key) {
  return (key * 0x9E3779B1u) >> 24 == 0;
}

size_t GnMergeOrder(const GnRecord* records, size_t n, GnOrderEntry* order, bool stored) {
  // The entries are filled in pieces, on up to kMaxBuilders threads from
  // the size at which the heap is built on them; each piece gathers its
  // sample apart, in a share of the room.
  const unsigned pieces = n >= kParallelBuildFrom ? std::min(WorkerLimit(), kMaxBuilders) : 1;
  OwnedArray<Pair> sample;
  size_t share = n >= kSampleFrom ? n / 64 / pieces : 0;
  if (share > 0 && !sample.Allocate(share * pieces)) share = 0;
  size_t sampled[kMaxBuilders] = {};
  auto fillBy = [&](unsigned piece, auto key) {
    Pair* gathered = share > 0 ? sample.data() + share * piece : nullptr;
    size_t count = 0;
    for (size_t i = n * piece / pieces, end = n * (piece + 1) / pieces; i < end; ++i) {
      const uint32_t k = key(records[i]);
      order[i] = Pair{k} << 32 | i;
      if (gathered && InSample(k)) {
        if (count < share) gathered[count] = Pair{k} << 32;
        ++count;
      }
    }
    sampled[piece] = count;
  };
  auto fillPiece = [&](unsigned piece) {
    if (stored)
      fillBy(piece, [](const GnRecord& r) { return GnStoredKey(r); });
    else
      fillBy(piece, [](const GnRecord& r) { return r.key.get(); });
  };
  auto fill = [&] {
    WorkerGroup workers;
    for (unsigned piece = 1; piece < pieces; ++piece)
      workers.Run([&fillPiece, piece] { fillPiece(piece); });
    fillPiece(0);
    workers.Join();
    order[n] = 0;
  };
  fill();
  // The pieces' samples side by side; a piece whose share ran over leaves
  // the sample to prove nothing.
  bool decides = share > 0;
  size_t total = 0;
  for (unsigned piece = 0; decides && piece < pieces; ++piece) {
    decides = sampled[piece] <= share;
    if (decides && sampled[piece] > 0) {
      std::memmove(sample.data() + total, sample.data() + share * piece,
                   sampled[piece] * sizeof(Pair));
      total += sampled[piece];
    }
  }
  const bool repeats = decides && total >= 2 && !RadixSortDistinct(sample.data(), total, 24);
  share = 0;
  if (repeats || !RadixSortDistinct(order, n, 24)) {
    // Which of equal keys comes first is the heapsort's to decide.
    if (!repeats) fill();
    GnHeapSortOrder(order, n);
  }
  // One entry per key, the first; the dropped ones are swapped behind.
  if (n == 0) return 0;
  size_t kept = 1;
  for (size_t i = 1; i < n; ++i) {
    if (PairKey(order[i]) == PairKey(order[kept - 1])) continue;
    std::swap(order[kept++], order[i]);
  }
  return kept;
}

GnCountBlock GnMakeCountBlockFromOrder(const GnOrderEntry* order, uint32_t n) {
  return CountBlockOf(n, [order](uint32_t i) { return GnOrderKey(order[i]); });
}

GnCountBlock GnMakeCountBlock(const GnRecord* records, uint32_t n) {
  return CountBlockOf(n, [records](uint32_t i) { return records[i].key.get(); });
}

bool GenReadPatch(ByteView data, GenPatch* out) {
  *out = GenPatch{};
  ByteCursor cursor(data);
  GenPatch p;
  if (!cursor.ReadU32(&p.deleteCount) || !cursor.ReadU32(&p.deletedLength) ||
      !cursor.ReadU32(&p.addCount) || !cursor.ReadU32(&p.addedLength))
    return false;
  if (!cursor.ReadBytes(uint64_t{p.deleteCount} * 4, &p.deletedKeys) ||
      !cursor.ReadBytes(p.addedLength, &p.added))
    return false;
  // Every added record takes at least 41 bytes: a count that the added area
  // cannot hold is refused before a caller sizes anything by it.
  if (p.addCount > p.addedLength / kGenMinRecord) return false;
  *out = p;
  return true;
}

bool GenWalkAdded(const GenPatch& patch, const uint8_t** starts) {
  const uint8_t* area = patch.added.data();
  size_t size = patch.added.size(), offset = 0;
  for (uint32_t i = 0; i < patch.addCount; ++i) {
    if (size - offset < kGenMinRecord) return false;
    const uint8_t* r = area + offset;
    size_t length = GenLength(r);
    if (length < kGenMinRecord || length > size - offset || r[0] != 'G' || r[1] != 'R')
      return false;
    starts[i] = r;
    offset += length;
  }
  return offset == size;
}

bool GenMergeRecords(const GenPatch& patch, const uint8_t* const* added,
                     const uint8_t* const* installed, uint32_t installedCount,
                     uint32_t installedLength, GenMergeOutput* out, GenMergeFailure* failure) {
  *out = GenMergeOutput{};
  GenMergeFailure ignored;
  GenMergeFailure& why = failure ? *failure : ignored;
  why = GenMergeFailure::kNone;
  // What the deleted keys actually remove must be what the patch declares:
  // a patch that names keys the index lacks would otherwise frame the result
  // for records it never dropped, or drop every record for a count of none.
  uint64_t removedCount = 0, removedLength = 0;
  for (uint32_t i = 0; i < installedCount; ++i) {
    if (!IsDeleted(patch, GenKey(installed[i]))) continue;
    ++removedCount;
    removedLength += GenLength(installed[i]);
  }
  if (removedCount != patch.deleteCount || removedLength != patch.deletedLength ||
      removedLength > installedLength) {
    why = GenMergeFailure::kCountsDisagree;
    return false;
  }
  uint64_t length = uint64_t{installedLength} - removedLength + patch.addedLength;
  uint64_t count = uint64_t{installedCount} - removedCount + patch.addCount;
  if (length > UINT32_MAX || count > UINT32_MAX) {
    why = GenMergeFailure::kOther;
    return false;
  }
  GenMergeOutput result;
  result.length = static_cast<uint32_t>(length);
  result.count = static_cast<uint32_t>(count);
  if (count > 0) {
    if (!result.area.Allocate(length ? length : 1)) {
      why = GenMergeFailure::kOther;
      return false;
    }
  }
  Appender app{&result, result.length};
  uint32_t i = 0, a = 0;
  bool ok = true;
  while (ok && i < installedCount && a < patch.addCount) {
    uint32_t ik = GenKey(installed[i]), ak = GenKey(added[a]);
    if (ik < ak) {
      ok = IsDeleted(patch, ik) || app.Append(installed[i]);
      ++i;
    } else if (ik == ak) {
      why = GenMergeFailure::kKeyInstalled;  // an added record never replaces an installed one
      ok = false;
    } else {
      ok = app.Append(added[a++]);
    }
  }
  for (; ok && i < installedCount; ++i)
    ok = IsDeleted(patch, GenKey(installed[i])) || app.Append(installed[i]);
  for (; ok && a < patch.addCount; ++a) ok = app.Append(added[a]);
  // Installed records whose lengths do not add up to their area are not
  // framed into a file that claims otherwise.
  if (!ok || app.used != result.length || app.count != result.count) {
    if (why == GenMergeFailure::kNone) why = GenMergeFailure::kOther;
    return false;
  }
  *out = std::move(result);
  return true;
}

}  // namespace vorq
