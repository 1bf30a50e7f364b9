#include "binary_diff.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "binary_patch_pack.h"
#include "suffix_sort.h"

namespace vorq::pack {
namespace {

// The longest match of `probe` among the suffixes of `old`.
class MatchFinder {
 public:
  explicit MatchFinder(const Bytes& old) : old_(old), sa_(SuffixArray(old.data(), old.size())) {}

  // The length of the longest match and one old position where it starts.
  int64_t Longest(const uint8_t* probe, int64_t probeLength, int64_t* position) const {
    const auto oldSize = static_cast<int64_t>(old_.size());
    *position = 0;
    if (oldSize == 0 || probeLength == 0) return 0;
    // The insertion point of the probe among the sorted suffixes: the
    // longest common prefix is with one of its two neighbours.
    int64_t lo = 0, hi = oldSize;
    while (lo < hi) {
      int64_t mid = lo + (hi - lo) / 2;
      int32_t at = sa_[mid];
      int64_t n = std::min(oldSize - at, probeLength);
      int c = std::memcmp(old_.data() + at, probe, n);
      if (c < 0 || (c == 0 && n < probeLength))
        lo = mid + 1;
      else
        hi = mid;
    }
    int64_t best = 0;
    for (int64_t k : {lo - 1, lo}) {
      if (k < 0 || k >= oldSize) continue;
      int64_t len = Common(sa_[k], probe, probeLength);
      if (len > best) {
        best = len;
        *position = sa_[k];
      }
    }
    return best;
  }

 private:
  int64_t Common(int64_t at, const uint8_t* probe, int64_t probeLength) const {
    int64_t n = std::min(static_cast<int64_t>(old_.size()) - at, probeLength), i = 0;
    while (i < n && old_[at + i] == probe[i]) ++i;
    return i;
  }

  const Bytes& old_;
  std::vector<int32_t> sa_;
};

}  // namespace

Bytes MakeBinaryPatch(const Bytes& before, const Bytes& after) {
  if (after.empty()) throw std::invalid_argument("a binary patch produces at least one byte");
  if (before.size() >= 0x7FFFFFFF || after.size() >= 0x7FFFFFFF)
    throw std::length_error("a binary patch covers files below 2 GiB");
  const MatchFinder finder(before);
  const uint8_t* o = before.data();
  const uint8_t* n = after.data();
  const auto oldSize = static_cast<int64_t>(before.size());
  const auto newSize = static_cast<int64_t>(after.size());
  auto same = [&](int64_t oldAt, int64_t newAt) {
    return oldAt >= 0 && oldAt < oldSize && o[oldAt] == n[newAt];
  };

  std::vector<BinaryPatchTriple> triples;
  Bytes difference, extra;
  difference.reserve(after.size());
  int64_t scan = 0, length = 0, position = 0;
  int64_t lastScan = 0, lastPosition = 0, lastOffset = 0;
  while (scan < newSize) {
    // Look for the next match that beats simply carrying on with the old
    // bytes at the current offset by more than a few bytes.
    int64_t kept = 0;  // bytes the current offset already matches
    int64_t counted = scan += length;
    for (; scan < newSize; ++scan) {
      length = finder.Longest(n + scan, newSize - scan, &position);
      for (; counted < scan + length; ++counted)
        if (same(counted + lastOffset, counted)) ++kept;
      if ((length == kept && length != 0) || length > kept + 8) break;
      if (same(scan + lastOffset, scan)) --kept;
    }
    if (length == kept && scan != newSize) continue;

    // Stretch the previous match forward and the new one backward as long
    // as more than half of the bytes agree.
    int64_t forward = 0;
    for (int64_t i = 0, agree = 0, best = 0; lastScan + i < scan && lastPosition + i < oldSize;) {
      if (o[lastPosition + i] == n[lastScan + i]) ++agree;
      ++i;
      if (agree * 2 - i > best * 2 - forward) {
        best = agree;
        forward = i;
      }
    }
    int64_t backward = 0;
    if (scan < newSize) {
      for (int64_t i = 1, agree = 0, best = 0; scan >= lastScan + i && position >= i; ++i) {
        if (o[position - i] == n[scan - i]) ++agree;
        if (agree * 2 - i > best * 2 - backward) {
          best = agree;
          backward = i;
        }
      }
    }
    // Where the two stretches overlap, split them where the agreement is best.
    if (lastScan + forward > scan - backward) {
      const int64_t overlap = (lastScan + forward) - (scan - backward);
      int64_t score = 0, best = 0, split = 0;
      for (int64_t i = 0; i < overlap; ++i) {
        if (n[lastScan + forward - overlap + i] == o[lastPosition + forward - overlap + i]) ++score;
        if (n[scan - backward + i] == o[position - backward + i]) --score;
        if (score > best) {
          best = score;
          split = i + 1;
        }
      }
      forward += split - overlap;
      backward -= split;
    }

    for (int64_t i = 0; i < forward; ++i)
      difference.push_back(static_cast<uint8_t>(n[lastScan + i] - o[lastPosition + i]));
    const int64_t copyFrom = lastScan + forward, copyTo = scan - backward;
    extra.insert(extra.end(), n + copyFrom, n + copyTo);
    triples.push_back(
        {forward, copyTo - copyFrom, (position - backward) - (lastPosition + forward)});
    lastScan = scan - backward;
    lastPosition = position - backward;
    lastOffset = position - scan;
  }
  return BuildBinaryPatch(triples, difference, extra, newSize);
}

}  // namespace vorq::pack
