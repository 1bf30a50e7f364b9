#include "signature_db.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "common/md5.h"
#include "gn_case.h"
#include "inx/gn_format.h"
#include "inx/inx_frame.h"
#include "inx_pack.h"
#include "sml_pack.h"
#include "update_index_pack.h"

namespace vorq::pack {
namespace {

// Installed at the first daily step of the SML families' base version, so
// that the one daily step after it reaches every family.
constexpr uint32_t kMajor = 491;
constexpr const char* kTail = "DD";

// Shares of the installed records, as a large database divides them.
struct Share {
  const char* name;
  double share;
};
constexpr Share kShares[] = {{"Gn", 0.40},     {"Apex", 0.25},   {"Apexcfc", 0.15},
                             {"SML sa", 0.08}, {"SML sf", 0.07}, {"SML sn", 0.05}};

uint32_t Hash(uint64_t x, uint32_t seed) {
  x += 0x9E3779B97F4A7C15ull * (seed + 1);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(x ^ (x >> 31));
}

// Strictly ascending keys of one kind: odd keys for the installed index, even
// ones for the daily step, so that the two never share a key and the merged
// index is their sorted union.
struct KeyLine {
  uint64_t count;
  uint32_t stride;
  uint32_t parity;
  uint32_t seed;
  uint32_t Key(uint64_t i) const {
    return static_cast<uint32_t>(2 * (i * stride + Hash(i, seed) % stride) + parity);
  }
};
KeyLine MakeKeyLine(uint64_t count, uint32_t parity, uint32_t seed) {
  uint64_t stride = count ? 0x7FFFFFF0ull / count : 1;
  if (stride == 0) throw std::invalid_argument("too many Gn records");
  return {count, static_cast<uint32_t>(stride), parity, seed};
}

GnRecord GnAt(const KeyLine& line, uint64_t i) {
  uint32_t key = line.Key(i);
  return MakeGnRecord(key, static_cast<uint8_t>(line.parity), static_cast<uint16_t>(key >> 8));
}

void WholeFile(DbSink& sink, const std::string& folder, const std::string& name, const Bytes& b,
               uint64_t* bytes) {
  sink.Open(folder, name);
  sink.Append(b.data(), b.size());
  sink.Close();
  *bytes += b.size();
}

// A Gn index streamed from a record source, 4,096 records at a time; the
// header and count block are written again once the checksum is known.
template <typename Next>
void StreamGnIndex(DbSink& sink, const std::string& folder, const std::string& name, uint64_t count,
                   uint32_t lowest, uint32_t highest, Next&& next) {
  InxHeader header = InxMakeHeader(kGnFamily, 0);
  GnCountBlock block;
  std::memset(&block, 0, sizeof block);
  block.recordCount.set(static_cast<uint32_t>(count));
  block.lowestKey.set(lowest);
  block.highestKey.set(highest);
  uint8_t head[sizeof header + sizeof block];
  sink.Open(folder, name);
  std::memcpy(head, &header, sizeof header);
  std::memcpy(head + sizeof header, &block, sizeof block);
  sink.Append(head, sizeof head);
  std::vector<GnRecord> chunk(4096);
  uint32_t sum = 0;
  for (uint64_t done = 0; done < count;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), count - done));
    for (size_t i = 0; i < n; ++i) chunk[i] = next();
    sum += InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(chunk.data()), n);
    sink.Append(reinterpret_cast<const uint8_t*>(chunk.data()), n * sizeof(GnRecord));
    done += n;
  }
  header.checksum.set(sum);
  std::memcpy(head, &header, sizeof header);
  sink.RewriteHead(head, sizeof head);
  sink.Close();
}

// The merged index as the publisher expects it: the two ascending key lines
// merged, encoded and digested twice (once for the checksum, once for the
// digest of the whole file), without holding it.
std::string MergedGnDigest(const KeyLine& installed, const KeyLine& fresh) {
  auto run = [&](auto&& visit) {
    uint64_t i = 0, j = 0;
    std::vector<GnRecord> chunk;
    chunk.reserve(4096);
    auto flush = [&] {
      visit(chunk);
      chunk.clear();
    };
    while (i < installed.count || j < fresh.count) {
      bool takeInstalled =
          j == fresh.count || (i < installed.count && installed.Key(i) < fresh.Key(j));
      chunk.push_back(takeInstalled ? GnAt(installed, i++) : GnAt(fresh, j++));
      if (chunk.size() == 4096) flush();
    }
    if (!chunk.empty()) flush();
  };
  uint32_t sum = 0;
  run([&](std::vector<GnRecord>& c) {
    sum += InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(c.data()), c.size());
  });
  uint64_t total = installed.count + fresh.count;
  uint32_t lows[2] = {installed.count ? installed.Key(0) : 0, fresh.count ? fresh.Key(0) : 0};
  uint32_t highs[2] = {installed.count ? installed.Key(installed.count - 1) : 0,
                       fresh.count ? fresh.Key(fresh.count - 1) : 0};
  uint32_t lowest = lows[0] && lows[1] ? std::min(lows[0], lows[1]) : lows[0] | lows[1];
  InxHeader header = InxMakeHeader(kGnFamily, sum);
  GnCountBlock block;
  std::memset(&block, 0, sizeof block);
  block.recordCount.set(static_cast<uint32_t>(total));
  block.lowestKey.set(lowest);
  block.highestKey.set(std::max(highs[0], highs[1]));
  CMd5 md5;
  Md5Context ctx;
  md5.Init(&ctx);
  md5.Update(&ctx, &header, sizeof header);
  md5.Update(&ctx, &block, sizeof block);
  run([&](std::vector<GnRecord>& c) {
    InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(c.data()), c.size());
    md5.Update(&ctx, c.data(), c.size() * sizeof(GnRecord));
  });
  md5.Final(&ctx);
  return DigestHex(ctx.digest);
}

// One installed record of a family kept in parts, as the generator places
// it: its key (range key of its part in the upper half) and id.
struct PartRecord {
  uint32_t key;
  uint32_t id;
};

struct PartLayout {
  uint64_t count;
  uint32_t parts;
  uint32_t seed;
  uint64_t First(uint32_t p) const { return count * p / parts; }
  uint16_t FirstRange(uint32_t p) const { return static_cast<uint16_t>(65536ull * p / parts); }
  uint16_t LastRange(uint32_t p) const {
    return static_cast<uint16_t>(65536ull * (p + 1) / parts - 1);
  }
  PartRecord At(uint32_t p, uint64_t i) const {
    uint64_t start = First(p), n = First(p + 1) - start;
    uint32_t span = LastRange(p) - FirstRange(p) + 1u;
    uint32_t range = FirstRange(p) + static_cast<uint32_t>((i - start) * span / n);
    return {range << 16 | (Hash(i, seed) & 0xFFFE), static_cast<uint32_t>(i + 1)};
  }
};

// Which installed records the daily step changes: every `every`-th is
// excluded and comes back under a new id, and every `every`-th from half-way
// gains a new neighbour in its range.
struct Changes {
  uint64_t every;
  bool Excluded(uint64_t i) const { return i % every == 0; }
  bool Neighbour(uint64_t i) const { return i % every == every / 2; }
};

std::string PartName(const char* pattern, uint32_t part) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, static_cast<int>(part));
  return name;
}

}  // namespace

SignatureDbSummary GenerateSignatureDb(const SignatureDbPlan& plan, DbSink& sink) {
  if (plan.records < 1000 || plan.partRecords == 0 || plan.changeRate <= 0 || plan.changeRate > 0.5)
    throw std::invalid_argument("a signature database needs at least 1,000 records");
  SignatureDbSummary s;
  s.installedMajor = s.freshMajor = kMajor;
  s.installedMinor = 1;
  s.freshMinor = 2;
  const std::string stepTag = StepFileName("", kMajor, s.freshMinor);  // "049102.inx"
  auto step = [&](const char* prefix) { return prefix + stepTag; };

  for (const char* f : {"product", "product\\logs", "download", "update"}) sink.Folder(f);
  UpdateIndexSpec index;
  index.body = TextBytes(BuildSeriesText(LongSeries(kMajor - 1, kTail)));
  index.major = kMajor;
  index.minor = s.freshMinor;
  WholeFile(sink, "download", "00000001_index.dat", BuildUpdateIndex(index), &s.updateBytes);
  index.minor = s.installedMinor;
  WholeFile(sink, "product", "00000001_index.dat", BuildUpdateIndex(index), &s.installedBytes);

  uint64_t counts[std::size(kShares)];
  uint64_t assigned = 0;
  for (size_t f = 1; f < std::size(kShares); ++f)
    assigned += counts[f] = static_cast<uint64_t>(std::llround(plan.records * kShares[f].share));
  counts[0] = plan.records - assigned;
  const uint64_t every = std::max<uint64_t>(2, std::llround(2.0 / plan.changeRate));
  const Changes changes{every};

  // The Gn index: the installed records and the daily step's new keys.
  {
    KeyLine installed = MakeKeyLine(counts[0], 1, plan.seed);
    uint64_t added = std::max<uint64_t>(1, std::llround(counts[0] * plan.changeRate));
    KeyLine fresh = MakeKeyLine(added, 0, plan.seed + 7);
    uint64_t i = 0, j = 0;
    StreamGnIndex(sink, "product", "genmlwnm.inx", installed.count, installed.Key(0),
                  installed.Key(installed.count - 1), [&] { return GnAt(installed, i++); });
    StreamGnIndex(sink, "update", step("gn"), fresh.count, fresh.Key(0), fresh.Key(fresh.count - 1),
                  [&] { return GnAt(fresh, j++); });
    s.installedBytes += sizeof(InxHeader) + sizeof(GnCountBlock) + 40 * installed.count;
    s.updateBytes += sizeof(InxHeader) + sizeof(GnCountBlock) + 40 * fresh.count;
    s.families.push_back({kShares[0].name, installed.count, fresh.count, 0, 0});
    s.mergedGnMd5 = MergedGnDigest(installed, fresh);
    WholeFile(sink, "update", step("bk"), BuildGnFile({}), &s.updateBytes);
  }

  // The families kept in parts. Each is described by how it makes a record
  // and builds its files; the walk over parts and changes is shared.
  std::vector<ApexMetaRecord> metas;
  auto partFamily = [&](size_t f, uint8_t familySet, const char* pattern, auto makeRecord,
                        auto buildPart, auto buildIncrement, auto buildExclusions) {
    using Record = decltype(makeRecord(PartRecord{}, uint8_t{}));
    PartLayout layout{counts[f],
                      static_cast<uint32_t>(std::clamp<uint64_t>(
                          (counts[f] + plan.partRecords - 1) / plan.partRecords, 1, 65536)),
                      plan.seed * 31 + familySet};
    SignatureDbFamily fam{kShares[f].name, counts[f], 0, 0, layout.parts};
    std::vector<Record> fresh;
    std::vector<PartRecord> gone;
    for (uint32_t p = 0; p < layout.parts; ++p) {
      // A part holds its records in (key, id) order, as a merge writes it.
      std::vector<std::pair<PartRecord, uint64_t>> order;
      for (uint64_t i = layout.First(p); i < layout.First(p + 1); ++i)
        order.push_back({layout.At(p, i), i});
      std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first.key != b.first.key ? a.first.key < b.first.key : a.first.id < b.first.id;
      });
      std::vector<Record> held;
      for (const auto& [r, i] : order) {
        held.push_back(makeRecord(r, 0));
        if (changes.Excluded(i)) {
          gone.push_back(r);
          fresh.push_back(makeRecord({r.key, static_cast<uint32_t>(counts[f] + i + 1)}, 1));
        } else if (changes.Neighbour(i)) {
          fresh.push_back(makeRecord({r.key | 1, static_cast<uint32_t>(2 * counts[f] + i + 1)}, 2));
        }
      }
      Bytes part = buildPart(held);
      WholeFile(sink, "product", PartName(pattern, p + 1), part, &s.installedBytes);
      metas.push_back(MakeApexMeta(familySet, layout.FirstRange(p), layout.LastRange(p),
                                   static_cast<uint16_t>(p + 1), familySet));
    }
    fam.added = fresh.size();
    fam.excluded = gone.size();
    WholeFile(sink, "update", std::get<0>(buildIncrement), std::get<1>(buildIncrement)(fresh),
              &s.updateBytes);
    WholeFile(sink, "update", std::get<0>(buildExclusions), std::get<1>(buildExclusions)(gone),
              &s.updateBytes);
    s.families.push_back(fam);
  };

  auto apxx = [](const std::vector<PartRecord>& gone) {
    std::vector<ApxxItem> items;
    for (const PartRecord& r : gone) items.push_back({r.id, r.key});
    return BuildApxxFile(items);
  };
  partFamily(
      1, 1, "apx%05d.inx",
      [](PartRecord r, uint8_t stamp) { return MakeApexRecord(r.key, r.id, stamp); },
      [](const std::vector<ApexRecord>& held) { return BuildApexClientFile(held); },
      std::make_tuple(step("ap"),
                      [](const std::vector<ApexRecord>& r) { return BuildApexServerFile(r); }),
      std::make_tuple(step("ae"), apxx));
  partFamily(
      2, 2, "cfc%05d.inx",
      [](PartRecord r, uint8_t stamp) { return MakeApexcfcRecord(r.key, r.id, stamp); },
      [](const std::vector<ApexcfcRecord>& held) { return BuildApexcfcFile(held); },
      std::make_tuple(step("cf"),
                      [](const std::vector<ApexcfcRecord>& r) { return BuildApexcfcFile(r); }),
      std::make_tuple(step("ce"), apxx));
  struct Sml {
    size_t share;
    uint8_t familySet;
    const char* pattern;
    const char* increments;
    const char* exclusions;
  };
  for (const Sml& x : {Sml{3, 5, "sai%05d.inx", "sa", "se"}, Sml{4, 6, "sfi%05d.inx", "sf", "fe"},
                       Sml{5, 4, "sni%05d.inx", "sn", "ne"}}) {
    // Entries carry data blocks of 0 to 63 bytes, 32 on average.
    auto entry = [](PartRecord r, uint8_t stamp) {
      return SmlEntrySpec{r.id, r.key, Bytes(r.id * 2654435761u >> 26, stamp),
                          static_cast<uint8_t>(r.id)};
    };
    auto build = [](const std::vector<SmlEntrySpec>& e) { return BuildSmlFile(e); };
    partFamily(x.share, x.familySet, x.pattern, entry, build,
               std::make_tuple(step(x.increments), build),
               std::make_tuple(step(x.exclusions), [](const std::vector<PartRecord>& gone) {
                 std::vector<SmlxRecord> items;
                 for (const PartRecord& r : gone) items.push_back(MakeSmlxRecord(r.id, r.key));
                 return BuildSmlxFile(items);
               }));
  }

  // One meta index lists the parts of every family, installed and new alike.
  Bytes meta = BuildApexMetaFile(metas);
  WholeFile(sink, "product", "sigapmta.inx", meta, &s.installedBytes);
  WholeFile(sink, "update", "sigapmta.inx", meta, &s.updateBytes);

  ComponentFileEntry listed{"genmlwnm.inx", {}};
  for (size_t i = 0; i < 16; ++i)
    listed.digest[i] =
        static_cast<uint8_t>(std::stoul(s.mergedGnMd5.substr(2 * i, 2), nullptr, 16));
  WholeFile(sink, "update", "inccmpnt.lst", BuildComponentFile({listed}), &s.updateBytes);
  return s;
}

}  // namespace vorq::pack
