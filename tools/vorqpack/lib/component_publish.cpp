#include "component_publish.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "binary_diff.h"
#include "common/md5.h"
#include "component/package_format.h"
#include "component_list_pack.h"
#include "inx/gn_format.h"
#include "merge/gn_merge_core.h"
#include "package_pack.h"

namespace vorq::pack {
namespace {

// The plain records of a Gen index, each a view into `area`.
struct GenImage {
  Bytes area;
  std::vector<const uint8_t*> records;
};

bool DecodeGen(const Bytes& file, GenImage* out) {
  if (file.size() < kGenFrame) return false;
  InxHeader header;
  GenCountBlock block;
  std::memcpy(&header, file.data(), sizeof header);
  std::memcpy(&block, file.data() + sizeof header, sizeof block);
  out->area.assign(file.begin() + kGenFrame, file.end());
  const uint32_t count = block.recordCount.get();
  if (count > out->area.size() / kGenMinRecord) return false;
  std::vector<uint8_t*> starts(count);
  uint32_t sum = 0;
  if (!GenDecodeArea(out->area.data(), out->area.size(), count, starts.data(), &sum)) return false;
  if (!InxHeaderMatches(header, kGnFamily, sum)) return false;
  out->records.assign(starts.begin(), starts.end());
  return true;
}

uint32_t GenKey(const uint8_t* record) {
  return LoadLeU32(record + 4);
}
uint16_t GenLength(const uint8_t* record) {
  return LoadLeU16(record + 2);
}

// What the library's Gen merge writes for `before` and `patch`, or false
// when it refuses them.
bool MergeGen(const GenImage& before, const Bytes& patch, Bytes* out) {
  GenPatch view;
  if (!GenReadPatch(ByteView(patch.data(), patch.size()), &view)) return false;
  std::vector<const uint8_t*> added(view.addCount);
  if (!GenWalkAdded(view, added.data())) return false;
  GenMergeOutput merged;
  if (!GenMergeRecords(view, added.data(), before.records.data(),
                       static_cast<uint32_t>(before.records.size()),
                       static_cast<uint32_t>(before.area.size()), &merged))
    return false;
  uint32_t checksum = 0;
  bool ok = merged.count == 0 ||
            GenEncodeArea(merged.area.data(), merged.length, merged.count, &checksum);
  if (ok) {
    InxHeader header = InxMakeHeader(kGnFamily, checksum);
    GenCountBlock block;
    std::memset(&block, 0, sizeof block);
    block.recordCount.set(merged.count);
    out->clear();
    PutBytes(*out, &header, sizeof header);
    PutBytes(*out, &block, sizeof block);
    if (merged.length) PutBytes(*out, merged.area.data(), merged.length);
  }
  return ok;
}

void CheckName(const std::string& name) {
  bool bare = !name.empty() && name != "." && name != ".." && name.size() < kPackageNameCapacity &&
              name.find_first_of("\\/:") == std::string::npos;
  for (unsigned char c : name) bare = bare && c >= 0x20 && c < 0x7F;
  if (!bare)
    throw std::invalid_argument("\"" + name +
                                "\" is not a bare file name of printable ASCII below 260 bytes, "
                                "which is all a component list can name");
}

void CheckSize(const std::string& name, const Bytes& bytes) {
  if (bytes.size() > 0xFFFFFFFFu)
    throw std::invalid_argument("\"" + name + "\" is 4 GiB or larger: a list records 32-bit sizes");
}

}  // namespace

std::string ComponentListName(uint32_t updateId) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x_compns.lst", updateId);
  return name;
}

std::string UpdateIndexName(uint32_t updateId) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x_index.dat", updateId);
  return name;
}

bool ApplyGenPatch(const Bytes& before, const Bytes& patch, Bytes* after) {
  GenImage old;
  return DecodeGen(before, &old) && MergeGen(old, patch, after);
}

bool MakeGenPatch(const Bytes& before, const Bytes& after, Bytes* patch) {
  GenImage old, fresh;
  if (!DecodeGen(before, &old) || !DecodeGen(after, &fresh)) return false;
  // Keys of the installed records, with where each one lies.
  std::map<uint32_t, const uint8_t*> installed;
  for (const uint8_t* r : old.records) installed.emplace(GenKey(r), r);
  std::set<uint32_t> kept;
  std::vector<const uint8_t*> added;
  for (const uint8_t* r : fresh.records) {
    auto it = installed.find(GenKey(r));
    if (it == installed.end()) {
      added.push_back(r);
      continue;
    }
    // A patch cannot replace a record: the merge refuses an added key that
    // is installed, even when the same patch deletes it.
    if (GenLength(r) != GenLength(it->second) || std::memcmp(r, it->second, GenLength(r)) != 0)
      return false;
    kept.insert(GenKey(r));
  }
  std::vector<uint32_t> deleted;
  uint64_t deletedLength = 0, addedLength = 0;
  for (const uint8_t* r : old.records)
    if (!kept.count(GenKey(r))) {
      deleted.push_back(GenKey(r));
      deletedLength += GenLength(r);
    }
  std::sort(deleted.begin(), deleted.end());
  std::stable_sort(added.begin(), added.end(),
                   [](const uint8_t* a, const uint8_t* b) { return GenKey(a) < GenKey(b); });
  for (const uint8_t* r : added) addedLength += GenLength(r);
  if (deletedLength > 0xFFFFFFFFu || addedLength > 0xFFFFFFFFu) return false;
  Bytes out;
  PutU32(out, static_cast<uint32_t>(deleted.size()));
  PutU32(out, static_cast<uint32_t>(deletedLength));
  PutU32(out, static_cast<uint32_t>(added.size()));
  PutU32(out, static_cast<uint32_t>(addedLength));
  for (uint32_t key : deleted) PutU32(out, key);
  for (const uint8_t* r : added) PutBytes(out, r, GenLength(r));
  // Whatever the records say, only a patch that the library's merge turns
  // into the new file byte for byte is taken.
  Bytes merged;
  if (!MergeGen(old, out, &merged) || merged != after) return false;
  *patch = std::move(out);
  return true;
}

ComponentPublication PublishComponent(const ComponentRelease& release, const DigestSigner& sign) {
  std::vector<ComponentBase> bases = release.bases;
  std::sort(bases.begin(), bases.end(),
            [](const ComponentBase& a, const ComponentBase& b) { return a.version < b.version; });
  for (size_t i = 0; i < bases.size(); ++i) {
    if (bases[i].version >= release.version)
      throw std::invalid_argument("base version " + std::to_string(bases[i].version) +
                                  " is not older than the new version " +
                                  std::to_string(release.version));
    if (i > 0 && bases[i].version == bases[i - 1].version)
      throw std::invalid_argument("base version " + std::to_string(bases[i].version) +
                                  " is given twice");
  }
  for (const auto& [name, bytes] : release.files) {
    CheckName(name);
    CheckSize(name, bytes);
  }

  ComponentPublication pub;
  // The list: every new file, then every name that goes away.
  ComponentListSpec list;
  for (const auto& [name, bytes] : release.files)
    list.items.push_back(ComponentItemFor(name, bytes));
  std::set<std::string> removed(release.removed.begin(), release.removed.end());
  for (const ComponentBase& base : bases)
    for (const auto& entry : base.files)
      if (!release.files.count(entry.first)) removed.insert(entry.first);
  for (const std::string& name : removed) {
    CheckName(name);
    if (release.files.count(name))
      throw std::invalid_argument("\"" + name + "\" is both a new file and a removed one");
    ComponentListItem item;
    item.action = 0;
    item.name = name;
    list.items.push_back(item);
  }
  Bytes listBytes = BuildComponentList(list);

  // One package per base; what no package can rebuild goes whole.
  std::set<std::string> whole;
  if (bases.empty())
    for (const auto& entry : release.files) whole.insert(entry.first);
  for (const ComponentBase& base : bases) {
    PackageSpec package;
    for (const auto& [name, bytes] : release.files) {
      auto old = base.files.find(name);
      if (old != base.files.end() && old->second == bytes) continue;
      CheckSize(name, old == base.files.end() ? bytes : old->second);
      if (old == base.files.end() || bytes.empty()) {
        // No source to patch, or nothing for a binary patch to produce.
        whole.insert(name);
        pub.changes.push_back({base.version, name, kWholeFile, bytes.size()});
        continue;
      }
      Bytes data;
      uint16_t kind = kMergeKindGen;
      if (!MakeGenPatch(old->second, bytes, &data)) {
        kind = kMergeKindBinaryPatch;
        data = MakeBinaryPatch(old->second, bytes);
      }
      pub.changes.push_back({base.version, name, kind, data.size()});
      package.entries.push_back(PackageEntryFor(name, kind, old->second, bytes, std::move(data)));
    }
    pub.files.push_back({"update", PackageFileName(release.updateId, release.version, base.version),
                         BuildPackage(package)});
  }
  for (const std::string& name : whole)
    pub.files.push_back({"update", name, release.files.at(name)});
  for (const auto& [name, bytes] : release.files) pub.files.push_back({"full", name, bytes});

  // The index: the version record, one descriptor (a record without one
  // makes the library take no patch), the bases, the signature.
  uint8_t digest[16];
  Md5Of(listBytes, digest);
  ComponentSectionSpec section;
  section.componentVersion = release.version;
  section.descriptorParts = {0};
  for (const ComponentBase& base : bases) section.patchBases.push_back(base.version);
  section.signature = sign(digest);
  UpdateIndexSpec frame;
  frame.major = release.version;
  pub.files.push_back(
      {"download", UpdateIndexName(release.updateId), BuildComponentIndex(frame, section)});
  pub.files.push_back({"update", ComponentListName(release.updateId), std::move(listBytes)});
  return pub;
}

}  // namespace vorq::pack
