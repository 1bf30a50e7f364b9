#include "component_case.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "gn_case.h"
#include "inx/gn_format.h"
#include "inx_pack.h"
#include "sml_pack.h"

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

SignatureCase RandomSignatureCase(uint32_t seed, uint32_t records) {
  Rng rng(seed);
  SampleCase sample = BuildGnSample(records);
  SignatureCase c;
  for (const SampleFile& f : sample.files) {
    if (f.folder == "product" && !f.name.empty()) c.before[f.name] = f.bytes;
    if (f.folder == "download") c.after[f.name] = f.bytes;
  }
  for (const auto& entry : c.before) c.after.emplace(entry.first, entry.second);
  // About one record in a hundred changed under its key, as many added.
  Bytes installed = c.before.at("genmlwnm.inx");
  InxFileView view;
  InxDecodeFile(kGnFamily, MutableByteView(installed.data(), installed.size()), &view);
  std::map<uint32_t, GnRecord> next;
  for (uint32_t i = 0; i < view.count; ++i) {
    GnRecord r;
    std::memcpy(&r, view.records.data() + i * sizeof r, sizeof r);
    next.emplace(r.key.get(), r);
  }
  const uint32_t changes = view.count / 100 + 1 + Below(rng, 8);
  for (uint32_t n = 0; n < changes && !next.empty(); ++n) {
    auto at = next.lower_bound(static_cast<uint32_t>(rng()));
    GnRecord& r = (at == next.end() ? next.begin() : at)->second;
    r.payload[Below(rng, sizeof r.payload)] ^= static_cast<uint8_t>(1 + Below(rng, 255));
    if (Below(rng, 4) == 0) r.plainWord.set(static_cast<uint16_t>(rng()));
  }
  for (uint32_t n = 0; n < changes; ++n) {
    GnRecord r = MakeGnRecord(static_cast<uint32_t>(rng()) | 1u, static_cast<uint8_t>(seed + n),
                              static_cast<uint16_t>(n));
    next.emplace(r.key.get(), r);
  }
  std::vector<GnRecord> sorted;
  for (const auto& entry : next) sorted.push_back(entry.second);
  c.after["genmlwnm.inx"] = BuildGnFile(sorted);
  return c;
}

}  // namespace vorq::pack
