#include "signature_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "apex_pack.h"
#include "common/heap_sort.h"
#include "inx/apxx_format.h"
#include "inx/inx_frame.h"
#include "inx/smlx_format.h"
#include "merge/apexcfc_merge_core.h"
#include "merge/part_merge_core.h"
#include "part_codec.h"
#include "signature_publish.h"
#include "sml_pack.h"

namespace vorq::pack {
namespace {

std::string PartName(const char* pattern, uint32_t part) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, static_cast<int>(part));
  return name;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string Range(const ApexMetaRecord& m) {
  return "[" + Hex(m.firstRangeKey.get()).substr(6) + ", " + Hex(m.lastRangeKey.get()).substr(6) +
         "]";
}

// What a record of fixed size is, wherever it lies.
Bytes PlainContent(const ApexRecord& r) {
  return Bytes(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r + 1));
}
// The CRC is the stored form's, given anew whenever a part is written: it is
// no part of what a record is.
Bytes PlainContent(ApexcfcRecord r) {
  r.crc.set(0);
  return Bytes(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r + 1));
}

bool SamePlain(const ApexRecord& a, const ApexRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SamePlain(ApexcfcRecord a, ApexcfcRecord b) {
  a.crc.set(0);
  b.crc.set(0);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The records of a part or step file of fixed records.
template <typename R>
struct FixedImage {
  std::vector<R> records;
  const R* data() const { return records.data(); }
  uint32_t count() const { return static_cast<uint32_t>(records.size()); }
  Bytes Content(const R& r) const { return PlainContent(r); }
};

// What the walk and the part writer need of a family, over memory: its
// record, the slot a part is gathered in (a copy, or a pointer where the
// records are variable), the step's files and the part's stored form, each
// made and read by the library's own codecs.
// A family of fixed records: gathered as copies, in the order of the
// library's own comparison.
template <typename R, bool (*Less)(const R&, const R&)>
struct FixedForm {
  using Record = R;
  using Slot = R;
  using Image = FixedImage<R>;
  static uint32_t Key(const Record& r) { return r.key.get(); }
  static uint32_t Id(const Record& r) { return r.id.get(); }
  static Bytes Content(const Record& r) { return PlainContent(r); }
  static bool Same(const Record& a, const Record& b) { return SamePlain(a, b); }
  static Slot Take(const Record& r) { return r; }
  static uint32_t SlotId(const Slot& s) { return s.id.get(); }
  static bool SlotLess(const Slot& a, const Slot& b) { return Less(a, b); }
  static std::vector<R> Copies(const std::vector<const Record*>& records) {
    std::vector<R> copies;
    for (const Record* r : records) copies.push_back(*r);
    return copies;
  }
};

struct ApexForm : FixedForm<ApexRecord, ApexKeyIdLess> {
  static bool DecodePart(const Bytes& file, Image* out) {
    return DecodeApexClient(file, &out->records);
  }
  static bool DecodeStep(const Bytes& file, Image* out) {
    return DecodeApexServer(file, &out->records);
  }
  static Bytes BuildStep(const std::vector<const Record*>& records) {
    return BuildApexServerFile(Copies(records));
  }
  static Bytes Write(const Slot* slots, size_t count) {
    return EncodeApexClient(std::vector<ApexRecord>(slots, slots + count));
  }
};

struct ApexcfcForm : FixedForm<ApexcfcRecord, ApexcfcKeyIdLess> {
  static bool DecodePart(const Bytes& file, Image* out) {
    return DecodeApexcfc(file, &out->records);
  }
  static bool DecodeStep(const Bytes& file, Image* out) { return DecodePart(file, out); }
  static Bytes BuildStep(const std::vector<const Record*>& records) {
    return EncodeApexcfc(Copies(records), ApexcfcCrcMode::kCompute);
  }
  static Bytes Write(const Slot* slots, size_t count) {
    return EncodeApexcfc(std::vector<ApexcfcRecord>(slots, slots + count),
                         ApexcfcCrcMode::kCompute);
  }
};

// SML entries are gathered as names of where they lie, as the library does.
struct SmlForm {
  using Record = SmlEntryRef;
  using Slot = SmlEntryRef;
  struct Image {
    SmlImage sml;
    std::vector<SmlEntryRef> entries;
    const Record* data() const { return entries.data(); }
    uint32_t count() const { return static_cast<uint32_t>(entries.size()); }
    Bytes Content(Record r) const { return SmlImage::Content(r); }
  };
  static uint32_t Key(Record r) { return r.key(); }
  static uint32_t Id(Record r) { return r.id(); }
  static bool DecodePart(const Bytes& file, Image* out) {
    if (!DecodeSml(file, &out->sml)) return false;
    for (uint32_t i = 0; i < out->sml.view.count; ++i)
      out->entries.push_back(out->sml.view.entries[i]);
    return true;
  }
  static bool DecodeStep(const Bytes& file, Image* out) { return DecodePart(file, out); }
  static Bytes BuildStep(const std::vector<const Record*>& records) {
    std::vector<SmlEntryRef> refs;
    for (const Record* r : records) refs.push_back(*r);
    return Write(refs.data(), refs.size());
  }
  static Bytes Content(Record r) { return SmlImage::Content(r); }
  static bool Same(Record a, Record b) {
    SMLEntry x = a.entry(), y = b.entry();
    x.dataOffset.set(0);
    y.dataOffset.set(0);
    return std::memcmp(&x, &y, sizeof x) == 0 &&
           (x.dataSize.get() == 0 || std::memcmp(a.data(), b.data(), x.dataSize.get()) == 0);
  }
  static Slot Take(Record r) { return r; }
  static uint32_t SlotId(Slot s) { return s.id(); }
  static bool SlotLess(Slot a, Slot b) {
    uint32_t ka = a.key(), kb = b.key();
    return ka != kb ? ka < kb : a.id() < b.id();
  }
  static Bytes Write(const Slot* slots, size_t count) {
    Bytes out;
    if (!EncodeSml(slots, static_cast<uint32_t>(count), &out)) throw std::bad_alloc();
    return out;
  }
};

Bytes BuildExclusions(PartKind kind, const std::vector<ApxxItem>& items) {
  if (kind != PartKind::kSml) return BuildApxxFile(items);
  std::vector<SmlxRecord> records;
  for (const ApxxItem& item : items) records.push_back(MakeSmlxRecord(item.id, item.key));
  return BuildSmlxFile(records);
}

// The exclusion items of a step's file, as the collector gathers them.
std::vector<ApxxItem> ReadExclusions(PartKind kind, const Bytes& file) {
  Bytes copy = file;
  InxFileView view;
  if (InxDecodeFile(kind == PartKind::kSml ? kSmlxFamily : kApxxFamily,
                    MutableByteView(copy.data(), copy.size()), &view)
          .finding != InxFinding::kOk)
    throw std::logic_error("an exclusion file of ours does not read back");
  std::vector<ApxxItem> items(view.count);
  for (uint32_t i = 0; i < view.count; ++i)
    items[i] = {LoadLeU32(view.records.data() + 8 * i), LoadLeU32(view.records.data() + 8 * i + 4)};
  ApxxSortByKeyId(items.data(), items.size());
  return items;
}

// The walk's part operations over memory: installed parts come from the
// decoded images, written parts go to `written`.
template <typename Form>
struct MemoryParts {
  using Record = typename Form::Record;
  static uint32_t Key(const Record& r) { return Form::Key(r); }
  const char* pattern;
  const std::map<uint16_t, const typename Form::Image*>* installed;
  std::vector<std::pair<std::string, Bytes>>* written;
  std::string missing;  // an installed part the walk needed and did not find

  bool CreateZero(const ApexMetaRecord& meta) {
    written->push_back({PartName(pattern, meta.partNumber.get()), Form::Write(nullptr, 0)});
    return true;
  }
  bool ReadPart(const ApexMetaRecord& meta, const Record** records, uint32_t* count) {
    auto it = installed->find(meta.partNumber.get());
    if (it == installed->end()) {
      missing = PartName(pattern, meta.partNumber.get());
      return false;
    }
    *records = it->second->data();
    *count = it->second->count();
    return true;
  }
  void ReleasePart() {}
  bool WritePart(const PartShares<Record>& s) {
    std::vector<typename Form::Slot> slots(size_t{s.installedCount} + s.freshCount + 1);
    size_t count = GatherPartRecords(
        s.installed, s.installedCount, s.fresh, s.freshCount, s.items, s.itemCount, slots.data(),
        [](const Record& r) { return Form::Take(r); },
        [](const typename Form::Slot& x) { return Form::SlotId(x); });
    ContractSort(slots.data(), count, Form::SlotLess);
    written->push_back(
        {PartName(pattern, s.meta->partNumber.get()), Form::Write(slots.data(), count)});
    return true;
  }
};

// The new meta records of each installed range, as the walk pairs them: the
// first keeps the installed part's number and first range key, each next one
// starts past the previous one, and the last ends on the installed last range
// key. Gives, per installed record, the end of its run of new records.
std::vector<size_t> PairMetas(const PartFamily& family,
                              const std::vector<ApexMetaRecord>& installed,
                              const std::vector<ApexMetaRecord>& metas) {
  std::vector<size_t> ends;
  size_t n = 0;
  for (const ApexMetaRecord& in : installed) {
    const std::string where = std::string("the new meta index's ") + family.name + " parts";
    if (n == metas.size())
      throw InexpressibleChange(where + " end before the installed part " +
                                std::to_string(in.partNumber.get()) + " " + Range(in) +
                                ": a part cannot be removed");
    if (metas[n].partNumber.get() != in.partNumber.get() ||
        metas[n].firstRangeKey.get() != in.firstRangeKey.get())
      throw InexpressibleChange(where + " begin the installed part " +
                                std::to_string(in.partNumber.get()) + " " + Range(in) +
                                " with part " + std::to_string(metas[n].partNumber.get()) + " " +
                                Range(metas[n]) +
                                ": a part keeps its number and first range key, and can only be "
                                "split into parts that follow it");
    for (uint32_t prev = in.firstRangeKey.get();; ++n) {
      if (n == metas.size() || metas[n].lastRangeKey.get() > in.lastRangeKey.get() ||
          (n > 0 && metas[n].firstRangeKey.get() < prev) ||
          metas[n].lastRangeKey.get() < metas[n].firstRangeKey.get())
        throw InexpressibleChange(where + " do not split the installed part " +
                                  std::to_string(in.partNumber.get()) + " " + Range(in) +
                                  " into consecutive ranges that end on its last range key");
      prev = metas[n].lastRangeKey.get() + 1u;
      if (metas[n].lastRangeKey.get() == in.lastRangeKey.get()) break;
    }
    ends.push_back(++n);
  }
  if (n != metas.size())
    throw InexpressibleChange(std::string("the new meta index lists ") + family.name + " part " +
                              std::to_string(metas[n].partNumber.get()) + " " + Range(metas[n]) +
                              " past the installed parts: parts can be split, not added");
  return ends;
}

// A record of a range with its id, where it lies.
template <typename Record>
struct Held {
  uint32_t id;
  const Record* record;
};
template <typename Record>
bool HeldIdLess(const Held<Record>& a, const Held<Record>& b) {
  return a.id < b.id;
}
// The end of the run of one id from `at` in records sorted by id.
template <typename Record>
size_t IdRunEnd(const std::vector<Held<Record>>& held, size_t at) {
  size_t end = at;
  while (end < held.size() && held[end].id == held[at].id) ++end;
  return end;
}
template <typename Record>
bool HoldsId(const std::vector<Held<Record>>& held, uint32_t id) {
  return std::binary_search(held.begin(), held.end(), Held<Record>{id, nullptr},
                            HeldIdLess<Record>);
}
// Whether two runs of one id hold the same records, in any order.
template <typename Form>
bool SameRecords(const std::vector<Held<typename Form::Record>>& a, size_t aBegin, size_t aEnd,
                 const std::vector<Held<typename Form::Record>>& b, size_t bBegin, size_t bEnd) {
  if (aEnd - aBegin != bEnd - bBegin) return false;
  if (aEnd - aBegin == 1) return Form::Same(*a[aBegin].record, *b[bBegin].record);
  std::vector<Bytes> x, y;
  for (size_t i = aBegin; i < aEnd; ++i) x.push_back(Form::Content(*a[i].record));
  for (size_t i = bBegin; i < bEnd; ++i) y.push_back(Form::Content(*b[i].record));
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

template <typename Form>
PartPublication Publish(const PartFamily& family, const FolderSnapshot& before,
                        const FolderSnapshot& after,
                        const std::vector<ApexMetaRecord>& installedMetas,
                        const std::vector<ApexMetaRecord>& metas) {
  using Record = typename Form::Record;
  using Image = typename Form::Image;
  if (metas.empty())
    throw InexpressibleChange(std::string("the new meta index lists no ") + family.name +
                              " part (family set " + std::to_string(family.familySet) +
                              "): the merge of the family has nothing to walk");
  const bool hasParts = !installedMetas.empty();
  // Without installed parts the installation is one range over the whole new
  // run, numbered as its first part.
  std::vector<ApexMetaRecord> installed = installedMetas;
  if (!hasParts) {
    installed.push_back(metas.front());
    installed.back().lastRangeKey = metas.back().lastRangeKey.get();
  }
  const std::vector<size_t> ends = PairMetas(family, installed, metas);

  auto decode = [&](const FolderSnapshot& db, const std::string& name, const char* which) {
    auto image = std::make_unique<Image>();
    auto it = db.find(name);
    if (it == db.end())
      throw InexpressibleChange(std::string("the ") + which + " database has no " + name +
                                ", which its meta index lists");
    if (!Form::DecodePart(it->second, image.get()))
      throw InexpressibleChange(std::string("the ") + which + " " + name + " is damaged");
    return image;
  };
  std::map<uint16_t, std::unique_ptr<Image>> olds;
  std::map<uint16_t, const Image*> oldParts;
  if (hasParts)
    for (const ApexMetaRecord& m : installed) {
      const uint16_t number = m.partNumber.get();
      if (!olds.count(number))
        olds[number] = decode(before, PartName(family.partPattern, number), "installed");
      oldParts[number] = olds[number].get();
    }
  std::vector<std::unique_ptr<Image>> news;
  for (const ApexMetaRecord& m : metas)
    news.push_back(decode(after, PartName(family.partPattern, m.partNumber.get()), "new"));

  // Per installed range: what goes (every record of an id that the new parts
  // lack) and what comes (every record of an id the installed part lacks).
  // An id held on both sides must be held alike: an exclusion removes every
  // installed record of its id and keeps every new one of it out.
  std::vector<const Record*> shipped;
  std::vector<ApxxItem> items;
  size_t n = 0;
  for (size_t i = 0; i < installed.size(); ++i) {
    const ApexMetaRecord& in = installed[i];
    const Image* old = hasParts ? oldParts.at(in.partNumber.get()) : nullptr;
    // The records of the range on both sides, by id (in file order within an
    // id).
    std::vector<Held<Record>> was, will;
    if (old)
      for (uint32_t r = 0; r < old->count(); ++r)
        was.push_back({Form::Id(old->data()[r]), &old->data()[r]});
    const size_t first = n, end = ends[i];
    for (; n < end; ++n)
      for (uint32_t r = 0; r < news[n]->count(); ++r)
        will.push_back({Form::Id(news[n]->data()[r]), &news[n]->data()[r]});
    std::stable_sort(was.begin(), was.end(), HeldIdLess<Record>);
    std::stable_sort(will.begin(), will.end(), HeldIdLess<Record>);
    const std::string oldName = PartName(family.partPattern, in.partNumber.get());
    bool changed = false;
    for (size_t a = 0, b = 0; a < was.size();) {
      const uint32_t id = was[a].id;
      const size_t aEnd = IdRunEnd(was, a);
      while (b < will.size() && will[b].id < id) ++b;
      const size_t bEnd = b < will.size() && will[b].id == id ? IdRunEnd(will, b) : b;
      if (b == bEnd) {
        uint32_t key = Form::Key(*was[a].record);
        if (ApexRangeKey(key) < in.firstRangeKey.get() || ApexRangeKey(key) > in.lastRangeKey.get())
          key = uint32_t{in.firstRangeKey.get()} << 16;
        items.push_back({id, key});
        changed = true;
      } else if (!SameRecords<Form>(was, a, aEnd, will, b, bEnd)) {
        throw InexpressibleChange(
            std::string(family.name) + " records of id " + std::to_string(id) + " in " + oldName +
            " " + Range(in) +
            " changed: an exclusion removes every installed record of an id and keeps every new "
            "record of that id out of the range, so an id's records can come or go, not change");
      }
      a = aEnd;
      b = bEnd;
    }
    for (size_t p = first; p < end; ++p)
      for (uint32_t r = 0; r < news[p]->count(); ++r)
        if (!HoldsId(was, Form::Id(news[p]->data()[r]))) {
          shipped.push_back(&news[p]->data()[r]);
          changed = true;
        }
    // A part the merge would leave as it is, but whose new file is another:
    // an exclusion of an id that no record of the range holds makes the merge
    // write it anew (in its order, Apexcfc records with their CRCs given
    // anew).
    const bool split = end - first != 1;
    if (!changed && !split && hasParts) {
      auto a = after.find(oldName), b = before.find(oldName);
      if (a != after.end() && b != before.end() && a->second != b->second) {
        uint32_t unused = 0xFFFFFFFFu;
        while (HoldsId(was, unused) || HoldsId(will, unused)) --unused;
        items.push_back({unused, uint32_t{in.firstRangeKey.get()} << 16});
      }
    }
  }

  PartPublication pub;
  pub.added = static_cast<uint32_t>(shipped.size());
  pub.excluded = static_cast<uint32_t>(items.size());
  pub.records = Form::BuildStep(shipped);
  pub.exclusions = BuildExclusions(family.kind, items);

  // The library's walk over what is shipped, read back from its bytes.
  Image step;
  if (!Form::DecodeStep(pub.records, &step))
    throw std::logic_error("a step file of ours does not read back");
  std::vector<const Record*> fresh;
  for (uint32_t r = 0; r < step.count(); ++r) fresh.push_back(step.data() + r);
  ContractSort(fresh.data(), fresh.size(), [](const Record* a, const Record* b) {
    uint32_t ka = Form::Key(*a), kb = Form::Key(*b);
    return ka != kb ? ka < kb : Form::Id(*a) < Form::Id(*b);
  });
  std::vector<ApxxItem> excluded = ReadExclusions(family.kind, pub.exclusions);
  std::vector<ApxxItem> scratch(excluded.size() + 1);
  PartWalkInput<Record> walk =
      PartWalkInputOver<Record>(installed, metas, fresh, excluded, scratch, hasParts);
  MemoryParts<Form> ops{family.partPattern, &oldParts, &pub.written, {}};
  PartWalkResult walked = WalkPartMetas(walk, ops);
  if (walked == PartWalkResult::kFailed)
    throw InexpressibleChange("the merge of the " + std::string(family.name) + " parts needs " +
                              ops.missing + ", which the installed database lacks");
  if (walked != PartWalkResult::kDone)
    throw std::logic_error("the merge's walk refuses metas that pair");

  // Every new part as the merge leaves it: written, or as installed.
  std::map<std::string, const Bytes*> result;
  for (const auto& [name, bytes] : pub.written) result[name] = &bytes;
  for (size_t p = 0; p < metas.size(); ++p) {
    const std::string name = PartName(family.partPattern, metas[p].partNumber.get());
    const Bytes& want = after.at(name);
    const Bytes* got = result.count(name) ? result[name] : nullptr;
    if (!got && hasParts && before.count(name)) got = &before.at(name);
    if (got && *got == want) continue;
    std::string detail = "the merge leaves no such file";
    Image merged;
    if (got && Form::DecodePart(*got, &merged)) {
      const Image& target = *news[p];
      uint32_t at = 0;
      while (at < merged.count() && at < target.count() &&
             merged.Content(merged.data()[at]) == target.Content(target.data()[at]))
        ++at;
      if (at < target.count())
        detail = "the merge writes another record at " + std::to_string(at) +
                 " than the new part's (key " + Hex(Form::Key(target.data()[at])) + ", id " +
                 std::to_string(Form::Id(target.data()[at])) + ")";
      else if (at < merged.count())
        detail =
            "the merge writes more records than the new part's " + std::to_string(target.count());
      else
        detail = "the merge writes the same records in another form";
    }
    throw InexpressibleChange(
        "the new " + name + " is not what the " + family.name +
        " merge makes of the step: " + detail +
        " (a merged part holds its records in (key, id) order, each in the range of its part, "
        "and new records of one (key, id) come in the order the merge's sort gives them)");
  }
  return pub;
}

}  // namespace

Bytes EmptyPartRecords(PartKind kind) {
  switch (kind) {
    case PartKind::kApex:
      return ApexForm::BuildStep({});
    case PartKind::kApexcfc:
      return ApexcfcForm::BuildStep({});
    default:
      return SmlForm::BuildStep({});
  }
}

Bytes EmptyPartExclusions(PartKind kind) {
  return BuildExclusions(kind, {});
}

std::vector<ApexMetaRecord> PartMetaRun(const Bytes& file, uint8_t familySet,
                                        const std::string& which) {
  Bytes copy = file;
  InxFileView view;
  if (InxDecodeFile(kApexMetaFamily, MutableByteView(copy.data(), copy.size()), &view).finding !=
      InxFinding::kOk)
    throw InexpressibleChange("the " + which + " meta index is damaged");
  const auto* records = reinterpret_cast<const ApexMetaRecord*>(view.records.data());
  uint32_t begin = 0, length = 0;
  ApexSelectMetaRun(records, view.count, familySet, &begin, &length);
  return std::vector<ApexMetaRecord>(records + begin, records + begin + length);
}

PartPublication PublishPartFamily(const PartFamily& family, const FolderSnapshot& before,
                                  const FolderSnapshot& after,
                                  const std::vector<ApexMetaRecord>& installedMetas,
                                  const std::vector<ApexMetaRecord>& newMetas) {
  switch (family.kind) {
    case PartKind::kApex:
      return Publish<ApexForm>(family, before, after, installedMetas, newMetas);
    case PartKind::kApexcfc:
      return Publish<ApexcfcForm>(family, before, after, installedMetas, newMetas);
    default:
      return Publish<SmlForm>(family, before, after, installedMetas, newMetas);
  }
}

}  // namespace vorq::pack
