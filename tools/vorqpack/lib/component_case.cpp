#include "component_case.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "gn_case.h"
#include "inx/gn_format.h"
#include "inx_pack.h"
#include "part_codec.h"
#include "sml_pack.h"
#include "update_index_pack.h"

namespace vorq::pack {
namespace {

using Rng = std::mt19937;

uint32_t Below(Rng& rng, uint32_t n) {
  return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(rng);
}

// Bytes with some structure, so that matches are neither everywhere nor
// nowhere: runs of a few repeated words mixed with noise.
Bytes RandomBinary(Rng& rng, uint32_t size) {
  Bytes b;
  b.reserve(size);
  while (b.size() < size) {
    uint32_t run = 1 + Below(rng, 64);
    if (Below(rng, 3) == 0) {
      uint8_t v = static_cast<uint8_t>(Below(rng, 4));
      b.insert(b.end(), std::min<size_t>(run, size - b.size()), v);
    } else {
      for (uint32_t i = 0; i < run && b.size() < size; ++i)
        b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return b;
}

Bytes EditBinary(Rng& rng, Bytes b, uint32_t maxBytes) {
  switch (Below(rng, 7)) {
    case 0:  // about one byte in a hundred replaced
      for (size_t i = 0, n = b.size() / 100 + 1; i < n && !b.empty(); ++i)
        b[Below(rng, static_cast<uint32_t>(b.size()))] = static_cast<uint8_t>(rng());
      break;
    case 1: {  // a run inserted
      Bytes run = RandomBinary(rng, 1 + Below(rng, 4096));
      b.insert(b.begin() + Below(rng, static_cast<uint32_t>(b.size() + 1)), run.begin(), run.end());
      break;
    }
    case 2:  // a run cut
      if (!b.empty()) {
        size_t at = Below(rng, static_cast<uint32_t>(b.size()));
        size_t n = std::min<size_t>(b.size() - at, 1 + Below(rng, 4096));
        b.erase(b.begin() + at, b.begin() + at + n);
      }
      break;
    case 3: {  // grown at the end
      Bytes run = RandomBinary(rng, 1 + Below(rng, 2048));
      b.insert(b.end(), run.begin(), run.end());
      break;
    }
    case 4:  // shortened
      b.resize(b.size() / 2);
      break;
    case 5:  // replaced whole
      b = RandomBinary(rng, Below(rng, maxBytes + 1));
      break;
    default:  // emptied
      b.clear();
      break;
  }
  return b;
}

Bytes GenIndex(const std::map<uint32_t, Bytes>& records) {
  std::vector<Bytes> plain;
  for (const auto& entry : records) plain.push_back(entry.second);
  return BuildGenFile(plain);
}

Bytes RandomGenRecord(Rng& rng, uint32_t key) {
  return MakeGenRecord(key, static_cast<uint16_t>(41 + Below(rng, 80)),
                       static_cast<uint8_t>(rng()));
}

// Records of one of the families kept in parts, by (key, id), and the next
// version of them: some deleted, some added, some changed under their id
// (data, or key and data).
template <typename Record, typename Make>
std::pair<std::vector<Record>, std::vector<Record>> PartRecords(Rng& rng, uint32_t maxRecords,
                                                                Make make) {
  std::map<std::pair<uint32_t, uint32_t>, Record> was;
  const uint32_t count = Below(rng, maxRecords + 1);
  for (uint32_t id = 1; was.size() < count; ++id) {
    uint32_t key = static_cast<uint32_t>(rng());
    was.emplace(std::make_pair(key, id), make(key, id, static_cast<uint8_t>(rng())));
  }
  std::map<std::pair<uint32_t, uint32_t>, Record> will = was;
  for (uint32_t n = Below(rng, count / 20 + 2); n > 0 && !will.empty(); --n) {
    auto at = will.lower_bound({static_cast<uint32_t>(rng()), 0});
    will.erase(at == will.end() ? will.begin() : at);
  }
  for (uint32_t n = Below(rng, count / 20 + 2), id = 1000000; n > 0; --n, ++id) {
    uint32_t key = static_cast<uint32_t>(rng());
    will.emplace(std::make_pair(key, id), make(key, id, static_cast<uint8_t>(rng())));
  }
  for (uint32_t n = Below(rng, 3); n > 0 && !will.empty(); --n) {
    auto at = will.lower_bound({static_cast<uint32_t>(rng()), 0});
    if (at == will.end()) at = will.begin();
    const uint32_t id = at->first.second;
    const uint32_t key = Below(rng, 2) ? at->first.first : static_cast<uint32_t>(rng());
    will.erase(at);
    will.emplace(std::make_pair(key, id), make(key, id, static_cast<uint8_t>(rng())));
  }
  std::pair<std::vector<Record>, std::vector<Record>> out;
  for (const auto& entry : was) out.first.push_back(entry.second);
  for (const auto& entry : will) out.second.push_back(entry.second);
  return out;
}

}  // namespace

ComponentCase RandomComponentCase(uint32_t seed, uint32_t maxRecords, uint32_t maxBytes) {
  Rng rng(seed);
  ComponentCase c;
  const uint32_t binaries = 1 + Below(rng, 4), indexes = Below(rng, 3), others = Below(rng, 3);
  for (uint32_t i = 0; i < binaries; ++i) {
    std::string name = "module" + std::to_string(i) + ".bin";
    Bytes before = RandomBinary(rng, Below(rng, maxBytes + 1));
    c.before[name] = before;
    // Most files change; some stay, some go.
    uint32_t fate = Below(rng, 8);
    if (fate == 0) continue;
    c.after[name] = fate == 1 ? before : EditBinary(rng, before, maxBytes);
  }
  for (uint32_t i = 0; i < indexes; ++i) {
    std::string name = "gnrec" + std::to_string(i) + ".inx";
    std::map<uint32_t, Bytes> records;
    const uint32_t count = Below(rng, maxRecords + 1);
    const uint32_t keySpace = count * 2 + 16;
    while (records.size() < count) {
      uint32_t key = Below(rng, keySpace);
      records.emplace(key, RandomGenRecord(rng, key));
    }
    c.before[name] = GenIndex(records);
    // Deletions and additions; now and then a record changed under its key,
    // which no record patch can carry.
    std::map<uint32_t, Bytes> next = records;
    for (uint32_t n = Below(rng, count / 20 + 2); n > 0 && !next.empty(); --n) {
      auto at = next.lower_bound(Below(rng, keySpace));
      next.erase(at == next.end() ? next.begin() : at);
    }
    for (uint32_t n = Below(rng, count / 20 + 2); n > 0; --n) {
      uint32_t key = keySpace + Below(rng, keySpace);
      next.emplace(key, RandomGenRecord(rng, key));
    }
    if (!next.empty() && Below(rng, 4) == 0) next.begin()->second.back() ^= 0x40;
    c.after[name] = GenIndex(next);
  }
  if (Below(rng, 2)) {
    auto [was, will] = PartRecords<ApexcfcRecord>(rng, maxRecords, MakeApexcfcRecord);
    c.before["cfc00001.inx"] = BuildApexcfcFile(was);
    c.after["cfc00001.inx"] = BuildApexcfcFile(will);
  }
  if (Below(rng, 2)) {
    auto [was, will] = PartRecords<ApexRecord>(rng, maxRecords, MakeApexRecord);
    c.before["apx00001.inx"] = BuildApexClientFile(was);
    c.after["apx00001.inx"] = BuildApexClientFile(will);
  }
  if (Below(rng, 2)) {
    // SML entries carry data blocks of their own sizes.
    auto make = [](uint32_t key, uint32_t id, uint8_t seed) {
      SmlEntrySpec e{id, key, Bytes(seed % 40, static_cast<uint8_t>(seed * 7)), seed};
      return e;
    };
    std::map<std::pair<uint32_t, uint32_t>, SmlEntrySpec> was;
    const uint32_t count = Below(rng, maxRecords / 4 + 1);
    for (uint32_t id = 1; was.size() < count; ++id) {
      uint32_t key = static_cast<uint32_t>(rng());
      was.emplace(std::make_pair(key, id), make(key, id, static_cast<uint8_t>(rng())));
    }
    auto will = was;
    for (uint32_t n = Below(rng, count / 20 + 2); n > 0 && !will.empty(); --n) {
      auto at = will.lower_bound({static_cast<uint32_t>(rng()), 0});
      const uint32_t id = (at == will.end() ? will.begin() : at)->first.second;
      const uint32_t key = (at == will.end() ? will.begin() : at)->first.first;
      will.erase(at == will.end() ? will.begin() : at);
      if (Below(rng, 2))
        will.emplace(std::make_pair(key, id), make(key, id, static_cast<uint8_t>(rng())));
    }
    for (uint32_t n = Below(rng, count / 20 + 2), id = 1000000; n > 0; --n, ++id) {
      uint32_t key = static_cast<uint32_t>(rng());
      will.emplace(std::make_pair(key, id), make(key, id, static_cast<uint8_t>(rng())));
    }
    std::vector<SmlEntrySpec> a, b;
    for (const auto& e : was) a.push_back(e.second);
    for (const auto& e : will) b.push_back(e.second);
    c.before["sai00001.inx"] = BuildSmlFile(a);
    c.after["sai00001.inx"] = BuildSmlFile(b);
  }
  for (uint32_t i = 0; i < others; ++i)
    c.after["added" + std::to_string(i) + ".dat"] = RandomBinary(rng, Below(rng, 3000));
  c.before["settings.ini"] = Bytes{'l', 'e', 'v', 'e', 'l', '=', '1'};
  c.after["settings.ini"] = c.before["settings.ini"];
  return c;
}

namespace {

// A record of a family kept in parts as the generator thinks of it; each
// family makes its own record of it.
struct PartRec {
  uint32_t key, id;
  uint8_t stamp;
  bool operator<(const PartRec& o) const { return key != o.key ? key < o.key : id < o.id; }
};

struct PartLayoutSpec {
  uint8_t familySet;
  const char* patterns[2];  // of update ID 1, of update ID 3
  int form;                 // 0 Apex, 1 Apexcfc, 2 SML
};
constexpr PartLayoutSpec kPartLayouts[] = {{1, {"apx%05d.inx", "epx%05d.inx"}, 0},
                                           {2, {"cfc%05d.inx", "efc%05d.inx"}, 1},
                                           {5, {"sai%05d.inx", "esa%05d.inx"}, 2},
                                           {6, {"sfi%05d.inx", "esf%05d.inx"}, 2},
                                           {4, {"sni%05d.inx", "esn%05d.inx"}, 2}};

std::string PartFileName(const char* pattern, uint32_t part) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, static_cast<int>(part));
  return name;
}

// A part file of the records whose range key lies in [first, last], in (key,
// id) order, as the merge writes it; with `staleCrcs` an Apexcfc part whose
// records carry CRCs of 0, as another writer may have left them.
Bytes PartFile(int form, const std::set<PartRec>& records, uint16_t first, uint16_t last,
               bool staleCrcs) {
  std::vector<PartRec> in;
  for (auto it = records.lower_bound({uint32_t{first} << 16, 0});
       it != records.end() && (it->key >> 16) <= last; ++it)
    in.push_back(*it);
  if (form == 0) {
    std::vector<ApexRecord> r;
    for (const PartRec& x : in) r.push_back(MakeApexRecord(x.key, x.id, x.stamp));
    return BuildApexClientFile(r);
  }
  if (form == 1) {
    std::vector<ApexcfcRecord> r;
    for (const PartRec& x : in) r.push_back(MakeApexcfcRecord(x.key, x.id, x.stamp));
    return staleCrcs ? EncodeApexcfc(r, ApexcfcCrcMode::kCarry) : BuildApexcfcFile(r);
  }
  std::vector<SmlEntrySpec> e;
  for (const PartRec& x : in)
    e.push_back({x.id, x.key, Bytes((x.id * 2654435761u) >> 27, x.stamp), x.stamp});
  return BuildSmlFile(e);
}

// One family's installed and new parts: a few parts over every range key,
// some of them split in the new meta index; records whose id goes, whose id
// comes (some ids with two records), and records moved to another installed
// range under their id; the rest as installed.
void RandomPartFamily(Rng& rng, const PartLayoutSpec& layout, const char* pattern, uint32_t count,
                      double rate, bool installed, SignatureCase* c,
                      std::vector<ApexMetaRecord>* oldMetas,
                      std::vector<ApexMetaRecord>* newMetas) {
  const uint32_t parts = 1 + Below(rng, 6);
  std::set<uint32_t> cuts;
  while (cuts.size() + 1 < parts) cuts.insert(1 + Below(rng, 0xFFFF));
  std::vector<uint32_t> starts{0};
  starts.insert(starts.end(), cuts.begin(), cuts.end());
  auto rangeOf = [&](uint32_t key) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), key >> 16) -
                               starts.begin() - 1);
  };
  std::set<PartRec> was;
  uint32_t id = 1;
  for (; installed && was.size() < count; ++id) {
    PartRec r{static_cast<uint32_t>(rng()), id, static_cast<uint8_t>(rng())};
    was.insert(r);
    // Now and then an id with a second record in its range.
    if (Below(rng, 100) == 0) was.insert({r.key ^ (1 + Below(rng, 0xFFFF)), id, r.stamp});
  }
  std::set<PartRec> will = was;
  auto idsOf = [](const std::set<PartRec>& s) {
    std::map<uint32_t, std::vector<PartRec>> m;
    for (const PartRec& r : s) m[r.id].push_back(r);
    return m;
  };
  std::map<uint32_t, std::vector<PartRec>> byId = idsOf(was);
  std::vector<uint32_t> ids;
  for (const auto& e : byId) ids.push_back(e.first);
  const uint32_t changes = static_cast<uint32_t>(ids.size() * rate) + Below(rng, 4);
  for (uint32_t n = 0; n < changes && !ids.empty(); ++n) {
    const uint32_t victim = ids[Below(rng, static_cast<uint32_t>(ids.size()))];
    const std::vector<PartRec>& rs = byId[victim];
    if (!will.count(rs.front())) continue;
    for (const PartRec& r : rs) will.erase(r);
    // Some go for good; a single record may move to another range instead.
    if (rs.size() == 1 && parts > 1 && Below(rng, 3) == 0) {
      PartRec moved = rs.front();
      while (rangeOf(moved.key) == rangeOf(rs.front().key))
        moved.key = static_cast<uint32_t>(rng());
      moved.stamp ^= 0x5A;
      will.insert(moved);
    }
  }
  const uint32_t added = static_cast<uint32_t>(ids.size() * rate) + Below(rng, 5) +
                         (installed ? 0 : Below(rng, count / 4 + 1));
  for (uint32_t n = 0; n < added; ++n, ++id) {
    PartRec r{static_cast<uint32_t>(rng()), id + 5000000, static_cast<uint8_t>(rng())};
    will.insert(r);
    if (Below(rng, 10) == 0) will.insert({r.key ^ (1 + Below(rng, 0xFFFF)), r.id, r.stamp});
  }
  // Apexcfc parts installed by another writer may carry stale CRCs; the
  // merge gives every record of a part it writes the CRC of its stored form.
  const bool stale = layout.form == 1 && Below(rng, 3) == 0;
  uint16_t nextNumber = 100;
  for (size_t p = 0; p < starts.size(); ++p) {
    const uint16_t first = static_cast<uint16_t>(starts[p]);
    const uint16_t last = static_cast<uint16_t>(p + 1 < starts.size() ? starts[p + 1] - 1 : 0xFFFF);
    const uint16_t number = static_cast<uint16_t>(p + 1);
    const uint32_t value = static_cast<uint32_t>(rng());
    oldMetas->push_back(MakeApexMeta(layout.familySet, first, last, number, value));
    if (installed)
      c->before[PartFileName(pattern, number)] = PartFile(layout.form, was, first, last, stale);
    // A quarter of the parts are split in two in the new meta index.
    std::vector<std::pair<uint16_t, uint16_t>> pieces{{first, last}};
    if (last > first && Below(rng, 4) == 0) {
      const uint16_t cut = static_cast<uint16_t>(first + 1 + Below(rng, last - first));
      pieces = {{first, static_cast<uint16_t>(cut - 1)}, {cut, last}};
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      const uint16_t n = k == 0 ? number : nextNumber++;
      newMetas->push_back(MakeApexMeta(layout.familySet, pieces[k].first, pieces[k].second, n,
                                       Below(rng, 4) ? value : value + 1));
      c->after[PartFileName(pattern, n)] =
          PartFile(layout.form, will, pieces[k].first, pieces[k].second, false);
    }
  }
}

}  // namespace

std::string SnapshotDifferences(const FolderSnapshot& got, const FolderSnapshot& want) {
  std::string out;
  for (const auto& [name, bytes] : got)
    if (!want.count(name) || want.at(name) != bytes) out += " " + name;
  for (const auto& entry : want)
    if (!got.count(entry.first)) out += " missing:" + entry.first;
  return out;
}

SignatureCase RandomSignatureCase(uint32_t seed, uint32_t records, bool full, double rate,
                                  uint32_t updateId) {
  if (updateId != 1 && updateId != 3)
    throw std::invalid_argument("signature databases are update IDs 1 and 3");
  const bool id1 = updateId == 1;
  Rng rng(seed);
  SignatureCase c;
  // Installed past every family's base, or (every third seed) between the
  // base of the Gn, Apex and Apexcfc families and that of the SML indexes,
  // whose parts the update then builds from new records alone.
  const uint32_t smlBase = id1 ? 491 : 111;
  const std::string steps = LongSeries(smlBase - 1, "DDDWDDXDDD");
  const std::vector<SeriesStep> all = SeriesSteps(steps);
  SeriesStep installed{'D', smlBase, 2};
  const bool smlInstalled = seed % 3 != 0;
  if (!smlInstalled)
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].major >= smlBase) {
        installed = all[i - 3];
        break;
      }
  UpdateIndexSpec fresh;
  fresh.major = all.back().major;
  fresh.minor = all.back().minor;
  fresh.body = TextBytes(BuildSeriesText(steps));
  UpdateIndexSpec was = fresh;
  was.major = installed.major;
  was.minor = installed.minor;
  c.before[UpdateIndexName(updateId)] = BuildUpdateIndex(was);
  c.after[UpdateIndexName(updateId)] = BuildUpdateIndex(fresh);

  // The Gn index: about one record in a hundred changed under its key, as
  // many added.
  const uint32_t gnCount = full ? records : records / 2 + Below(rng, records / 2 + 1) + 100;
  std::vector<GnRecord> base =
      GnSortedUnique(GnRandomRecords(gnCount + gnCount / 4, gnCount * 4, seed, 0));
  if (base.size() > gnCount) base.resize(gnCount);
  c.before["genmlwnm.inx"] = BuildGnFile(base);
  std::map<uint32_t, GnRecord> next;
  for (const GnRecord& r : base) next.emplace(r.key.get(), r);
  // Records changed under their key are few: the merge keeps, of a key's
  // records, the one its heap order puts first, which for about a third of
  // the installed records is the installed one wherever the changed one is
  // shipped, and a publisher refuses such a database. Added keys are `rate`
  // of the records.
  const uint32_t added = static_cast<uint32_t>(base.size() * rate) + 1 + Below(rng, 8);
  const uint32_t changes = Below(rng, 3);
  for (uint32_t n = 0; n < changes && !next.empty(); ++n) {
    auto at = next.lower_bound(Below(rng, gnCount * 4 + 1));
    GnRecord& r = (at == next.end() ? next.begin() : at)->second;
    r.payload[Below(rng, sizeof r.payload)] ^= static_cast<uint8_t>(1 + Below(rng, 255));
    if (Below(rng, 4) == 0) r.plainWord.set(static_cast<uint16_t>(rng()));
  }
  for (uint32_t n = 0; n < added; ++n) {
    GnRecord r = MakeGnRecord(static_cast<uint32_t>(rng()) | 1u, static_cast<uint8_t>(seed + n),
                              static_cast<uint16_t>(n));
    next.emplace(r.key.get(), r);
  }
  std::vector<GnRecord> sorted;
  for (const auto& entry : next) sorted.push_back(entry.second);
  c.after["genmlwnm.inx"] = BuildGnFile(sorted);

  // The families kept in parts, listed in one meta index.
  std::vector<ApexMetaRecord> oldMetas, newMetas;
  for (const PartLayoutSpec& layout : kPartLayouts)
    RandomPartFamily(rng, layout, layout.patterns[id1 ? 0 : 1],
                     full ? records : Below(rng, records + 1), rate,
                     layout.form != 2 || smlInstalled, &c, &oldMetas, &newMetas);
  const char* meta = id1 ? "sigapmta.inx" : "sigepmta.inx";
  c.before[meta] = BuildApexMetaFile(oldMetas);
  c.after[meta] = BuildApexMetaFile(newMetas);
  return c;
}

}  // namespace vorq::pack
