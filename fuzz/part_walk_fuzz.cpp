// The part walk of the families kept in parts, on structured input: installed
// parts with their records, new metas that keep or split each installed range
// (now and then damaged), new records and exclusions. For metas as a
// publisher makes them, every call the walk makes is compared with a
// brute-force reference that filters every record and exclusion against every
// range; for damaged ones the walk must only stay inside its arrays.

#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "merge/part_merge_core.h"

using namespace vorq;

namespace {

// One callback of the walk as plain data. Ops logs these and the reference builds its own list,
// and the defaulted equality makes the order of calls, the order of ids and the exclusion count
// all significant.
struct Call {
  char what;  // 'z' created empty, 'r' read, 'w' written
  uint16_t part;
  std::vector<uint32_t> installed, fresh;  // ids in the order handed over
  uint32_t items = 0;
  bool operator==(const Call&) const = default;
};

uint16_t RangeOf(const ApexRecord& r) {
  return ApexRangeKey(r.key.get());
}

// The callbacks handed to WalkPartMetas. Each one logs or ignores its call and reports success, so
// a walk here is not cut short by a failing callback. The two pointers borrow the caller's
// vectors, which must outlive the walk.
struct Ops {
  using Record = ApexRecord;
  static uint32_t Key(const ApexRecord& r) { return r.key.get(); }
  const std::vector<ApexMetaRecord>* installedMetas;
  const std::vector<std::vector<ApexRecord>>* parts;
  std::vector<Call> calls;
  bool CreateZero(const ApexMetaRecord& m) {
    calls.push_back({'z', m.partNumber.get(), {}, {}, 0});
    return true;
  }
  bool ReadPart(const ApexMetaRecord& m, const ApexRecord** r, uint32_t* n) {
    // The part is found by the meta's address, so the walk must pass a reference into the
    // installed array; a copy would not give a valid index.
    size_t i = &m - installedMetas->data();
    FUZZ_CHECK(i < parts->size());
    calls.push_back({'r', m.partNumber.get(), {}, {}, 0});
    *r = (*parts)[i].data();
    *n = static_cast<uint32_t>((*parts)[i].size());
    return true;
  }
  void ReleasePart() {}
  bool WritePart(const PartShares<ApexRecord>& share) {
    Call c{'w', share.meta->partNumber.get(), {}, {}, share.itemCount};
    // Copying the ids visits every record of the share, so a wrong pointer or count shows up here
    // or in the later comparison.
    for (uint32_t i = 0; i < share.installedCount; ++i)
      c.installed.push_back(share.installed[i].id.get());
    for (uint32_t i = 0; i < share.freshCount; ++i) c.fresh.push_back(share.fresh[i]->id.get());
    for (uint32_t i = 0; i < share.itemCount; ++i) (void)share.items[i].id;
    calls.push_back(c);
    return true;
  }
};

ApexMetaRecord Meta(uint16_t first, uint16_t last, uint16_t part) {
  ApexMetaRecord m{};
  m.familySet = 1;
  m.firstRangeKey.set(first);
  m.lastRangeKey.set(last);
  m.partNumber.set(part);
  return m;
}

// The range sits in the key's upper 16 bits: range 5 with low 3 gives 0x00050003. With low and id
// of one byte each, equal keys and ids can occur.
ApexRecord Rec(uint16_t range, uint8_t low, uint8_t id) {
  ApexRecord r{};
  r.key.set(uint32_t{range} << 16 | low);
  r.id.set(id);
  return r;
}

bool KeyIdLess(const ApxxItem& a, const ApxxItem& b) {
  return a.key != b.key ? a.key < b.key : a.id < b.id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Splitter in(data, size);
  const uint8_t flags = in.U8();
  const bool hasParts = flags & 1, damaged = flags & 0x80;

  std::vector<ApexMetaRecord> installed, metas;
  std::vector<std::vector<ApexRecord>> parts;
  std::vector<std::vector<size_t>> pieces;  // new metas of each installed range
  uint16_t first = in.U8() % 4;
  for (uint32_t p = 0, count = 1 + in.U8() % 6; p < count; ++p) {
    // Installed ranges are 1 to 6 keys wide, ascending and disjoint, and the step to the next one
    // leaves a gap of at most one key.
    uint16_t last = first + in.U8() % 6;
    installed.push_back(Meta(first, last, static_cast<uint16_t>(p + 1)));
    std::vector<ApexRecord> records;
    for (uint32_t i = 0, n = in.U8() % 5; i < n; ++i)
      records.push_back(Rec(first + in.U8() % (last - first + 1), in.U8(), in.U8()));
    std::sort(records.begin(), records.end(), ApexKeyIdLess);
    parts.push_back(records);
    // One to three consecutive pieces covering the range.
    std::vector<size_t> mine;
    uint16_t at = first;
    // Range 4 to 8 with two splits can become 4 to 5, 6 to 6 and 7 to 8. The loop ends early once
    // the range is used up, so a one-key range stays a single piece.
    for (uint32_t k = 0, splits = in.U8() % 3; k <= splits && at <= last; ++k) {
      uint16_t end = k == splits ? last : std::min<uint16_t>(last, at + in.U8() % 3);
      mine.push_back(metas.size());
      // The first piece keeps the installed part number. Later pieces get 100 plus their index,
      // clear of the installed numbers 1 to 6.
      metas.push_back(Meta(at, end, static_cast<uint16_t>(k == 0 ? p + 1 : 100 + metas.size())));
      at = end + 1;
    }
    if (metas[mine.back()].lastRangeKey.get() != last) metas[mine.back()].lastRangeKey.set(last);
    pieces.push_back(mine);
    first = last + 1 + in.U8() % 2;
  }
  // Damage comes after `pieces` was recorded, so from here those indexes may no longer describe
  // `metas`, and the reference cannot be used.
  if (damaged && !metas.empty()) {
    ApexMetaRecord& m = metas[in.U8() % metas.size()];
    switch (in.U8() % 3) {
      case 0:
        m.firstRangeKey.set(in.U8());
        break;
      case 1:
        m.lastRangeKey.set(in.U8());
        break;
      default:
        m.partNumber.set(in.U8());
        break;
    }
    if (in.U8() & 1) metas.pop_back();
  }
  std::vector<ApexRecord> fresh;
  // Ranges run from 0 to 39, so a new record may fall in a gap or beyond the last part. The
  // reference expects no write to carry it.
  for (uint32_t i = 0, n = in.U8() % 12; i < n; ++i)
    fresh.push_back(Rec(in.U8() % 40, in.U8(), in.U8()));
  std::sort(fresh.begin(), fresh.end(), ApexKeyIdLess);
  std::vector<ApxxItem> items;
  for (uint32_t i = 0, n = in.U8() % 6; i < n; ++i) {
    uint32_t key = uint32_t{static_cast<uint16_t>(in.U8() % 40)} << 16 | in.U8();
    items.push_back({in.U8(), key});
  }
  std::sort(items.begin(), items.end(), KeyIdLess);

  std::vector<const ApexRecord*> pointers;
  // The pointers are taken after the sort, and `fresh` must not change or grow until the walk is
  // over.
  for (const ApexRecord& r : fresh) pointers.push_back(&r);
  std::vector<ApxxItem> scratch(items.size() + 1);
  Ops ops{&installed, &parts, {}};
  PartWalkInput<ApexRecord> walk =
      PartWalkInputOver<ApexRecord>(installed, metas, pointers, items, scratch, hasParts);
  PartWalkResult result = WalkPartMetas(walk, ops);
  // For damaged metas neither the result nor the calls are judged; the checks inside Ops have
  // already run.
  if (damaged) return 0;

  // The reference: every record and exclusion filtered against every range.
  std::vector<Call> expect;
  auto within = [](uint16_t r, uint16_t lo, uint16_t hi) { return r >= lo && r <= hi; };
  for (size_t p = 0; p < installed.size(); ++p) {
    const uint16_t lo = installed[p].firstRangeKey.get(), hi = installed[p].lastRangeKey.get();
    // Exclusions are counted over the whole installed range, not per piece. If 4 to 8 is split
    // into 4 to 5 and 6 to 8, one exclusion in range 7 makes both writes expect a count of 1.
    uint32_t itemsIn = 0;
    for (const ApxxItem& it : items) itemsIn += within(static_cast<uint16_t>(it.key >> 16), lo, hi);
    bool freshIn = false;
    for (const ApexRecord& r : fresh) freshIn |= within(RangeOf(r), lo, hi);
    const uint16_t number = installed[p].partNumber.get();
    // An unsplit range with no new records or exclusions needs no rewrite: it causes no call when
    // parts exist and an empty creation when they don't. A split range is written even with
    // nothing new, because its records move between parts.
    if (pieces[p].size() == 1 && !freshIn && itemsIn == 0) {
      if (!hasParts) expect.push_back({'z', number, {}, {}, 0});
      continue;
    }
    // One read serves all pieces of the range and must come before their writes.
    if (hasParts) expect.push_back({'r', number, {}, {}, 0});
    for (size_t piece : pieces[p]) {
      const ApexMetaRecord& m = metas[piece];
      Call c{'w', m.partNumber.get(), {}, {}, itemsIn};
      // Without parts nothing was read, so the installed share must be empty.
      if (hasParts)
        for (const ApexRecord& r : parts[p])
          if (within(RangeOf(r), m.firstRangeKey.get(), m.lastRangeKey.get()))
            c.installed.push_back(r.id.get());
      for (const ApexRecord& r : fresh)
        if (within(RangeOf(r), m.firstRangeKey.get(), m.lastRangeKey.get()))
          c.fresh.push_back(r.id.get());
      expect.push_back(c);
    }
  }
  FUZZ_CHECK(result == PartWalkResult::kDone);
  FUZZ_CHECK(ops.calls == expect);
  return 0;
}
