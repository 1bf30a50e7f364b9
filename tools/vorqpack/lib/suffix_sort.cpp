#include "suffix_sort.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vorq::pack {
namespace {

// Induced sorting over an integer string `s` of length n whose last symbol is
// a unique sentinel smaller than all others; symbols lie in [0, alphabet).
// `sa` has room for n entries. The reduced string of the second stage lives
// in the upper half of `sa`, so the recursion needs no memory of its own
// beyond its type bits and buckets.
class InducedSort {
 public:
  InducedSort(const int32_t* s, int32_t* sa, int32_t n, int32_t alphabet)
      : s_(s), sa_(sa), n_(n), alphabet_(alphabet), stype_(n), bucket_(alphabet) {}

  void Run() {
    ClassifySuffixes();
    // Stage 1: the LMS substrings sorted by inducing from their buckets' ends.
    std::fill(sa_, sa_ + n_, -1);
    Buckets(true);
    for (int32_t i = 1; i < n_; ++i)
      if (IsLms(i)) sa_[--bucket_[s_[i]]] = i;
    InduceL();
    InduceS();

    // Their names, equal for equal substrings, in text order at the top.
    int32_t lmsCount = 0;
    for (int32_t i = 0; i < n_; ++i)
      if (IsLms(sa_[i])) sa_[lmsCount++] = sa_[i];
    std::fill(sa_ + lmsCount, sa_ + n_, -1);
    int32_t names = 0, previous = -1;
    for (int32_t i = 0; i < lmsCount; ++i) {
      int32_t pos = sa_[i];
      if (previous < 0 || !SameLmsSubstring(pos, previous)) {
        ++names;
        previous = pos;
      }
      // LMS positions lie at least two apart, so halves do not collide.
      sa_[lmsCount + pos / 2] = names - 1;
    }
    for (int32_t i = n_ - 1, j = n_ - 1; i >= lmsCount; --i)
      if (sa_[i] >= 0) sa_[j--] = sa_[i];

    // Stage 2: the order of the LMS suffixes, recursively when names repeat.
    int32_t* reduced = sa_ + n_ - lmsCount;
    if (names < lmsCount) {
      InducedSort(reduced, sa_, lmsCount, names).Run();
    } else {
      for (int32_t i = 0; i < lmsCount; ++i) sa_[reduced[i]] = i;
    }

    // Stage 3: the whole order induced from the sorted LMS suffixes.
    for (int32_t i = 1, j = 0; i < n_; ++i)
      if (IsLms(i)) reduced[j++] = i;
    for (int32_t i = 0; i < lmsCount; ++i) sa_[i] = reduced[sa_[i]];
    std::fill(sa_ + lmsCount, sa_ + n_, -1);
    Buckets(true);
    for (int32_t i = lmsCount - 1; i >= 0; --i) {
      int32_t j = sa_[i];
      sa_[i] = -1;
      sa_[--bucket_[s_[j]]] = j;
    }
    InduceL();
    InduceS();
  }

 private:
  void ClassifySuffixes() {
    stype_[n_ - 1] = true;
    for (int32_t i = n_ - 2; i >= 0; --i)
      stype_[i] = s_[i] < s_[i + 1] || (s_[i] == s_[i + 1] && stype_[i + 1]);
  }
  bool IsLms(int32_t i) const { return i > 0 && stype_[i] && !stype_[i - 1]; }

  // Each symbol's bucket start, or its end when `ends`.
  void Buckets(bool ends) {
    std::fill(bucket_.begin(), bucket_.end(), 0);
    for (int32_t i = 0; i < n_; ++i) ++bucket_[s_[i]];
    int32_t sum = 0;
    for (int32_t c = 0; c < alphabet_; ++c) {
      sum += bucket_[c];
      bucket_[c] = ends ? sum : sum - bucket_[c];
    }
  }
  void InduceL() {
    Buckets(false);
    for (int32_t i = 0; i < n_; ++i) {
      int32_t j = sa_[i] - 1;
      if (sa_[i] > 0 && !stype_[j]) sa_[bucket_[s_[j]]++] = j;
    }
  }
  void InduceS() {
    Buckets(true);
    for (int32_t i = n_ - 1; i >= 0; --i) {
      int32_t j = sa_[i] - 1;
      if (sa_[i] > 0 && stype_[j]) sa_[--bucket_[s_[j]]] = j;
    }
  }
  // Two LMS substrings are equal when their symbols and types agree up to
  // and including the next LMS position. The unique sentinel ends every
  // comparison inside the string.
  bool SameLmsSubstring(int32_t a, int32_t b) const {
    for (int32_t d = 0;; ++d) {
      if (s_[a + d] != s_[b + d] || stype_[a + d] != stype_[b + d]) return false;
      if (d > 0 && (IsLms(a + d) || IsLms(b + d))) return IsLms(a + d) && IsLms(b + d);
    }
  }

  const int32_t* s_;
  int32_t* sa_;
  int32_t n_;
  int32_t alphabet_;
  std::vector<bool> stype_;
  std::vector<int32_t> bucket_;
};

}  // namespace

std::vector<int32_t> SuffixArray(const uint8_t* text, size_t length) {
  if (length >= static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1)
    throw std::length_error("text too long for a suffix array");
  const auto n = static_cast<int32_t>(length) + 1;
  // Every byte moved up by one, so that 0 is the sentinel.
  std::vector<int32_t> s(n);
  for (int32_t i = 0; i + 1 < n; ++i) s[i] = text[i] + 1;
  s[n - 1] = 0;
  std::vector<int32_t> sa(n);
  InducedSort(s.data(), sa.data(), n, 257).Run();
  // The sentinel's suffix sorts first; it is no suffix of the text.
  sa.erase(sa.begin());
  return sa;
}

}  // namespace vorq::pack
