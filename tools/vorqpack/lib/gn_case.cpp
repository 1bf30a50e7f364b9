/*
 * Builds repeatable sample data for signature updates: the files of an installation, those an
 * update ships, and the ones a merge of the two must produce. BuildGnSample drives the rest. It
 * writes a series of steps as text, has the library select the steps for the installed version,
 * and passes that list to the Gn, Apex and SML builders. Each family builder collects a list of
 * surviving records while it emits step files, then sorts it and writes it to "expected". Keys,
 * ids and stamps come from fixed seeds and step versions, so equal arguments give equal records.
 */
#include "gn_case.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "catalogue/update_index.h"
#include "catalogue/update_series.h"
#include "common/md5.h"
#include "inx_pack.h"
#include "sml_pack.h"

namespace vorq::pack {
namespace {

// A xorshift generator that keeps its state with the caller. Zero maps to zero under these shifts,
// so the caller must start from a non-zero state.
uint32_t NextRandom(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// Max-heap order by key on an index array, written with swaps: a parent
// moves down while a child holds a greater key, to the right child only when
// its key is greater than the left one's. Equal keys never swap, which is
// what decides the survivor of a run of equal keys.
void PushDown(const std::vector<GnRecord>& r, std::vector<size_t>& at, size_t parent, size_t size) {
  size_t child = parent * 2 + 1;
  // Only the first size entries of the index array are still heap. Whatever lies behind them has
  // been drawn off and must not be compared or moved.
  if (child >= size) return;
  // The bound test comes first because the last parent may have a left child only: with size 2,
  // parent 0 has child 1 and nothing at 2.
  if (child + 1 < size && r[at[child + 1]].key.get() > r[at[child]].key.get()) ++child;
  if (r[at[parent]].key.get() >= r[at[child]].key.get()) return;
  std::swap(at[parent], at[child]);
  PushDown(r, at, child, size);
}

}  // namespace

std::string DigestHex(const uint8_t* digest) {
  std::string s;
  // Two digits and the terminating zero that snprintf writes.
  char b[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof b, "%02x", digest[i]);
    s += b;
  }
  return s;
}

std::vector<GnRecord> GnRandomRecords(uint32_t count, uint32_t keySpace, uint32_t seed,
                                      uint8_t stamp) {
  // The arithmetic wraps modulo 2^32, so some seed can land on zero. The next line replaces that,
  // or every key would come out as 1.
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  if (state == 0) state = 1;
  std::vector<GnRecord> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The remainder lies in 0 to keySpace - 1 and the added 1 keeps key 0 out. keySpace must not
    // be zero.
    uint32_t key = 1 + NextRandom(&state) % keySpace;
    // The plain word carries the stamp in its high byte and the low byte of the position below it:
    // stamp 2 at i = 300 gives 0x022C, since 300 & 0xFF is 0x2C.
    out.push_back(MakeGnRecord(key, stamp, static_cast<uint16_t>(stamp << 8 | (i & 0xFF))));
  }
  return out;
}

std::vector<GnRecord> GnSortedUnique(std::vector<GnRecord> records) {
  // The sort has to be stable: std::unique keeps the first record of a run, and only a stable sort
  // makes that the first one in input order.
  std::stable_sort(records.begin(), records.end(),
                   [](const GnRecord& a, const GnRecord& b) { return a.key.get() < b.key.get(); });
  auto end = std::unique(records.begin(), records.end(), [](const GnRecord& a, const GnRecord& b) {
    return a.key.get() == b.key.get();
  });
  records.erase(end, records.end());
  return records;
}

std::vector<GnRecord> ExpectedGnMergeRecords(const std::vector<std::vector<GnRecord>>& inputs) {
  std::vector<GnRecord> all;
  for (const auto& in : inputs) all.insert(all.end(), in.begin(), in.end());
  // Positions are sorted instead of the records, and they start in input order. That starting
  // order, together with the exact swaps, settles which of several equal keys comes out first.
  std::vector<size_t> at(all.size());
  for (size_t i = 0; i < at.size(); ++i) at[i] = i;
  size_t n = at.size();
  // Builds the heap from the last parent up to the root. p runs one ahead of the index because a
  // size_t cannot drop below zero; empty input skips both loops.
  for (size_t p = n / 2; p > 0; --p) PushDown(all, at, p - 1, n);
  // Drawing off: the root goes behind the shrinking heap, the last leaf takes
  // its place and sinks.
  for (size_t size = n; size > 1; --size) {
    std::swap(at[0], at[size - 1]);
    PushDown(all, at, 0, size - 1);
  }
  std::vector<GnRecord> out;
  // The positions are now in ascending key order and the first of each run is kept. This is not
  // simply the first or last input: two records of one key end as positions 1, 0 and the second
  // survives, three end as 1, 2, 0 and the middle one does. Another sort algorithm would pick
  // different survivors.
  for (size_t i : at)
    if (out.empty() || out.back().key.get() != all[i].key.get()) out.push_back(all[i]);
  return out;
}

Bytes ExpectedGnMergeFile(const std::vector<std::vector<GnRecord>>& inputs) {
  return BuildGnFile(ExpectedGnMergeRecords(inputs));
}

std::string StepFileName(const char* prefix, uint32_t major, uint32_t minor) {
  char name[64];
  // The widths are minimums, so a Major above 9999 or a Minor above 99 makes the name longer
  // instead of being cut to the field.
  std::snprintf(name, sizeof name, "%s%04u%02u.inx", prefix, major, minor);
  return name;
}

std::string LongSeries(uint32_t prefixSteps, const std::string& tail) {
  std::string steps;
  // Five prefix steps, for example, give DWDWDWDXDW.
  for (uint32_t i = 1; i <= prefixSteps; ++i) steps += i % 4 == 0 ? "DX" : "DW";
  return steps + tail;
}

std::vector<SampleFile> ApexFamilyFiles(uint32_t updateId, const std::vector<SeriesStep>& steps,
                                        bool installed) {
  const bool id1 = updateId == 1;
  const char* meta = id1 ? "sigapmta.inx" : "sigepmta.inx";
  const char* part = id1 ? "apx00001.inx" : "epx00001.inx";
  // One meta index lists the parts of every family kept in parts.
  std::vector<ApexMetaRecord> metas{MakeApexMeta(1, 0, 0xFFFF, 1, 7), ApexcfcFamilyMeta()};
  for (const ApexMetaRecord& m : SmlFamilyMetas()) metas.push_back(m);
  Bytes metaFile = BuildApexMetaFile(metas);
  std::vector<SampleFile> files;
  std::vector<ApexRecord> merged;
  if (installed) {
    std::vector<ApexRecord> held;
    // Installed ids are 10 to 17, well below those of the steps, which start at Major * 1000.
    for (uint32_t i = 0; i < 8; ++i) held.push_back(MakeApexRecord(i * 0x20000u + i, 10 + i, 0));
    files.push_back({"product", meta, metaFile});
    files.push_back({"product", part, BuildApexClientFile(held)});
    merged = held;
  }
  for (const SeriesStep& s : steps) {
    // Records of a step are the same whatever other steps ship with it.
    auto stamp = static_cast<uint8_t>(s.major * 8 + s.minor);
    // The stamp keeps only the low byte: step (438, 2) gives 3506, stored as 178. Stamps therefore
    // repeat, for instance 32 Majors apart, and keys made from them repeat too. The ids, here
    // 438020 to 438022, still tell the records apart.
    std::vector<ApexRecord> records;
    for (uint32_t i = 0; i < 3; ++i)
      records.push_back(
          MakeApexRecord((i * 0x3000u + stamp) << 8, s.major * 1000 + s.minor * 10 + i, stamp));
    files.push_back(
        {"update", StepFileName(id1 ? "ae" : "ee", s.major, s.minor), BuildApxxFile({})});
    files.push_back({"update", StepFileName(id1 ? "ap" : "ep", s.major, s.minor),
                     BuildApexServerFile(records)});
    merged.insert(merged.end(), records.begin(), records.end());
  }
  files.push_back({"update", meta, metaFile});
  // Every id differs, so the part holds every record, in (key, id) order.
  std::sort(merged.begin(), merged.end(), ApexKeyIdLess);
  files.push_back({"expected", part, BuildApexClientFile(merged)});
  // The Apexcfc files come along here, so a caller that asks for both families separately would
  // get them twice.
  for (SampleFile& f : ApexcfcFamilyFiles(updateId, steps, installed))
    files.push_back(std::move(f));
  return files;
}

ApexMetaRecord ApexcfcFamilyMeta() {
  return MakeApexMeta(2, 0, 0xFFFF, 1, 8);
}

std::vector<SampleFile> ApexcfcFamilyFiles(uint32_t updateId, const std::vector<SeriesStep>& steps,
                                           bool installed) {
  const bool id1 = updateId == 1;
  const char* part = id1 ? "cfc00001.inx" : "efc00001.inx";
  std::vector<SampleFile> files;
  std::vector<ApexcfcRecord> held, merged;
  if (installed) {
    for (uint32_t i = 0; i < 6; ++i)
      held.push_back(MakeApexcfcRecord(i * 0x50000u + 3, 20 + i, static_cast<uint8_t>(i)));
    // The CRC bytes are changed in the built file only. held stays as it was, so the expected part
    // is later built from unaltered records.
    Bytes bytes = BuildApexcfcFile(held);
    // Stale CRCs: nothing reads them, and a merge gives every record it
    // writes the CRC of its stored form again.
    for (size_t i = 0; i < held.size(); ++i)
      bytes[sizeof(InxHeader) + 4 + i * sizeof(ApexcfcRecord) + offsetof(ApexcfcRecord, crc)] ^=
          0x5A;
    files.push_back({"product", part, std::move(bytes)});
  }
  std::vector<uint32_t> excluded;
  for (const SeriesStep& s : steps) {
    auto stamp = static_cast<uint8_t>(s.major * 8 + s.minor);
    // Each step removes one installed record (or names one that is not
    // there) and brings two records of its own.
    uint32_t gone = 20 + stamp % 6;
    // Stamp 178 gives 178 % 6 = 4, so id 24 with key 4 * 0x50000 + 3, the pair that the installed
    // record of that id has. Several steps may name the same record, which changes nothing
    // further.
    excluded.push_back(gone);
    files.push_back({"update", StepFileName(id1 ? "ce" : "cx", s.major, s.minor),
                     BuildApxxFile({{gone, (gone - 20) * 0x50000u + 3}})});
    std::vector<ApexcfcRecord> records;
    for (uint32_t i = 0; i < 2; ++i)
      records.push_back(
          MakeApexcfcRecord((stamp + i * 0x4000u) << 12, s.major * 1000 + s.minor * 10 + i, stamp));
    files.push_back(
        {"update", StepFileName(id1 ? "cf" : "ef", s.major, s.minor), BuildApexcfcFile(records)});
    merged.insert(merged.end(), records.begin(), records.end());
  }
  // Exclusions are tested against installed records only. The steps' own ids start at Major * 1000
  // and cannot match the excluded ids 20 to 25.
  for (const ApexcfcRecord& r : held)
    if (std::find(excluded.begin(), excluded.end(), r.id.get()) == excluded.end())
      merged.push_back(r);
  // Step records were collected before the installed ones, so the list is in no useful order until
  // this sort. The id decides between equal keys.
  std::sort(merged.begin(), merged.end(), [](const ApexcfcRecord& a, const ApexcfcRecord& b) {
    return a.key.get() != b.key.get() ? a.key.get() < b.key.get() : a.id.get() < b.id.get();
  });
  files.push_back({"expected", part, BuildApexcfcFile(merged)});
  return files;
}

std::vector<ApexMetaRecord> SmlFamilyMetas() {
  return {MakeApexMeta(5, 0, 0xFFFF, 1, 5), MakeApexMeta(6, 0, 0xFFFF, 1, 6),
          MakeApexMeta(4, 0, 0xFFFF, 1, 4)};
}

std::vector<SampleFile> SmlFamilyFiles(uint32_t updateId, const std::vector<SeriesStep>& steps,
                                       bool installed) {
  struct Index {
    uint8_t familySet;
    const char* exclusions;
    const char* increments;
    const char* partId1;
    const char* partOther;
  };
  // The first number of each row is the family set and must agree with the one in SmlFamilyMetas,
  // which lists the same three sets.
  static constexpr Index kIndexes[] = {{5, "se", "sa", "sai00001.inx", "esa00001.inx"},
                                       {6, "fe", "sf", "sfi00001.inx", "esf00001.inx"},
                                       {4, "ne", "sn", "sni00001.inx", "esn00001.inx"}};
  const bool id1 = updateId == 1;
  const uint32_t baseMajor = id1 ? 491 : 111;  // every base Minor is 1
  std::vector<SampleFile> files;
  for (const Index& x : kIndexes) {
    const char* part = id1 ? x.partId1 : x.partOther;
    std::vector<SmlEntrySpec> merged;
    if (installed) {
      // Entry i has i bytes of data, so the installed part also covers an entry without any.
      for (uint32_t i = 0; i < 5; ++i)
        merged.push_back({100 + i, i * 0x20000u + x.familySet,
                          Bytes(i, static_cast<uint8_t>(x.familySet + i)),
                          static_cast<uint8_t>(i)});
      files.push_back({"product", part, BuildSmlFile(merged)});
    }
    bool applied = false;
    for (const SeriesStep& s : steps) {
      // The base itself counts as reached: for update 1, (491, 0) is skipped and (491, 1) is
      // taken.
      if (s.major < baseMajor || (s.major == baseMajor && s.minor < 1)) continue;
      applied = true;
      // Entries of a step are the same whatever other steps ship with it;
      // the first has no data.
      auto stamp = static_cast<uint8_t>(s.major * 8 + s.minor + x.familySet);
      // The family set is part of the stamp, so one step gives different keys and data in each of
      // the three indexes.
      std::vector<SmlEntrySpec> fresh;
      for (uint32_t i = 0; i < 3; ++i)
        fresh.push_back({s.major * 1000 + s.minor * 10 + i, (i * 0x3000u + stamp) << 8,
                         Bytes(i * 2, stamp), stamp});
      // The step's exclusions keep its last new entry out and remove an
      // installed one.
      std::vector<SmlxRecord> gone{MakeSmlxRecord(fresh.back().id, fresh.back().key)};
      // Minor 7 selects id 102, whose installed key is 2 * 0x20000 plus the family set. The record
      // built below has to repeat both values.
      const uint32_t held = 100 + s.minor % 5;
      gone.push_back(MakeSmlxRecord(held, (s.minor % 5) * 0x20000u + x.familySet));
      // Finds nothing without an installation, or when an earlier step already removed the entry;
      // the exclusion is shipped all the same.
      std::erase_if(merged, [held](const SmlEntrySpec& e) { return e.id == held; });
      files.push_back(
          {"update", StepFileName(x.exclusions, s.major, s.minor), BuildSmlxFile(gone)});
      files.push_back(
          {"update", StepFileName(x.increments, s.major, s.minor), BuildSmlFile(fresh)});
      // Must follow the building of both files: the increment ships all three entries and the
      // exclusion names the last, while the expected part gets only the first two.
      fresh.pop_back();
      merged.insert(merged.end(), fresh.begin(), fresh.end());
    }
    // An installed part that nothing changes is not written; without an
    // installation every part is, empty when nothing was shipped.
    if (installed && !applied) continue;
    std::sort(merged.begin(), merged.end(), [](const SmlEntrySpec& a, const SmlEntrySpec& b) {
      return a.key != b.key ? a.key < b.key : a.id < b.id;
    });
    files.push_back({"expected", part, BuildSmlFile(merged)});
  }
  return files;
}

SampleCase BuildGnSample(uint32_t records) {
  if (records < 100) throw std::invalid_argument("a sample needs at least 100 records");
  SampleCase c;
  // Installed at the second daily step after the family's base version;
  // the update brings a weekly, a monthly and more daily steps.
  const std::string steps = LongSeries(437, "DDDWDDXDDD");
  // The 437 closing steps of the prefix leave Major at 438, the Major of the installed version,
  // and the tail continues from there.
  std::vector<SeriesStep> all = SeriesSteps(steps);
  c.installed = {'D', 438, 2};
  c.fresh = all.back();

  std::string text = BuildSeriesText(steps);
  UpdateIndexSpec fresh;
  fresh.major = c.fresh.major;
  fresh.minor = c.fresh.minor;
  fresh.body = TextBytes(text);
  // Both indexes carry the same series text; only the version in them differs.
  UpdateIndexSpec installed = fresh;
  installed.major = c.installed.major;
  installed.minor = c.installed.minor;

  // The steps to ship are those that the index selects for this
  // installation.
  UpdateIndexInfo info{};
  info.Major = fresh.major;
  info.Minor = fresh.minor;
  // Borrows the buffer of fresh.body, which must stay alive and unchanged while info is in use.
  info.text = reinterpret_cast<char*>(fresh.body.data());
  info.textLength = static_cast<uint32_t>(fresh.body.size());
  UpdateSeriesList* list = nullptr;
  if (!BuildSeriesByIndex(&info, c.installed.major, c.installed.minor, 0, &list))
    throw std::runtime_error("the sample series selects nothing");
  for (UpdateSeriesList* n = list; n; n = n->next) {
    char letter = n->stepType == kStepTypeDaily ? 'D' : n->stepType == kStepTypeWeekly ? 'W' : 'X';
    (n->kind == kKindApply ? c.applied : c.markers).push_back({letter, n->Major, n->Minor});
  }
  // The loop has copied letter and version out of each node, so nothing refers to the list after
  // this.
  FreeSeriesList(list);

  const uint32_t keySpace = records * 4;
  // Draws a quarter more than asked because repeated keys drop out: 1000 records start from 1250
  // draws over 4000 keys. The cut below removes the greatest keys, and the count is read from the
  // result since it may still fall short.
  std::vector<GnRecord> base =
      GnSortedUnique(GnRandomRecords(records + records / 4, keySpace, 1, 0));
  if (base.size() > records) base.resize(records);
  c.installedRecords = static_cast<uint32_t>(base.size());
  // The installed index goes first and the steps follow in the order applied. Changing this order
  // can change which record of a repeated key survives the merge.
  std::vector<std::vector<GnRecord>> inputs{base};
  c.files.push_back({"product", "00000001_index.dat", BuildUpdateIndex(installed)});
  c.files.push_back({"product", "genmlwnm.inx", BuildGnFile(base)});
  c.files.push_back({"product\\logs", "", {}});
  c.files.push_back({"download", "00000001_index.dat", BuildUpdateIndex(fresh)});
  // Starts at 1 because the installed records carry 0. It also varies the seed and size of each
  // step: for 1000 records the first step has 21, the second 22.
  uint8_t stamp = 1;
  for (const SeriesStep& s : c.applied) {
    std::vector<GnRecord> step =
        GnRandomRecords(records / 50 + stamp, keySpace, 100 + stamp, stamp);
    // Counts records as shipped, including keys that repeat within the step or elsewhere.
    c.shippedRecords += static_cast<uint32_t>(step.size());
    // Only the records of this file enter the expected merge; those of the "bk" file beside it do
    // not.
    c.files.push_back({"update", StepFileName("gn", s.major, s.minor), BuildGnFile(step)});
    c.files.push_back({"update", StepFileName("bk", s.major, s.minor),
                       BuildGnFile(GnRandomRecords(4, 1000, 500 + stamp, stamp))});
    inputs.push_back(std::move(step));
    ++stamp;
  }
  for (SampleFile& f : ApexFamilyFiles(1, c.applied, true)) c.files.push_back(std::move(f));
  // Passed as not installed because version (438, 2) lies below the SML base of (491, 1). The
  // steps of this series stay below it too, so the call adds just three empty expected parts.
  for (SampleFile& f : SmlFamilyFiles(1, c.applied, false)) c.files.push_back(std::move(f));
  Bytes expected = ExpectedGnMergeFile(inputs);
  // The record count is the 32-bit value directly behind the header.
  c.expectedRecords = GetU32(expected, sizeof(InxHeader));
  ComponentFileEntry entry{"genmlwnm.inx", {}};
  CMd5 md5;
  md5.DigestBuffer(expected.data(), expected.size(), entry.digest.data());
  c.expectedMd5 = DigestHex(entry.digest.data());
  c.files.push_back({"update", "inccmpnt.lst", BuildComponentFile({entry})});
  // Moved last, since the count and the digest above are both taken from these bytes.
  c.files.push_back({"expected", "genmlwnm.inx", std::move(expected)});
  return c;
}

}  // namespace vorq::pack
