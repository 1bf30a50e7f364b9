/*
 * Works out which incremental files carry an installed signature database to a new one, and proves
 * the result by simulation before any file is listed for output. The two update indexes fix the
 * steps, then the Gn records are diffed and merged in memory until the merge gives the new index
 * byte for byte, and each family kept in parts goes through PublishPartFamily. What the merges
 * would write gathers in one map, which is laid over the old folder and compared with the new one.
 * Only after that comparison are the steps' files built. A difference that cannot be carried ends
 * the run with InexpressibleChange.
 */
#include "signature_publish.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "catalogue/update_index.h"
#include "catalogue/update_series.h"
#include "gn_case.h"
#include "inx/gn_format.h"
#include "inx_pack.h"
#include "merge/gn_merge_core.h"
#include "signature_parts.h"
#include "sml_pack.h"

namespace vorq::pack {
namespace {

struct Version {
  uint32_t major, minor;
};
// Major decides and minor breaks ties: against a base of (59, 1), (59, 0) fails while (60, 0)
// passes.
bool AtLeast(Version v, Version base) {
  return v.major != base.major ? v.major > base.major : v.minor >= base.minor;
}

// The file names of one database: update ID 1 and the others differ.
struct Names {
  std::string meta;
  // The version from which each kind of file exists. A step below a base gets no file of that
  // kind, and an installed version below it counts as holding no such records.
  Version gnBase, partBase, smlBase;
  std::vector<PartFamily> parts;  // in the order the library merges them
};
// Any ID other than 1 gets the second set of names, so the caller must have checked the ID first.
Names NamesFor(uint32_t updateId) {
  const bool id1 = updateId == 1;
  Names n{id1 ? "sigapmta.inx" : "sigepmta.inx",
          id1 ? Version{438, 1} : Version{59, 1},
          id1 ? Version{438, 1} : Version{59, 1},
          id1 ? Version{491, 1} : Version{111, 1},
          {}};
  // PublishSignatures fills its own list of parts in this order and later pairs the two lists by
  // position.
  n.parts = {
      {"Apex", PartKind::kApex, 1, id1 ? "apx%05d.inx" : "epx%05d.inx", id1 ? "ae" : "ee",
       id1 ? "ap" : "ep"},
      {"Apexcfc", PartKind::kApexcfc, 2, id1 ? "cfc%05d.inx" : "efc%05d.inx", id1 ? "ce" : "cx",
       id1 ? "cf" : "ef"},
      {"SML sa", PartKind::kSml, 5, id1 ? "sai%05d.inx" : "esa%05d.inx", "se", "sa"},
      {"SML sf", PartKind::kSml, 6, id1 ? "sfi%05d.inx" : "esf%05d.inx", "fe", "sf"},
      {"SML sn", PartKind::kSml, 4, id1 ? "sni%05d.inx" : "esn%05d.inx", "ne", "sn"},
  };
  return n;
}

// The result refers into the snapshot, so the snapshot must outlive it; PublishSignatures holds
// such references to its end.
const Bytes& Need(const FolderSnapshot& db, const std::string& name, const char* which) {
  auto it = db.find(name);
  if (it == db.end())
    throw InexpressibleChange(std::string("the ") + which + " database has no " + name);
  return it->second;
}

UpdateIndexView ReadIndex(const Bytes& file, const char* which) {
  UpdateIndexView view;
  if (DecodeUpdateIndex(ByteView(file.data(), file.size()), &view) != UpdateIndexFinding::kOk)
    throw InexpressibleChange(std::string("the ") + which + " update index is damaged");
  return view;
}

std::vector<GnRecord> ReadGn(const Bytes& file, const char* which) {
  // The decoder wants writable bytes, so it gets a copy. The snapshot's own bytes must stay as
  // they were, because they are compared and published later.
  Bytes copy = file;
  InxFileView view;
  if (InxDecodeFile(kGnFamily, MutableByteView(copy.data(), copy.size()), &view).finding !=
      InxFinding::kOk)
    throw InexpressibleChange(std::string("the ") + which + " genmlwnm.inx is damaged");
  // The records are copied out so that the result does not depend on the local buffer. The copy is
  // skipped at zero records, where the source pointer may be null and memcpy does not allow that.
  std::vector<GnRecord> records(view.count);
  if (view.count) std::memcpy(records.data(), view.records.data(), view.count * sizeof(GnRecord));
  return records;
}

// Lists at most five keys to keep messages short: keys 1 to 7 give "1, 2, 3, 4, 5, ...".
std::string Keys(const std::vector<uint32_t>& keys) {
  std::string s;
  for (size_t i = 0; i < keys.size() && i < 5; ++i) s += (i ? ", " : "") + std::to_string(keys[i]);
  if (keys.size() > 5) s += ", ...";
  return s;
}

// Which of the records a merge of these inputs keeps.
std::vector<GnRecord> MergeGn(const std::vector<GnRecord>& installed,
                              const std::vector<GnRecord>& shipped) {
  // Installed records stand before shipped ones, and this order matters: where a record stands can
  // decide which of several with one key survives. GnSortUnique returns the number kept, and the
  // resize drops the rest.
  std::vector<GnRecord> all = installed;
  all.insert(all.end(), shipped.begin(), shipped.end());
  all.resize(GnSortUnique(all.data(), all.size()));
  return all;
}

}  // namespace

SignaturePublication PublishSignatures(const SignatureRelease& release) {
  if (release.updateId != 1 && release.updateId != 3)
    throw std::invalid_argument("signature databases are update IDs 1 and 3");
  const Names names = NamesFor(release.updateId);
  const std::string indexName = UpdateIndexName(release.updateId);
  const Bytes& newIndexFile = Need(release.after, indexName, "new");
  const UpdateIndexView oldIndex =
      ReadIndex(Need(release.before, indexName, "installed"), "installed");
  const UpdateIndexView newIndex = ReadIndex(newIndexFile, "new");
  const Version installed{oldIndex.Major, oldIndex.Minor};
  const Version fresh{newIndex.Major, newIndex.Minor};
  if (!VersionOlder(installed.major, installed.minor, fresh.major, fresh.minor))
    throw InexpressibleChange("the new version (" + std::to_string(fresh.major) + ", " +
                              std::to_string(fresh.minor) +
                              ") is not newer than the installed one");

  // The steps the library will apply: its own selection from the new index.
  UpdateIndexInfo info{};
  if (!UpdateIndexInfoFrom(newIndex, &info)) throw std::bad_alloc();
  UpdateSeriesList* list = nullptr;
  // The outcome is kept and tested only after both the info and the list are released, so the
  // throw below leaks neither.
  const bool built = BuildSeriesByIndex(&info, installed.major, installed.minor, 0, &list);
  ReleaseUpdateIndex(&info);
  SignaturePublication pub;
  // Nodes of another kind are passed over. The record count starts at 0 and is filled in when the
  // files are built.
  for (UpdateSeriesList* n = list; n; n = n->next)
    if (n->kind == kKindApply) pub.steps.push_back({n->Major, n->Minor, 0});
  FreeSeriesList(list);
  if (!built || pub.steps.empty())
    throw InexpressibleChange("the new series selects no step from the installed version (" +
                              std::to_string(installed.major) + ", " +
                              std::to_string(installed.minor) + ")");

  // Gn: records added or changed under their key go into the last step the
  // Gn merge applies. Its index has no exclusions, so nothing can go.
  std::vector<size_t> gnSteps;
  // These are positions in pub.steps, not versions. For update ID 3 with steps (58, 9), (59, 1)
  // and (59, 2) the list is {1, 2}, and the changed records travel with step 2.
  for (size_t i = 0; i < pub.steps.size(); ++i)
    if (AtLeast({pub.steps[i].major, pub.steps[i].minor}, names.gnBase)) gnSteps.push_back(i);
  const Bytes& newGnFile = Need(release.after, "genmlwnm.inx", "new");
  const std::vector<GnRecord> target = ReadGn(newGnFile, "new");
  std::vector<GnRecord> base;
  // Below the Gn base nothing is read, so the base stays empty and every record of the new index
  // counts as added.
  if (AtLeast(installed, names.gnBase))
    base = ReadGn(Need(release.before, "genmlwnm.inx", "installed"), "installed");
  // The pointers lead into target, which must therefore stay unchanged while this map is used; the
  // retry loop below still copies records through them.
  std::map<uint32_t, const GnRecord*> wanted;
  for (const GnRecord& r : target) wanted.emplace(r.key.get(), &r);
  std::vector<uint32_t> deleted;
  std::set<uint32_t> baseKeys;
  for (const GnRecord& r : base) {
    baseKeys.insert(r.key.get());
    if (!wanted.count(r.key.get())) deleted.push_back(r.key.get());
  }
  if (!deleted.empty()) {
    std::sort(deleted.begin(), deleted.end());
    // One key may stand more than once in the installed index, and the message counts keys, so
    // repeats are dropped after the sort.
    deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());
    throw InexpressibleChange(
        std::to_string(deleted.size()) + " Gn records are gone from the new genmlwnm.inx (keys " +
        Keys(deleted) + "): incremental Gn files add records, none removes one");
  }
  // The merge writes its records in ascending key order, one per key, with
  // the count block filled: a new index of another shape cannot come of it.
  bool ascending = true;
  for (size_t i = 1; i < target.size() && ascending; ++i)
    ascending = target[i - 1].key.get() < target[i].key.get();
  // Keys 3, 3 or 5, 4 fail the order test. Rebuilding the file and comparing all its bytes also
  // catches differences outside the records.
  if (!ascending || BuildGnFile(target) != newGnFile)
    throw InexpressibleChange(
        "the new genmlwnm.inx is not as the Gn merge writes it (records in ascending key "
        "order, one per key, the count block filled)");
  std::vector<GnRecord> shipped;
  std::map<uint32_t, size_t> installedAt;
  for (size_t i = 0; i < base.size(); ++i) installedAt.emplace(base[i].key.get(), i);
  for (const GnRecord& r : target) {
    auto it = installedAt.find(r.key.get());
    // The whole record is compared, so a difference in any byte ships it again even though its key
    // is already installed.
    if (it == installedAt.end() || std::memcmp(&base[it->second], &r, sizeof r) != 0)
      shipped.push_back(r);
  }
  // Taken before the loop below adds repeated copies. With three changed records, one of them sent
  // twice, this stays 3 while the step's gnRecords becomes 4.
  pub.changedRecords = static_cast<uint32_t>(shipped.size());
  if (!shipped.empty() && gnSteps.empty())
    throw InexpressibleChange("the Gn index changed, but no selected step reaches the Gn base");
  // Among records of one key the merge keeps the one its heap order puts
  // first, which depends on where each record stands. A changed record that
  // loses to the installed one goes again, at another place of the file, as
  // often as it takes for one of its copies to come first.
  const Bytes expected = newGnFile;
  for (;;) {
    // Ends at 1 when the first simulated merge already gives the new index.
    ++pub.rounds;
    std::vector<GnRecord> merged = MergeGn(base, shipped);
    if (BuildGnFile(merged) == expected) break;
    std::vector<uint32_t> lost;
    // Comparing by position makes sense only when both lists have the same length. A different
    // length, or a mismatch with no differing record, cannot be cured by sending copies again, so
    // it is reported as a logic error.
    if (merged.size() == target.size())
      for (size_t i = 0; i < merged.size(); ++i)
        if (std::memcmp(&merged[i], &target[i], sizeof(GnRecord)) != 0)
          lost.push_back(target[i].key.get());
    if (merged.size() != target.size() || lost.empty())
      throw std::logic_error("the Gn merge of the shipped records misses the new index");
    // The sixteenth merge is still tried; if it fails too, no further copies are added.
    if (pub.rounds == 16)
      throw InexpressibleChange(std::to_string(lost.size()) +
                                " changed Gn records keep losing to the installed ones in the "
                                "merge's order (keys " +
                                Keys(lost) + ")");
    for (uint32_t key : lost) {
      // The place is computed rather than random, so equal input gives equal files, and the round
      // number moves it from one try to the next. It lies between 0 and the list's size, the end
      // included: key 1 in round 1 goes to the front of a one-record list, key 2 to its end.
      const uint32_t at =
          (key * 2654435761u + pub.rounds * 40503u) % static_cast<uint32_t>(shipped.size() + 1);
      shipped.insert(shipped.begin() + at, *wanted.at(key));
    }
  }

  // The families kept in parts: each family's records go in the last step
  // at or past its base, the other steps of the family go out empty.
  const Bytes* newMeta = nullptr;
  // A missing meta index is not an error yet. The old one is needed only for a family whose base
  // the installed version has reached.
  if (auto m = release.after.find(names.meta); m != release.after.end()) newMeta = &m->second;
  const Bytes* oldMeta = nullptr;
  if (auto m = release.before.find(names.meta); m != release.before.end()) oldMeta = &m->second;
  std::map<std::string, Bytes> merged{{"genmlwnm.inx", expected}};
  // Keeps the order in which names are first written, which the map would lose; inccmpnt.lst is
  // listed in this order.
  std::vector<std::string> mergedOrder{"genmlwnm.inx"};
  std::vector<PartPublication> parts;
  for (const PartFamily& family : names.parts) {
    // The two bases can give different answers: with update ID 1 installed at (450, 3), the Apex
    // parts are read from the old meta index while the SML families start with none.
    const Version base = family.kind == PartKind::kSml ? names.smlBase : names.partBase;
    if (!newMeta)
      throw InexpressibleChange("the new database has no " + names.meta +
                                ", which the merges of the families kept in parts read");
    std::vector<ApexMetaRecord> installedMetas;
    if (AtLeast(installed, base)) {
      if (!oldMeta) throw InexpressibleChange("the installed database has no " + names.meta);
      installedMetas = PartMetaRun(*oldMeta, family.familySet, "installed");
      if (installedMetas.empty())
        throw InexpressibleChange(std::string("the installed meta index lists no ") + family.name +
                                  " part, so the library's merge of the family fails");
    }
    PartPublication part = PublishPartFamily(family, release.before, release.after, installedMetas,
                                             PartMetaRun(*newMeta, family.familySet, "new"));
    bool reached = false;
    for (const SignatureStep& st : pub.steps)
      reached = reached || AtLeast({st.major, st.minor}, base);
    // A family that did not change may stay out of reach, since there is nothing to ship for it.
    if (!reached && (part.added || part.excluded))
      throw InexpressibleChange(std::string("the ") + family.name +
                                " parts changed, but no selected step reaches the family's base");
    for (auto& [name, bytes] : part.written) {
      if (!merged.count(name)) mergedOrder.push_back(name);
      merged[name] = bytes;
    }
    pub.families.push_back(
        {family.name, part.added, part.excluded, static_cast<uint32_t>(part.written.size())});
    // The move comes last because the lines above still read the part.
    parts.push_back(std::move(part));
  }

  // The product folder as the host leaves it, the merged files and the new
  // meta and update index put in place, must be the new database: what no
  // merge writes must not have changed, and nothing can go.
  FolderSnapshot result = release.before;
  for (const auto& [name, bytes] : merged) result[name] = bytes;
  if (newMeta) result[names.meta] = *newMeta;
  result[indexName] = newIndexFile;
  // Two passes are needed: this one finds files that are new or differ, the next finds files that
  // should have gone.
  for (const auto& [name, bytes] : release.after) {
    auto it = result.find(name);
    if (it == result.end())
      throw InexpressibleChange(name + " is new, and no merge of a signature update writes it");
    if (it->second != bytes)
      throw InexpressibleChange(name +
                                " differs between the databases, and no merge of a "
                                "signature update writes it");
  }
  for (const auto& entry : result)
    if (!release.after.count(entry.first))
      throw InexpressibleChange(entry.first +
                                " is gone from the new database: a signature update removes no "
                                "file");

  const Bytes emptyGn = BuildGnFile({});
  for (size_t i = 0; i < pub.steps.size(); ++i) {
    SignatureStep& step = pub.steps[i];
    const Version v{step.major, step.minor};
    const bool last = !gnSteps.empty() && i == gnSteps.back();
    if (AtLeast(v, names.gnBase)) {
      step.gnRecords = last ? static_cast<uint32_t>(shipped.size()) : 0;
      pub.files.push_back({"update", StepFileName("gn", step.major, step.minor),
                           last ? BuildGnFile(shipped) : emptyGn});
    }
    // Unlike the other files, this one goes out for every step whatever its version, and holds no
    // records.
    pub.files.push_back({"update", StepFileName("bk", step.major, step.minor), emptyGn});
    for (size_t f = 0; f < names.parts.size(); ++f) {
      const PartFamily& family = names.parts[f];
      const Version base = family.kind == PartKind::kSml ? names.smlBase : names.partBase;
      if (!AtLeast(v, base)) continue;
      // True when no later step reaches the base. With update ID 1 and steps (490, 2) and (491,
      // 1), Apex gets empty files in the first and its records in the second, while SML gets files
      // in the second only.
      bool lastOfFamily = true;
      for (size_t j = i + 1; j < pub.steps.size(); ++j)
        lastOfFamily = lastOfFamily && !AtLeast({pub.steps[j].major, pub.steps[j].minor}, base);
      pub.files.push_back({"update", StepFileName(family.exclusions, step.major, step.minor),
                           lastOfFamily ? parts[f].exclusions : EmptyPartExclusions(family.kind)});
      pub.files.push_back({"update", StepFileName(family.records, step.major, step.minor),
                           lastOfFamily ? parts[f].records : EmptyPartRecords(family.kind)});
    }
  }
  if (newMeta) pub.files.push_back({"update", names.meta, *newMeta});
  // Every file the merges write, with the digest the new database gives it.
  std::vector<ComponentFileEntry> listed;
  for (const std::string& name : mergedOrder) {
    ComponentFileEntry entry{name, {}};
    // The folder comparison above has shown that every merged file exists in the new database with
    // the same bytes, so the lookup succeeds and the digest fits what the merge writes.
    Md5Of(release.after.at(name), entry.digest.data());
    listed.push_back(entry);
  }
  pub.files.push_back({"update", "inccmpnt.lst", BuildComponentFile(listed)});
  pub.files.push_back({"download", indexName, newIndexFile});
  return pub;
}

}  // namespace vorq::pack
