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
#include "sml_pack.h"

namespace vorq::pack {
namespace {

struct Version {
  uint32_t major, minor;
};
bool AtLeast(Version v, Version base) {
  return v.major != base.major ? v.major > base.major : v.minor >= base.minor;
}

// The file names of one database: update ID 1 and the others differ.
struct Names {
  std::string meta;
  Version gnBase, partBase, smlBase;
  // The step files of the part families: exclusions, then new records.
  std::vector<std::pair<const char*, const char*>> apex, apexcfc, sml;
};
Names NamesFor(uint32_t updateId) {
  if (updateId == 1)
    return {"sigapmta.inx",
            {438, 1},
            {438, 1},
            {491, 1},
            {{"ae", "ap"}},
            {{"ce", "cf"}},
            {{"se", "sa"}, {"fe", "sf"}, {"ne", "sn"}}};
  return {"sigepmta.inx",
          {59, 1},
          {59, 1},
          {111, 1},
          {{"ee", "ep"}},
          {{"cx", "ef"}},
          {{"se", "sa"}, {"fe", "sf"}, {"ne", "sn"}}};
}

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
  Bytes copy = file;
  InxFileView view;
  if (InxDecodeFile(kGnFamily, MutableByteView(copy.data(), copy.size()), &view).finding !=
      InxFinding::kOk)
    throw InexpressibleChange(std::string("the ") + which + " genmlwnm.inx is damaged");
  std::vector<GnRecord> records(view.count);
  if (view.count) std::memcpy(records.data(), view.records.data(), view.count * sizeof(GnRecord));
  return records;
}

std::string Keys(const std::vector<uint32_t>& keys) {
  std::string s;
  for (size_t i = 0; i < keys.size() && i < 5; ++i) s += (i ? ", " : "") + std::to_string(keys[i]);
  if (keys.size() > 5) s += ", ...";
  return s;
}

// Which of the records a merge of these inputs keeps.
std::vector<GnRecord> MergeGn(const std::vector<GnRecord>& installed,
                              const std::vector<GnRecord>& shipped) {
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
  const bool built = BuildSeriesByIndex(&info, installed.major, installed.minor, 0, &list);
  ReleaseUpdateIndex(&info);
  SignaturePublication pub;
  for (UpdateSeriesList* n = list; n; n = n->next)
    if (n->kind == kKindApply) pub.steps.push_back({n->Major, n->Minor, 0});
  FreeSeriesList(list);
  if (!built || pub.steps.empty())
    throw InexpressibleChange("the new series selects no step from the installed version (" +
                              std::to_string(installed.major) + ", " +
                              std::to_string(installed.minor) + ")");

  // Everything but the Gn index and the update index must stay as it is.
  std::set<std::string> names2;
  for (const auto& e : release.before) names2.insert(e.first);
  for (const auto& e : release.after) names2.insert(e.first);
  for (const std::string& name : names2) {
    if (name == indexName || name == "genmlwnm.inx") continue;
    auto b = release.before.find(name), a = release.after.find(name);
    if (b == release.before.end() || a == release.after.end() || b->second != a->second)
      throw InexpressibleChange(name +
                                " differs between the databases: only the Gn index's records "
                                "are carried, the part files and the meta index must stay");
  }

  // Gn: records added or changed under their key go into the last step the
  // Gn merge applies. Its index has no exclusions, so nothing can go.
  std::vector<size_t> gnSteps;
  for (size_t i = 0; i < pub.steps.size(); ++i)
    if (AtLeast({pub.steps[i].major, pub.steps[i].minor}, names.gnBase)) gnSteps.push_back(i);
  const Bytes& newGnFile = Need(release.after, "genmlwnm.inx", "new");
  const std::vector<GnRecord> target = ReadGn(newGnFile, "new");
  std::vector<GnRecord> base;
  if (AtLeast(installed, names.gnBase))
    base = ReadGn(Need(release.before, "genmlwnm.inx", "installed"), "installed");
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
  if (!ascending || BuildGnFile(target) != newGnFile)
    throw InexpressibleChange(
        "the new genmlwnm.inx is not as the Gn merge writes it (records in ascending key "
        "order, one per key, the count block filled)");
  std::vector<GnRecord> shipped;
  std::map<uint32_t, size_t> installedAt;
  for (size_t i = 0; i < base.size(); ++i) installedAt.emplace(base[i].key.get(), i);
  for (const GnRecord& r : target) {
    auto it = installedAt.find(r.key.get());
    if (it == installedAt.end() || std::memcmp(&base[it->second], &r, sizeof r) != 0)
      shipped.push_back(r);
  }
  pub.changedRecords = static_cast<uint32_t>(shipped.size());
  if (!shipped.empty() && gnSteps.empty())
    throw InexpressibleChange("the Gn index changed, but no selected step reaches the Gn base");
  // Among records of one key the merge keeps the one its heap order puts
  // first, which depends on where each record stands. A changed record that
  // loses to the installed one goes again, at another place of the file, as
  // often as it takes for one of its copies to come first.
  const Bytes expected = newGnFile;
  for (;;) {
    ++pub.rounds;
    std::vector<GnRecord> merged = MergeGn(base, shipped);
    if (BuildGnFile(merged) == expected) break;
    std::vector<uint32_t> lost;
    if (merged.size() == target.size())
      for (size_t i = 0; i < merged.size(); ++i)
        if (std::memcmp(&merged[i], &target[i], sizeof(GnRecord)) != 0)
          lost.push_back(target[i].key.get());
    if (merged.size() != target.size() || lost.empty())
      throw std::logic_error("the Gn merge of the shipped records misses the new index");
    if (pub.rounds == 16)
      throw InexpressibleChange(std::to_string(lost.size()) +
                                " changed Gn records keep losing to the installed ones in the "
                                "merge's order (keys " +
                                Keys(lost) + ")");
    for (uint32_t key : lost) {
      const uint32_t at =
          (key * 2654435761u + pub.rounds * 40503u) % static_cast<uint32_t>(shipped.size() + 1);
      shipped.insert(shipped.begin() + at, *wanted.at(key));
    }
  }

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
    pub.files.push_back({"update", StepFileName("bk", step.major, step.minor), emptyGn});
    if (AtLeast(v, names.partBase)) {
      for (const auto& [exclusions, fresh2] : names.apex) {
        pub.files.push_back(
            {"update", StepFileName(exclusions, step.major, step.minor), BuildApxxFile({})});
        pub.files.push_back(
            {"update", StepFileName(fresh2, step.major, step.minor), BuildApexServerFile({})});
      }
      for (const auto& [exclusions, fresh2] : names.apexcfc) {
        pub.files.push_back(
            {"update", StepFileName(exclusions, step.major, step.minor), BuildApxxFile({})});
        pub.files.push_back(
            {"update", StepFileName(fresh2, step.major, step.minor), BuildApexcfcFile({})});
      }
    }
    if (AtLeast(v, names.smlBase))
      for (const auto& [exclusions, fresh2] : names.sml) {
        pub.files.push_back(
            {"update", StepFileName(exclusions, step.major, step.minor), BuildSmlxFile({})});
        pub.files.push_back(
            {"update", StepFileName(fresh2, step.major, step.minor), BuildSmlFile({})});
      }
  }
  auto meta = release.after.find(names.meta);
  if (meta != release.after.end()) pub.files.push_back({"update", names.meta, meta->second});
  ComponentFileEntry entry{"genmlwnm.inx", {}};
  Md5Of(expected, entry.digest.data());
  pub.files.push_back({"update", "inccmpnt.lst", BuildComponentFile({entry})});
  pub.files.push_back({"download", indexName, newIndexFile});
  return pub;
}

}  // namespace vorq::pack
