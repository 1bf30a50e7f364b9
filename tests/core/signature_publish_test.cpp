// The publisher's signature updates against a merge of our own: random
// databases of every family published from OLD to NEW, and the update
// applied by a plain model of what the library's merges do (the Gn heap
// merge; for the families kept in parts, each installed range minus its
// exclusions and plus the new records of ids it lacks, divided among the new
// parts by range key) is NEW byte for byte. What the formats cannot carry is
// refused with the file and the record, and nothing is published.

#include "signature_publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "component_case.h"
#include "component_list_pack.h"
#include "gn_case.h"
#include "inx/apex_format.h"
#include "inx/component_file_format.h"
#include "inx/gn_format.h"
#include "inx/inx_frame.h"
#include "inx_pack.h"
#include "part_codec.h"

namespace vorq::pack {
namespace {

const PublishedFile* Find(const std::vector<PublishedFile>& files, const std::string& folder,
                          const std::string& name) {
  for (const PublishedFile& f : files)
    if (f.folder == folder && f.name == name) return &f;
  return nullptr;
}

std::vector<GnRecord> GnRecordsOf(const Bytes& file) {
  Bytes copy = file;
  InxFileView view;
  EXPECT_EQ(InxDecodeFile(kGnFamily, MutableByteView(copy.data(), copy.size()), &view).finding,
            InxFinding::kOk);
  std::vector<GnRecord> records(view.count);
  if (view.count) std::memcpy(records.data(), view.records.data(), view.count * sizeof(GnRecord));
  return records;
}

// A record of any family kept in parts: its key and id, and what it is.
struct Rec {
  uint32_t key, id;
  Bytes content;  // the plain record; for SML the entry (offset 0) and its data
};
bool RecLess(const Rec& a, const Rec& b) {
  return a.key != b.key ? a.key < b.key : a.id < b.id;
}

struct Form {
  const char* name;
  int kind;  // 0 Apex, 1 Apexcfc, 2 SML
  uint8_t familySet;
  // Of update ID 1, then of update ID 3.
  const char* pattern[2];
  const char* exclusions[2];
  const char* records[2];
};
constexpr Form kForms[] = {
    {"Apex", 0, 1, {"apx%05d.inx", "epx%05d.inx"}, {"ae", "ee"}, {"ap", "ep"}},
    {"Apexcfc", 1, 2, {"cfc%05d.inx", "efc%05d.inx"}, {"ce", "cx"}, {"cf", "ef"}},
    {"SML sa", 2, 5, {"sai%05d.inx", "esa%05d.inx"}, {"se", "se"}, {"sa", "sa"}},
    {"SML sf", 2, 6, {"sfi%05d.inx", "esf%05d.inx"}, {"fe", "fe"}, {"sf", "sf"}},
    {"SML sn", 2, 4, {"sni%05d.inx", "esn%05d.inx"}, {"ne", "ne"}, {"sn", "sn"}}};

// What tells the two signature databases apart.
struct Database {
  uint32_t updateId;
  int column;  // of the names in kForms
  const char* index;
  const char* meta;
  uint32_t partBase, smlBase;  // majors; every base minor is 1
};
constexpr Database kDatabases[] = {{1, 0, "00000001_index.dat", "sigapmta.inx", 438, 491},
                                   {3, 1, "00000003_index.dat", "sigepmta.inx", 59, 111}};

std::string Name(const char* pattern, uint32_t n) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, static_cast<int>(n));
  return text;
}

template <typename R>
Rec RecOf(const R& r) {
  Rec x{r.key.get(), r.id.get(),
        Bytes(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r + 1))};
  return x;
}

// A part file (`step` for a step's new-record file) as records.
std::vector<Rec> Decode(int kind, const Bytes& file, bool step) {
  std::vector<Rec> out;
  if (kind == 0) {
    std::vector<ApexRecord> r;
    EXPECT_TRUE(step ? DecodeApexServer(file, &r) : DecodeApexClient(file, &r));
    for (const ApexRecord& a : r) out.push_back(RecOf(a));
  } else if (kind == 1) {
    std::vector<ApexcfcRecord> r;
    EXPECT_TRUE(DecodeApexcfc(file, &r));
    for (ApexcfcRecord a : r) {
      a.crc.set(0);
      out.push_back(RecOf(a));
    }
  } else {
    SmlImage image;
    EXPECT_TRUE(DecodeSml(file, &image));
    for (uint32_t i = 0; i < image.view.count; ++i) {
      SmlEntryRef e = image.view.entries[i];
      out.push_back({e.key(), e.id(), SmlImage::Content(e)});
    }
  }
  return out;
}

// The part file of records in their order, built by the fixtures' writers
// (Apexcfc records get the CRC of their stored form, as a merge gives them).
Bytes Encode(int kind, const std::vector<Rec>& records) {
  if (kind == 0) {
    std::vector<ApexRecord> r(records.size());
    for (size_t i = 0; i < r.size(); ++i)
      std::memcpy(&r[i], records[i].content.data(), sizeof r[i]);
    return BuildApexClientFile(r);
  }
  if (kind == 1) {
    std::vector<ApexcfcRecord> r(records.size());
    for (size_t i = 0; i < r.size(); ++i)
      std::memcpy(&r[i], records[i].content.data(), sizeof r[i]);
    return BuildApexcfcFile(r);
  }
  // Each entry lies before its data, its offset counting from itself.
  std::vector<Bytes> held;
  std::vector<SmlEntryRef> entries;
  for (const Rec& x : records) {
    held.push_back(x.content);
    SMLEntry e;
    std::memcpy(&e, held.back().data(), sizeof e);
    e.dataOffset.set(sizeof e);
    std::memcpy(held.back().data(), &e, sizeof e);
  }
  for (const Bytes& b : held) entries.push_back(SmlEntryRef(b.data()));
  Bytes out;
  EXPECT_TRUE(EncodeSml(entries.data(), static_cast<uint32_t>(entries.size()), &out));
  return out;
}

std::vector<ApexMetaRecord> MetaRun(const Bytes& file, uint8_t set) {
  Bytes copy = file;
  InxFileView view;
  EXPECT_EQ(
      InxDecodeFile(kApexMetaFamily, MutableByteView(copy.data(), copy.size()), &view).finding,
      InxFinding::kOk);
  std::vector<ApexMetaRecord> run;
  const auto* m = reinterpret_cast<const ApexMetaRecord*>(view.records.data());
  for (uint32_t i = 0; i < view.count; ++i)
    if (m[i].familySet == set) run.push_back(m[i]);
  return run;
}

std::vector<std::pair<uint32_t, uint32_t>> Exclusions(const Bytes& file) {
  std::vector<std::pair<uint32_t, uint32_t>> out;  // (id, key)
  for (size_t at = 64; at + 8 <= file.size(); at += 8) {
    uint8_t plain[8];
    for (int i = 0; i < 8; ++i)
      plain[i] = static_cast<uint8_t>(file[at + i] >> 3 | file[at + i] << 5);
    uint32_t id, key;
    std::memcpy(&id, plain, 4);
    std::memcpy(&key, plain + 4, 4);
    out.push_back({id, key});
  }
  return out;
}

// The product folder after the update: the published files applied to
// `before` as the library's merges do, and put in place as a host does.
FolderSnapshot Apply(const Database& db, const FolderSnapshot& before,
                     const SignaturePublication& pub, bool smlInstalled) {
  const int col = db.column;
  FolderSnapshot after = before;
  std::vector<std::vector<GnRecord>> inputs{GnRecordsOf(before.at("genmlwnm.inx"))};
  for (const SignatureStep& s : pub.steps) {
    const PublishedFile* gn = Find(pub.files, "update", StepFileName("gn", s.major, s.minor));
    EXPECT_TRUE(gn);
    EXPECT_TRUE(Find(pub.files, "update", StepFileName("bk", s.major, s.minor)));
    if (gn) inputs.push_back(GnRecordsOf(gn->bytes));
  }
  after["genmlwnm.inx"] = ExpectedGnMergeFile(inputs);
  const Bytes& newMeta = Find(pub.files, "update", db.meta)->bytes;
  for (const Form& f : kForms) {
    const bool installed = f.kind != 2 || smlInstalled;
    std::vector<Rec> fresh;
    std::vector<std::pair<uint32_t, uint32_t>> gone;
    for (const SignatureStep& s : pub.steps) {
      const PublishedFile* r =
          Find(pub.files, "update", StepFileName(f.records[col], s.major, s.minor));
      const PublishedFile* e =
          Find(pub.files, "update", StepFileName(f.exclusions[col], s.major, s.minor));
      if (s.major < (f.kind == 2 ? db.smlBase : db.partBase)) continue;
      EXPECT_TRUE(r && e) << f.name;
      if (!r || !e) continue;
      for (Rec& x : Decode(f.kind, r->bytes, true)) fresh.push_back(std::move(x));
      for (auto item : Exclusions(e->bytes)) gone.push_back(item);
    }
    std::vector<ApexMetaRecord> metas = MetaRun(newMeta, f.familySet);
    std::vector<ApexMetaRecord> was =
        installed ? MetaRun(before.at(db.meta), f.familySet) : std::vector<ApexMetaRecord>{};
    if (!installed) {
      was.push_back(metas.front());
      was.back().lastRangeKey = metas.back().lastRangeKey.get();
    }
    size_t n = 0;
    for (const ApexMetaRecord& in : was) {
      const uint16_t first = in.firstRangeKey.get(), last = in.lastRangeKey.get();
      auto inRange = [](uint32_t key, uint16_t a, uint16_t b) {
        return (key >> 16) >= a && (key >> 16) <= b;
      };
      std::set<uint32_t> excluded;
      for (auto [id, key] : gone)
        if (inRange(key, first, last)) excluded.insert(id);
      std::vector<Rec> part;
      if (installed)
        part = Decode(f.kind, before.at(Name(f.pattern[col], in.partNumber.get())), false);
      const size_t begin = n;
      while (metas[n].lastRangeKey.get() != last) ++n;
      const size_t end = ++n;
      bool touched = end - begin > 1 || !excluded.empty();
      for (const Rec& x : fresh) touched = touched || inRange(x.key, first, last);
      if (!touched) {
        if (!installed)
          after[Name(f.pattern[col], metas[begin].partNumber.get())] = Encode(f.kind, {});
        continue;
      }
      for (size_t p = begin; p < end; ++p) {
        const uint16_t a = metas[p].firstRangeKey.get(), b = metas[p].lastRangeKey.get();
        std::vector<Rec> out;
        std::set<uint32_t> kept;
        for (const Rec& x : part)
          if ((end - begin == 1 || inRange(x.key, a, b)) && !excluded.count(x.id)) {
            out.push_back(x);
            kept.insert(x.id);
          }
        for (const Rec& x : fresh)
          if (inRange(x.key, a, b) && !excluded.count(x.id) && !kept.count(x.id)) out.push_back(x);
        std::stable_sort(out.begin(), out.end(), RecLess);
        after[Name(f.pattern[col], metas[p].partNumber.get())] = Encode(f.kind, out);
      }
    }
  }
  after[db.meta] = newMeta;
  after[db.index] = Find(pub.files, "download", db.index)->bytes;
  return after;
}

// A changed Gn record can lose to the installed one of its key in the merge's
// heap order wherever it is shipped; such a database is refused, naming the
// keys, and never published wrong. Most random databases are published, and
// every kind of change of every family is carried by some of them, in both
// signature databases with their own names and bases.
TEST(SignaturePublish, RoundTripOverRandomDatabasesGivesTheNewDatabase) {
  struct Run {
    const Database& db;
    uint32_t seeds;
    int minPublished;
  } runs[] = {{kDatabases[0], 24, 18}, {kDatabases[1], 6, 4}};
  for (const Run& run : runs) {
    const Database& db = run.db;
    SCOPED_TRACE("update ID " + std::to_string(db.updateId));
    int published = 0;
    std::map<std::string, uint32_t> added, excluded, written;
    for (uint32_t seed = 1; seed <= run.seeds; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      SignatureCase c = RandomSignatureCase(
          seed, seed == 1 && db.updateId == 1 ? 20000 : 200 + seed * 150, false, 0.01, db.updateId);
      SignaturePublication pub;
      try {
        pub = PublishSignatures({db.updateId, c.before, c.after});
      } catch (const InexpressibleChange& e) {
        EXPECT_NE(std::string(e.what()).find("keep losing"), std::string::npos) << e.what();
        continue;
      }
      ++published;
      FolderSnapshot result = Apply(db, c.before, pub, seed % 3 != 0);
      EXPECT_TRUE(result == c.after) << SnapshotDifferences(result, c.after);
      for (const SignatureFamilyChange& f : pub.families) {
        added[f.name] += f.added;
        excluded[f.name] += f.excluded;
        written[f.name] += f.written;
      }
      // inccmpnt.lst lists every merged file with its new digest: the Gn index
      // and every part that changed.
      const PublishedFile* list = Find(pub.files, "update", "inccmpnt.lst");
      ASSERT_TRUE(list);
      Bytes copy = list->bytes;
      InxFileView view;
      ASSERT_EQ(
          InxDecodeFile(kComponentFileFamily, MutableByteView(copy.data(), copy.size()), &view)
              .finding,
          InxFinding::kOk);
      std::set<std::string> listed;
      for (uint32_t i = 0; i < view.count; ++i) {
        const uint8_t* record = view.records.data() + 276 * i;
        const std::string name(reinterpret_cast<const char*>(record));
        uint8_t digest[16];
        ASSERT_TRUE(c.after.count(name)) << name;
        Md5Of(c.after.at(name), digest);
        EXPECT_EQ(std::memcmp(digest, record + 260, 16), 0) << name;
        listed.insert(name);
      }
      EXPECT_TRUE(listed.count("genmlwnm.inx"));
      for (const auto& [name, bytes] : c.after)
        if (name.size() == 12 && name.substr(8) == ".inx" && name != db.meta &&
            (!c.before.count(name) || c.before.at(name) != bytes))
          EXPECT_TRUE(listed.count(name)) << name;
    }
    EXPECT_GE(published, run.minPublished);
    for (const Form& f : kForms) {
      EXPECT_GT(added[f.name], 0u) << f.name;
      EXPECT_GT(excluded[f.name], 0u) << f.name;
      EXPECT_GT(written[f.name], 0u) << f.name;
    }
  }
}

TEST(SignaturePublish, RefusesWhatTheFormatsCannotCarry) {
  SignatureCase base = RandomSignatureCase(7, 400);
  // Edits the installed part of the family's pattern that holds most
  // records, as it stands in the new database.
  auto part = [&base](FolderSnapshot& db, const char* pattern, int kind,
                      const std::function<void(std::vector<Rec>&)>& edit) {
    std::string name;
    std::vector<Rec> most;
    for (uint32_t n = 1; n < 10; ++n)
      if (base.before.count(Name(pattern, n)) && db.count(Name(pattern, n))) {
        std::vector<Rec> r = Decode(kind, db.at(Name(pattern, n)), false);
        if (r.size() > most.size()) {
          most = r;
          name = Name(pattern, n);
        }
      }
    ASSERT_GE(most.size(), 2u);
    edit(most);
    db[name] = Encode(kind, most);
  };
  auto metas = [](FolderSnapshot& db,
                  const std::function<void(std::vector<ApexMetaRecord>&)>& edit) {
    Bytes copy = db.at("sigapmta.inx");
    InxFileView view;
    InxDecodeFile(kApexMetaFamily, MutableByteView(copy.data(), copy.size()), &view);
    const auto* m = reinterpret_cast<const ApexMetaRecord*>(view.records.data());
    std::vector<ApexMetaRecord> all(m, m + view.count);
    edit(all);
    db["sigapmta.inx"] = BuildApexMetaFile(all);
  };
  struct Case {
    const char* what;
    std::function<void(FolderSnapshot&)> change;
    const char* says;
  } cases[] = {
      {"a Gn record deleted",
       [](FolderSnapshot& db) {
         std::vector<GnRecord> r = GnRecordsOf(db.at("genmlwnm.inx"));
         r.erase(r.begin() + 3);
         db["genmlwnm.inx"] = BuildGnFile(r);
       },
       "none removes one"},
      {"the Gn index unsorted",
       [](FolderSnapshot& db) {
         std::vector<GnRecord> r = GnRecordsOf(db.at("genmlwnm.inx"));
         std::swap(r.front(), r.back());
         db["genmlwnm.inx"] = BuildGnFile(r);
       },
       "as the Gn merge writes it"},
      {"an Apex record changed under its id",
       [&](FolderSnapshot& db) {
         part(db, "apx%05d.inx", 0, [](std::vector<Rec>& r) { r.front().content.back() ^= 1; });
       },
       "records of id"},
      {"an SML entry's data changed under its id",
       [&](FolderSnapshot& db) {
         part(db, "sai%05d.inx", 2, [](std::vector<Rec>& r) {
           r.front().content.push_back(7);
           SMLEntry e;
           std::memcpy(&e, r.front().content.data(), sizeof e);
           e.dataSize.set(e.dataSize.get() + 1);
           std::memcpy(r.front().content.data(), &e, sizeof e);
         });
       },
       "records of id"},
      {"Apexcfc records out of order",
       [&](FolderSnapshot& db) {
         part(db, "cfc%05d.inx", 1, [](std::vector<Rec>& r) { std::swap(r.front(), r.back()); });
       },
       "not what the Apexcfc merge makes"},
      {"a part renumbered",
       [&](FolderSnapshot& db) {
         metas(db, [](std::vector<ApexMetaRecord>& m) { m.front().partNumber = 77; });
         db["apx00077.inx"] = db.at("apx00001.inx");
       },
       "keeps its number and first range key"},
      {"two parts joined",
       [&](FolderSnapshot& db) {
         metas(db, [](std::vector<ApexMetaRecord>& m) {
           for (size_t i = 0; i + 1 < m.size(); ++i)
             if (m[i].familySet == m[i + 1].familySet && m[i].partNumber.get() < 100 &&
                 m[i + 1].partNumber.get() < 100) {
               m[i].lastRangeKey = m[i + 1].lastRangeKey.get();
               m.erase(m.begin() + static_cast<long>(i) + 1);
               return;
             }
         });
       },
       "do not split the installed part"},
      {"a file added", [](FolderSnapshot& db) { db["extra.dat"] = Bytes{1}; }, "extra.dat is new"},
      {"a file gone", [](FolderSnapshot& db) { db.erase("genmlwnm.inx"); }, "genmlwnm.inx"},
      {"the same version",
       [](FolderSnapshot& db) { db["00000001_index.dat"] = BuildUpdateIndex({}); }, "not newer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderSnapshot after = base.after;
    c.change(after);
    try {
      PublishSignatures({1, base.before, after});
      ADD_FAILURE() << "published";
    } catch (const InexpressibleChange& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vorq::pack
