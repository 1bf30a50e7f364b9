/*
 * Builds the files of a component update from folder snapshots held in memory. PublishComponent
 * checks names, sizes and versions, writes the component list, then goes through the bases and
 * carries each changed file as a record patch, a binary patch or whole. The index comes after the
 * list because its signature covers the MD5 of the finished list bytes. Each record patch maker
 * decodes both files, works out deleted and added records, and runs the matching merge on its own
 * output before accepting it. The two Apply functions offer that merge step alone, and nothing is
 * kept between calls.
 */
#include "component_publish.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "binary_diff.h"
#include "common/heap_sort.h"
#include "common/md5.h"
#include "component/package_format.h"
#include "component_list_pack.h"
#include "inx/apex_format.h"
#include "inx/apexcfc_format.h"
#include "inx/gn_format.h"
#include "inx/sml_format.h"
#include "merge/apexcfc_merge_core.h"
#include "merge/gn_merge_core.h"
#include "merge/part_merge_core.h"
#include "merge/sml_merge_core.h"
#include "package_pack.h"
#include "part_codec.h"

namespace vorq::pack {
namespace {

// The plain records of a Gen index, each a view into `area`.
struct GenImage {
  // Owned copy of the bytes after the frame, decoded in place. The pointers in `records` lead into
  // this buffer, so it must stay alive and unresized while they are in use, and a copied image
  // would still point into the original.
  Bytes area;
  std::vector<const uint8_t*> records;
};

// Decodes a file into `out`, which may already hold a half-decoded area when the result is false.
// The size test guards the two copies from the frame.
bool DecodeGen(const Bytes& file, GenImage* out) {
  if (file.size() < kGenFrame) return false;
  InxHeader header;
  GenCountBlock block;
  std::memcpy(&header, file.data(), sizeof header);
  std::memcpy(&block, file.data() + sizeof header, sizeof block);
  out->area.assign(file.begin() + kGenFrame, file.end());
  const uint32_t count = block.recordCount.get();
  // The stored count is bounded before it sizes the table: a small file claiming 0xFFFFFFFF
  // records would otherwise ask for billions of pointers.
  if (count > out->area.size() / kGenMinRecord) return false;
  std::vector<uint8_t*> starts(count);
  uint32_t sum = 0;
  if (!GenDecodeArea(out->area.data(), out->area.size(), count, starts.data(), &sum)) return false;
  // The header can be judged only after decoding, since the checksum it must match is a product of
  // that pass.
  if (!InxHeaderMatches(header, kGnFamily, sum)) return false;
  out->records.assign(starts.begin(), starts.end());
  return true;
}

// Reads the little-endian key at byte 4. Neither this reader nor GenLength checks bounds, so both
// take only record starts that DecodeGen has accepted.
uint32_t GenKey(const uint8_t* record) {
  return LoadLeU32(record + 4);
}
// The length at byte 2 covers the whole record from its first byte, which is why MakeGenPatch can
// compare and copy that many bytes from the start.
uint16_t GenLength(const uint8_t* record) {
  return LoadLeU16(record + 2);
}

// What the library's Gen merge writes for `before` and `patch`, or false
// when it refuses them.
bool MergeGen(const GenImage& before, const Bytes& patch, Bytes* out) {
  // The steps feed each other: reading the patch gives addCount, which sizes the table that
  // GenWalkAdded fills and GenMergeRecords then reads.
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
  // An empty result bypasses the encoder. Its checksum stays 0 and the file consists of the header
  // and the count block alone.
  bool ok = merged.count == 0 ||
            GenEncodeArea(merged.area.data(), merged.length, merged.count, &checksum);
  if (ok) {
    InxHeader header = InxMakeHeader(kGnFamily, checksum);
    GenCountBlock block;
    // Clearing the block gives any bytes beside the count a fixed value. The result is compared
    // byte for byte, so stray stack contents would spoil a good patch.
    std::memset(&block, 0, sizeof block);
    block.recordCount.set(merged.count);
    // `out` is touched only after merging and encoding have succeeded, so a refusal leaves its
    // former contents in place.
    out->clear();
    PutBytes(*out, &header, sizeof header);
    PutBytes(*out, &block, sizeof block);
    if (merged.length) PutBytes(*out, merged.area.data(), merged.length);
  }
  return ok;
}

// ---- Families kept in parts: patches of deleted ids and added records ----

// What the Apexcfc strategy writes: the records sealed with the CRCs they
// carry.
Bytes EncodeApexcfcCarried(std::vector<ApexcfcRecord> records) {
  // Fixes the mode argument, which gives the call the one-argument shape that MergeIdPatch expects
  // of an encoder.
  return EncodeApexcfc(std::move(records), ApexcfcCrcMode::kCarry);
}

// The file the library's merge of an id patch writes from `before`: the same
// core that CApexMerge and CApexCFCMerge run, the family's encoding after it.
template <typename Record, typename Encode, typename Less>
bool MergeIdPatch(const std::vector<Record>& before, const Bytes& patch, Encode encode, Less less,
                  Bytes* merged) {
  // The core reports a status that is dropped here: callers learn only whether the merge
  // succeeded.
  unsigned status = 0;
  return MergeByIdPatch<Record>(
      patch.data(), static_cast<uint32_t>(patch.size()),
      [&before](Record** records, uint32_t* count) {
        *count = static_cast<uint32_t>(before.size());
        *records = static_cast<Record*>(std::malloc(before.size() * sizeof(Record) + 1));
        // The allocation above asks for one byte more than the records need. For an empty index
        // malloc(0) may return null, which the return below would report as a failure.
        if (*records) std::memcpy(*records, before.data(), before.size() * sizeof(Record));
        return *records != nullptr;
      },
      [&](const Record* records, uint32_t count) {
        *merged = encode(std::vector<Record>(records, records + count));
        // The encoded file stays in memory instead of being written out, so this step has no
        // failure to report.
        return true;
      },
      [](const Record& r) { return r.id.get(); }, less, &status);
}

// A patch that deletes every id whose records changed and adds the new
// records of those ids, taken only when the library's merge of it gives
// `after` byte for byte.
template <typename Record, typename Encode, typename Less>
bool MakeIdPatch(const std::vector<Record>& before, const std::vector<Record>& after,
                 const Bytes& afterFile, Encode encode, Less less, Bytes* patch) {
  auto idOf = [](const Record& r) { return r.id.get(); };
  // Several records may share an id, so each id maps to its records in file order and the patch
  // replaces whole groups. The pointers lead into `before` and `after`, which must not change
  // meanwhile.
  std::map<uint32_t, std::vector<const Record*>> was, will;
  for (const Record& r : before) was[idOf(r)].push_back(&r);
  for (const Record& r : after) will[idOf(r)].push_back(&r);
  // Compares two groups position by position, so the same records in another order count as a
  // change.
  auto same = [](const std::vector<const Record*>& a, const std::vector<const Record*>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::memcmp(a[i], b[i], sizeof(Record)) != 0) return false;
    return true;
  };
  // Filled in map order and therefore ascending, which the binary_search below depends on.
  std::vector<uint32_t> deleted;
  for (const auto& [id, records] : was) {
    auto it = will.find(id);
    if (it == will.end() || !same(records, it->second)) deleted.push_back(id);
  }
  // With old groups 1:{a}, 2:{b,c}, 3:{d} and new groups 1:{a}, 2:{b}, 4:{e}, ids 2 and 3 are
  // deleted and records b and e are added. Record b goes again because deleting id 2 takes its
  // whole group away.
  std::vector<Record> added;
  for (const Record& r : after) {
    auto it = was.find(idOf(r));
    if (it == was.end() || std::binary_search(deleted.begin(), deleted.end(), idOf(r)))
      added.push_back(r);
  }
  Bytes out;
  // The patch holds two counts, the ids, then the raw records. With two deleted ids the records
  // start at byte 16.
  PutU32(out, static_cast<uint32_t>(deleted.size()));
  PutU32(out, static_cast<uint32_t>(added.size()));
  for (uint32_t id : deleted) PutU32(out, id);
  PutBytes(out, added.data(), added.size() * sizeof(Record));
  Bytes merged;
  // The merge orders the records by `less` and encodes them afresh, so a new file that holds the
  // right records in another arrangement is turned down here. `patch` stays as it was in that
  // case.
  if (!MergeIdPatch(before, out, encode, less, &merged) || merged != afterFile) return false;
  *patch = std::move(out);
  return true;
}

// What CSmlMerge writes from `before` and an SML patch, through the same core.
bool MergeSmlPatch(const SmlImage& before, const Bytes& patch, Bytes* merged) {
  IdPatchView view;
  if (!SmlCheckPatch(ByteView(patch.data(), patch.size()), &view)) return false;
  // SmlOpenPatch wants mutable bytes, so it works on a copy and the caller's patch stays intact.
  // The views it hands out need this copy until the encoding is done.
  Bytes copy = patch;
  SmlEntryTable added;
  ByteView deleted;
  SmlOpenPatch(MutableByteView(copy.data(), copy.size()), view, &added, &deleted);
  const uint32_t n = before.view.count;
  // Refuses more deletions than there are entries, since the unsigned subtraction below would
  // wrap. With n 5 and 2 added, 7 deletions leave one spare slot and 8 are refused. The 64-bit
  // operand keeps the sum itself from wrapping.
  if (view.deletedCount > uint64_t{n} + view.addedCount) return false;
  std::vector<SmlEntryRef> entries(uint64_t{n} + view.addedCount - view.deletedCount + 1);
  uint32_t count = 0;
  auto at = [](SmlEntryRef e) { return e; };
  auto id = [](SmlEntryRef e) { return e.id(); };
  if (!ApplyIdPatchTaking(before.view.entries, n, deleted, view.deletedCount, added,
                          view.addedCount, entries.data(), &count, at, id))
    return false;
  // Breaking ties by id gives entries that share a key a definite place in the output, without
  // relying on the sort being stable.
  ContractHeapSort(entries.data(), count, [](SmlEntryRef a, SmlEntryRef b) {
    uint32_t ka = a.key(), kb = b.key();
    return ka != kb ? ka < kb : a.id() < b.id();
  });
  return EncodeSml(entries.data(), count, merged);
}

// The SML patch deleting every id whose entries changed and adding the new
// entries of those ids, taken when the merge of it gives `after`.
bool MakeSmlPatch(const Bytes& beforeFile, const Bytes& after, Bytes* patch) {
  SmlImage before, next;
  if (!DecodeSml(beforeFile, &before) || !DecodeSml(after, &next)) return false;
  // Each id collects the contents of its entries in file order as owned bytes, so one vector
  // comparison detects a change in their number, order or data.
  std::map<uint32_t, std::vector<Bytes>> was, will;
  for (uint32_t i = 0; i < before.view.count; ++i)
    was[before.view.entries[i].id()].push_back(SmlImage::Content(before.view.entries[i]));
  for (uint32_t i = 0; i < next.view.count; ++i)
    will[next.view.entries[i].id()].push_back(SmlImage::Content(next.view.entries[i]));
  std::vector<uint32_t> deleted;
  for (const auto& [id, contents] : was) {
    auto it = will.find(id);
    if (it == will.end() || it->second != contents) deleted.push_back(id);
  }
  std::vector<SmlEntryRef> added;
  for (uint32_t i = 0; i < next.view.count; ++i) {
    const uint32_t id = next.view.entries[i].id();
    if (!was.count(id) || std::binary_search(deleted.begin(), deleted.end(), id))
      added.push_back(next.view.entries[i]);
  }
  Bytes out, data;
  // Unlike the layout in MakeIdPatch, an SML patch opens with an extra word, written as 0, ahead
  // of the two counts.
  PutU32(out, 0);
  PutU32(out, static_cast<uint32_t>(deleted.size()));
  PutU32(out, static_cast<uint32_t>(added.size()));
  for (uint32_t id : deleted) PutU32(out, id);
  // Data offsets count from the start of the patch. With one deleted id and two added entries the
  // data begins at 16 + 2 * sizeof(SMLEntry). The heads must all precede the data, so the loop
  // gathers the two in separate buffers.
  const uint64_t dataStart = out.size() + uint64_t{sizeof(SMLEntry)} * added.size();
  for (SmlEntryRef e : added) {
    SMLEntry head = e.entry();
    // The offset field has 32 bits, so the sum is tested in 64 bits before it is narrowed. A patch
    // too large for that is given up.
    if (dataStart + data.size() > 0xFFFFFFFFu) return false;
    head.dataOffset.set(static_cast<uint32_t>(dataStart + data.size()));
    PutBytes(out, &head, sizeof head);
    PutBytes(data, e.data(), e.dataSize());
  }
  // The data is scrambled as one run once every entry has been appended, while the counts, ids and
  // heads stay plain.
  if (!data.empty()) SmlScramble(data.data(), data.size());
  PutBytes(out, data.data(), data.size());
  Bytes merged;
  if (!MergeSmlPatch(before, out, &merged) || merged != after) return false;
  *patch = std::move(out);
  return true;
}

// The record-level entry for an index file of a family that has one: its
// merge kind and data; false when neither file is of such a family or no
// patch rebuilds the new one.
bool MakeRecordPatch(const Bytes& before, const Bytes& after, uint16_t* kind, Bytes* data) {
  // Each attempt begins by decoding both files, so a file of another family falls through to the
  // next one. A pair that decodes but has no exact patch falls through as well. `data` is written
  // only by the attempt that succeeds.
  if (MakeGenPatch(before, after, data)) {
    *kind = kMergeKindGen;
    return true;
  }
  std::vector<ApexcfcRecord> cfcBefore, cfcAfter;
  if (DecodeApexcfc(before, &cfcBefore) && DecodeApexcfc(after, &cfcAfter) &&
      MakeIdPatch(cfcBefore, cfcAfter, after, EncodeApexcfcCarried, ApexcfcKeyIdLess, data)) {
    *kind = kMergeKindApexcfc;
    return true;
  }
  std::vector<ApexRecord> apexBefore, apexAfter;
  if (DecodeApexClient(before, &apexBefore) && DecodeApexClient(after, &apexAfter) &&
      MakeIdPatch(apexBefore, apexAfter, after, EncodeApexClient, ApexKeyIdLess, data)) {
    *kind = kMergeKindApex;
    return true;
  }
  if (MakeSmlPatch(before, after, data)) {
    *kind = kMergeKindSml;
    return true;
  }
  return false;
}

// Separators and colons are refused because a list entry names a file directly in the component's
// folder. The strict length comparison leaves room for a terminator.
void CheckName(const std::string& name) {
  bool bare = !name.empty() && name != "." && name != ".." && name.size() < kPackageNameCapacity &&
              name.find_first_of("\\/:") == std::string::npos;
  // Bytes 0x20 to 0x7E pass. Control characters, DEL and every byte of a multi-byte UTF-8
  // character fail.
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

// The id is padded to eight hex digits: 0x2A gives "0000002a_compns.lst", which fits the buffer
// with its terminator.
std::string ComponentListName(uint32_t updateId) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x_compns.lst", updateId);
  return name;
}

// Shares its first eight characters with the list's name. The inspection of an index cuts off that
// prefix to find the list beside it, so the two formats must change together.
std::string UpdateIndexName(uint32_t updateId) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x_index.dat", updateId);
  return name;
}

bool ApplyGenPatch(const Bytes& before, const Bytes& patch, Bytes* after) {
  GenImage old;
  return DecodeGen(before, &old) && MergeGen(old, patch, after);
}

// The kind alone selects the decoder. An unknown kind gives false, as does a `before` that the
// chosen decoder refuses.
bool ApplyRecordPatch(uint16_t kind, const Bytes& before, const Bytes& patch, Bytes* after) {
  if (kind == kMergeKindGen) return ApplyGenPatch(before, patch, after);
  std::vector<ApexcfcRecord> cfc;
  if (kind == kMergeKindApexcfc)
    return DecodeApexcfc(before, &cfc) &&
           MergeIdPatch(cfc, patch, EncodeApexcfcCarried, ApexcfcKeyIdLess, after);
  std::vector<ApexRecord> apex;
  if (kind == kMergeKindApex)
    return DecodeApexClient(before, &apex) &&
           MergeIdPatch(apex, patch, EncodeApexClient, ApexKeyIdLess, after);
  SmlImage sml;
  if (kind == kMergeKindSml) return DecodeSml(before, &sml) && MergeSmlPatch(sml, patch, after);
  return false;
}

bool MakeGenPatch(const Bytes& before, const Bytes& after, Bytes* patch) {
  GenImage old, fresh;
  if (!DecodeGen(before, &old) || !DecodeGen(after, &fresh)) return false;
  // Keys of the installed records, with where each one lies.
  std::map<uint32_t, const uint8_t*> installed;
  // emplace keeps the first record of a repeated key. Later duplicates are not compared here and
  // are left to the final merge check.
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
  // With old keys 10, 20, 30 and new keys 10, 30, 40, the unchanged 10 and 30 are kept, 20 is
  // deleted and 40 is added. Had the record under 30 changed, the function would have returned
  // false above.
  std::vector<uint32_t> deleted;
  // Byte totals, summed in 64 bits so that a value too large for the 32-bit fields shows at the
  // check below instead of wrapping.
  uint64_t deletedLength = 0, addedLength = 0;
  for (const uint8_t* r : old.records)
    if (!kept.count(GenKey(r))) {
      deleted.push_back(GenKey(r));
      deletedLength += GenLength(r);
    }
  // Both lists go out in ascending key order whatever the order in the files. The stable sort
  // keeps added records with equal keys in the new file's order.
  std::sort(deleted.begin(), deleted.end());
  std::stable_sort(added.begin(), added.end(),
                   [](const uint8_t* a, const uint8_t* b) { return GenKey(a) < GenKey(b); });
  for (const uint8_t* r : added) addedLength += GenLength(r);
  if (deletedLength > 0xFFFFFFFFu || addedLength > 0xFFFFFFFFu) return false;
  Bytes out;
  // Each count is followed by its byte total. One deleted record of 24 bytes and two added ones of
  // 24 give 1, 24, 2, 48, then one key, and the added records start at byte 20.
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
  // A sorted copy lets the caller give the bases in any order. It brings equal versions next to
  // each other for the duplicate test and makes the stored base list ascending.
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
  // Joins the names given explicitly with those that a base has and the release lacks. The set
  // merges repeats, so a file dropped since versions 1 and 2 yields one item.
  std::set<std::string> removed(release.removed.begin(), release.removed.end());
  for (const ComponentBase& base : bases)
    for (const auto& entry : base.files)
      if (!release.files.count(entry.first)) removed.insert(entry.first);
  for (const std::string& name : removed) {
    CheckName(name);
    // Only an explicitly removed name can clash here, since names from the bases were filtered
    // against the new files above.
    if (release.files.count(name))
      throw std::invalid_argument("\"" + name + "\" is both a new file and a removed one");
    ComponentListItem item;
    // The size and digest of a removed item stay at their zero defaults.
    item.action = 0;
    item.name = name;
    list.items.push_back(item);
  }
  // The same buffer is hashed for the signature and then published, so nothing may alter it in
  // between.
  Bytes listBytes = BuildComponentList(list);

  // One package per base; what no package can rebuild goes whole.
  std::set<std::string> whole;
  // Without a base there is no package to carry any file, so all of them go whole.
  if (bases.empty())
    for (const auto& entry : release.files) whole.insert(entry.first);
  for (const ComponentBase& base : bases) {
    PackageSpec package;
    for (const auto& [name, bytes] : release.files) {
      auto old = base.files.find(name);
      if (old != base.files.end() && old->second == bytes) continue;
      // The new sizes were checked at the start. This covers the old contents, whose size a
      // package entry records too.
      CheckSize(name, old == base.files.end() ? bytes : old->second);
      if (old == base.files.end() || bytes.empty()) {
        // No source to patch, or nothing for a binary patch to produce.
        whole.insert(name);
        // The set publishes the file once, while `changes` gets a row for each base that needs it.
        pub.changes.push_back({base.version, name, kWholeFile, bytes.size()});
        continue;
      }
      Bytes data;
      uint16_t kind = 0;
      if (!MakeRecordPatch(old->second, bytes, &kind, &data)) {
        kind = kMergeKindBinaryPatch;
        data = MakeBinaryPatch(old->second, bytes);
      }
      // Records the size before the next statement moves `data` away.
      pub.changes.push_back({base.version, name, kind, data.size()});
      package.entries.push_back(PackageEntryFor(name, kind, old->second, bytes, std::move(data)));
    }
    // A package goes out for each base, even if no entry was added because nothing changed or the
    // changed files all go whole.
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
  // A single descriptor with an empty variable part.
  section.descriptorParts = {0};
  for (const ComponentBase& base : bases) section.patchBases.push_back(base.version);
  section.signature = sign(digest);
  UpdateIndexSpec frame;
  // The frame's major version follows the component version; its other fields keep their defaults.
  frame.major = release.version;
  pub.files.push_back(
      {"download", UpdateIndexName(release.updateId), BuildComponentIndex(frame, section)});
  // The last use of the list bytes, moved only after the digest has been taken from them.
  pub.files.push_back({"update", ComponentListName(release.updateId), std::move(listBytes)});
  return pub;
}

}  // namespace vorq::pack
